/*
 * Builds a frame of any size from the corner, edge and middle pieces of a picture and shows it in
 * a widget whose corner can be dragged. The setters store a value and mark the cached frame stale;
 * Frame() composes it again when it is next asked for, normally by paintEvent, so several changes
 * before a paint cost one composition. A drag goes through SetFrameSize like a size set from
 * outside, so both obey the same limits, and the widget itself grows and shrinks with the frame.
 */
#include "StretchPreview.h"

#include "Cut.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using namespace vardolin;

namespace {

// the piece's pixels: the rectangle of the picture, white (opaque) where it reaches outside it
QImage Piece(const QImage& picture, const TRect& r)
{
    const int w = std::max(r.Width(), 0), h = std::max(r.Height(), 0);
    // The limit is on the area, 4096 × 4096 pixels, not on each side, so a long thin strip still
    // passes. The product is taken in 64 bits because two large ints would overflow. The null
    // image returned here is what Fill skips.
    if (w == 0 || h == 0 || int64_t(w) * h > int64_t(TStretchPreview::MaxSide) * TStretchPreview::MaxSide)
        return {};
    QImage piece(w, h, QImage::Format_ARGB32);
    if (piece.isNull())
        return {};
    piece.fill(0xFFFFFFFF);
    for (int y = 0; y < h; ++y) {
        // 64 bits again: the rectangle may lie far outside the picture, and Top + y must not
        // overflow before the range test.
        const int64_t sy = int64_t(r.Top) + y;
        if (sy < 0 || sy >= picture.height())
            continue;
        // Reads whole 32-bit pixels, so the picture must be in a 32-bit format such as RGB32 or
        // ARGB32. Alpha is forced to 255 below, which keeps the piece opaque whatever the
        // picture's alpha holds.
        const QRgb* from = reinterpret_cast<const QRgb*>(picture.constScanLine(int(sy)));
        QRgb* to = reinterpret_cast<QRgb*>(piece.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int64_t sx = int64_t(r.Left) + x;
            if (sx >= 0 && sx < picture.width())
                to[x] = from[sx] | 0xFF000000u;
        }
    }
    return piece;
}

// the source index for target index i of a run of `room` pixels filled from `length` pixels
int Sample(int i, int room, int length, bool tiled)
{
    // Tiled, a length of 3 gives 0, 1, 2, 0, 1. Stretched, room 4 from length 2 gives 0, 0, 1, 1,
    // and room 2 from length 5 gives 1, 3. For i below room the result stays below length; length
    // must not be 0, which Fill ensures by skipping null pieces.
    if (tiled || room == length)
        return i % length;
    // the nearest source pixel to the target pixel's centre
    return int((int64_t(2 * i + 1) * length) / (int64_t(2) * room));
}

// fills [x0, x1) x [y0, y1) of `frame` from `piece`: along x (stretchX), along y (stretchY), or
// one to one from the piece's top-left; outside the frame nothing is drawn
void Fill(QImage& frame, const QImage& piece, int x0, int y0, int x1, int y1, bool alongX, bool alongY, bool tiled)
{
    if (piece.isNull())
        return;
    // The room is that of the whole target, not of the part inside the frame, so clipping does not
    // shift the sampling.
    const int roomX = x1 - x0, roomY = y1 - y0;
    for (int y = std::max(y0, 0); y < std::min(y1, frame.height()); ++y) {
        const int dy = y - y0;
        // One to one, rows past the piece's end keep what the frame already had there.
        if (!alongY && dy >= piece.height())
            break;
        const int sy = alongY ? Sample(dy, roomY, piece.height(), tiled) : dy;
        const QRgb* from = reinterpret_cast<const QRgb*>(piece.constScanLine(sy));
        QRgb* to = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = std::max(x0, 0); x < std::min(x1, frame.width()); ++x) {
            const int dx = x - x0;
            if (!alongX && dx >= piece.width())
                break;
            to[x] = from[alongX ? Sample(dx, roomX, piece.width(), tiled) : dx];
        }
    }
}

}  // namespace

QImage ComposeFrame(const QImage& picture, const TSliceParams& values, QSize size, bool tiled, bool middle)
{
    QImage frame(size, QImage::Format_ARGB32);
    if (frame.isNull())
        return frame;
    frame.fill(0);
    TSliceParams p = values;
    // Set in a copy, so the caller's own Center has no effect here: `middle` alone decides whether
    // the centre is drawn.
    p.Center = true;
    const int W = picture.width(), H = picture.height();
    const int w = size.width(), h = size.height();
    // the bands' thickness on the frame; a negative band takes no room
    const int L = std::clamp(p.LeftSize, 0, w), R = std::clamp(p.RightSize, 0, w);
    // Each band is clamped on its own, so opposite bands may overlap. With w = 10 and L = R = 8
    // the top edge would run from 8 to 2, so Fill's loops do nothing, and the right corners, drawn
    // from column 2, cover columns 2 to 7 of the left ones.
    const int T = std::clamp(p.TopSize, 0, h), B = std::clamp(p.BottomSize, 0, h);
    const auto piece = [&](TPieceKind kind) { return Piece(picture, PieceRect(kind, p, W, H)); };

    if (middle)
        Fill(frame, piece(pkCenter), L, T, w - R, h - B, true, true, tiled);
    Fill(frame, piece(pkTop), L, 0, w - R, T, true, false, tiled);
    Fill(frame, piece(pkBottom), L, h - B, w - R, h, true, false, tiled);
    Fill(frame, piece(pkLeft), 0, T, L, h - B, false, true, tiled);
    Fill(frame, piece(pkRight), w - R, T, w, h - B, false, true, tiled);
    Fill(frame, piece(pkLeftTop), 0, 0, L, T, false, false, tiled);
    Fill(frame, piece(pkRightTop), w - R, 0, w, T, false, false, tiled);
    Fill(frame, piece(pkLeftBottom), 0, h - B, L, h, false, false, tiled);
    Fill(frame, piece(pkRightBottom), w - R, h - B, w, h, false, false, tiled);
    return frame;
}

TStretchPreview::TStretchPreview(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QString::fromUtf8("Растянутая рамка"));
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // over the grip.
    setMouseTracking(true);
}

void TStretchPreview::SetPicture(const QImage& picture)
{
    picture_ = picture;
    Changed();
}

void TStretchPreview::SetParams(const TSliceParams& params)
{
    params_ = params;
    Changed();
}

void TStretchPreview::SetFrameSize(QSize size)
{
    // The lower bound of 1 keeps the frame from being a null image when the corner is dragged past
    // the origin.
    size = size.boundedTo(QSize(MaxSide, MaxSide)).expandedTo(QSize(1, 1));
    if (size == size_)
        return;
    size_ = size;
    // A 100 × 50 frame makes a 110 × 60 widget: the grip lies outside the frame, with one pixel to
    // spare.
    setFixedSize(size_ + QSize(Grip + 1, Grip + 1));
    setAccessibleDescription(QString::fromUtf8("Рамка из кусков размером %1 × %2").arg(size_.width()).arg(size_.height()));
    Changed();
}

void TStretchPreview::SetTiled(bool on)
{
    tiled_ = on;
    Changed();
}

void TStretchPreview::SetMiddle(bool on)
{
    middle_ = on;
    Changed();
}

void TStretchPreview::Changed()
{
    stale_ = true;
    update();
}

// The reference is to the cache itself: its contents are replaced by the first call after a
// change.
const QImage& TStretchPreview::Frame() const
{
    if (stale_) {
        frame_ = ComposeFrame(picture_, params_, size_, tiled_, middle_);
        stale_ = false;
    }
    return frame_;
}

QRect TStretchPreview::GripRect() const { return QRect(size_.width(), size_.height(), Grip, Grip); }

void TStretchPreview::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.fillRect(exposed, palette().color(QPalette::Window));
    // what no piece covers shows a chequer of 8-pixel squares
    const QRect frameArea(QPoint(0, 0), size_);
    // Squares start at multiples of 8 from the frame's origin, not from the exposed area (13
    // becomes 8), so partial repaints line up with what is already on screen.
    const QRect chequer = exposed & frameArea;
    for (int y = chequer.top() & ~7; y <= chequer.bottom(); y += 8)
        for (int x = chequer.left() & ~7; x <= chequer.right(); x += 8)
            painter.fillRect(QRect(x, y, 8, 8) & frameArea, ((x ^ y) & 8) ? QColor(204, 204, 204) : Qt::white);
    painter.drawImage(QPoint(0, 0), Frame());
    painter.fillRect(GripRect().adjusted(1, 1, 0, 0), palette().color(QPalette::Mid));
}

void TStretchPreview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && GripRect().adjusted(-3, -3, 3, 3).contains(event->position().toPoint())) {
        dragging_ = true;
        // Keeping the offset stops the corner from jumping to the pointer. With a 100 × 60 frame
        // grabbed at (104, 63) the offset is (4, 3), and a move to (124, 73) gives 120 × 70.
        grabbedAt_ = event->position().toPoint() - QPoint(size_.width(), size_.height());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TStretchPreview::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    setCursor(dragging_ || GripRect().adjusted(-3, -3, 3, 3).contains(at) ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    if (!dragging_)
        return QWidget::mouseMoveEvent(event);
    const QSize before = size_;
    // SetFrameSize may clamp the size, so the signal depends on what size_ became: pulling on
    // beyond the limit emits nothing.
    SetFrameSize(QSize(at.x() - grabbedAt_.x(), at.y() - grabbedAt_.y()));
    if (size_ != before)
        emit FrameSizeDragged(size_);
    event->accept();
}

void TStretchPreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        // The release counts as a last move, so its position is applied; this has to come before
        // dragging_ is cleared, or the move would be taken for plain hovering.
        mouseMoveEvent(event);
        dragging_ = false;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
