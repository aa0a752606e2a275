/*
 * Draws a zoomed picture with its slice pieces and turns mouse drags and arrow keys on eight
 * guides into new slice values. The guides hold no values of their own: they read the view's
 * parameters, and a move goes out as GuideMoved, so a line shifts when SetParams brings the new
 * values back. GuideLine and GuideValue work in picture pixels, while ToView and FromView convert
 * to and from widget pixels through the zoom and the margin. A new picture, new parameters or a
 * new zoom each run PlaceGuides, which sizes the view and lays the guide widgets over their lines.
 * The view paints the lines too; the guide widgets only take input.
 */
#include "LayoutView.h"

#include "Cut.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace vardolin;

namespace {

// std::clamp needs lo <= hi, so an upper bound below lo is raised to it: Clamp(5, 0, -1) gives 0.
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::clamp(v, lo, std::max(lo, hi)); }
// Saturates instead of wrapping when a 64-bit result does not fit an int.
int ToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// the half thickness of a guide's control around its line, and the least length it is given,
// in screen pixels: a guide of no length is still grabbed
constexpr int GuideHalf = 3;
constexpr int GuideLeast = 12;

const QColor BandColour(255, 210, 0);      // the four band lines
const QColor LengthColour(0, 200, 255);    // the ends of the four edge pieces
const QColor ChosenColour(255, 0, 200);    // the guide that has the focus

// the tints of docs/diagram.png: corners red, top and bottom edges blue, left and right green
QColor PieceTint(TPieceKind kind)
{
    switch (kind) {
    case pkTop:
    case pkBottom: return QColor(40, 110, 200);
    case pkLeft:
    case pkRight: return QColor(40, 170, 40);
    default: return QColor(220, 40, 40);
    }
}

// a screen reader reads a guide as a slider whose value is its field's
class TGuideAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TGuideAccessible(TGuide* guide) : QAccessibleWidget(guide, QAccessible::Slider) {}

    QString text(QAccessible::Text t) const override
    {
        // Read from the view's parameters at each call, so the text cannot lag behind the field.
        if (t == QAccessible::Value)
            return QString::number(guide()->Value());
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // QAccessibleWidget does not know of the value interface added here; without this branch a
        // screen reader would get a slider with no value.
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override { return guide()->Value(); }
    void setCurrentValue(const QVariant&) override {}  // set through the field or by moving it
    // The limits are those of int, not of the picture, because the arrow keys may take a value
    // past the picture's edge.
    QVariant maximumValue() const override { return INT_MAX; }
    QVariant minimumValue() const override { return INT_MIN; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // The cast holds because the factory makes this object for a TGuide alone.
    TGuide* guide() const { return static_cast<TGuide*>(widget()); }
};

// Qt offers the factory the class names of many objects; nullptr for the others leaves them to
// Qt's own interfaces.
QAccessibleInterface* GuideAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TGuide") && object && object->isWidgetType())
        return new TGuideAccessible(static_cast<TGuide*>(object));
    return nullptr;
}

}  // namespace

// Sizes are measured from their own edge and lengths from the end of the left or top band. With W
// = 100, RightSize = 30 puts its line at x = 70, and LeftSize = 20 with TopLen = 10 puts the end
// of the top piece at x = 30.
TGuideLine GuideLine(TGuideKind kind, const TSliceParams& p, int W, int H)
{
    // The sums below are done in 64 bits, so extreme field values cannot overflow before they are
    // clamped.
    const int64_t w = std::max(W, 0), h = std::max(H, 0);
    const int64_t left = Clamp(p.LeftSize, 0, w), top = Clamp(p.TopSize, 0, h);
    const int64_t right = Clamp(w - p.RightSize, 0, w), bottom = Clamp(h - p.BottomSize, 0, h);
    switch (kind) {
    case gkTopSize: return {false, top, 0, w};
    case gkBottomSize: return {false, bottom, 0, w};
    case gkLeftSize: return {true, left, 0, h};
    case gkRightSize: return {true, right, 0, h};
    // the edge pieces start after the top-left corner's bands and run their length
    case gkTopLen: return {true, Clamp(int64_t(p.LeftSize) + p.TopLen, 0, w), 0, top};
    // A length line only crosses its own band: this one runs from the bottom band's line down to
    // the picture's edge.
    case gkBottomLen: return {true, Clamp(int64_t(p.LeftSize) + p.BottomLen, 0, w), bottom, h};
    case gkLeftLen: return {false, Clamp(int64_t(p.TopSize) + p.LeftLen, 0, h), 0, left};
    case gkRightLen: return {false, Clamp(int64_t(p.TopSize) + p.RightLen, 0, h), right, w};
    }
    return {};
}

// With W = 100, a right guide put at 70 gives 30. A length comes out negative when its line is put
// before the band it starts from: LeftSize = 20 and at = 5 give -15, which GuideLine maps back to
// 5.
int GuideValue(TGuideKind kind, const TSliceParams& p, int W, int H, int64_t at)
{
    switch (kind) {
    case gkTopSize:
    case gkLeftSize: return ToInt(at);
    case gkBottomSize: return ToInt(int64_t(H) - at);
    case gkRightSize: return ToInt(int64_t(W) - at);
    case gkTopLen:
    case gkBottomLen: return ToInt(at - p.LeftSize);
    case gkLeftLen:
    case gkRightLen: return ToInt(at - p.TopSize);
    }
    return 0;
}

int ParamValue(TGuideKind kind, const TSliceParams& p)
{
    // The table follows the order of TGuideKind, which indexes it directly; a kind added or moved
    // there must be added or moved here and in GuideName.
    const int values[GuideCount] = {p.TopSize, p.BottomSize, p.LeftSize, p.RightSize,
                                    p.TopLen,  p.BottomLen,  p.LeftLen,  p.RightLen};
    return values[kind];
}

QString GuideName(TGuideKind kind)
{
    const char* const names[GuideCount] = {"Сверху",        "Снизу",        "Слева",       "Справа",
                                           "Длина верхней", "Длина нижней", "Длина левой", "Длина правой"};
    return QString::fromUtf8(names[kind]);
}

TGuide::TGuide(TGuideKind kind, TLayoutView* view) : QWidget(view), kind_(kind), view_(view)
{
    // Focus comes by Tab and by click, so the arrow keys reach the guide either way.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(GuideName(kind));
    setAccessibleDescription(QString::fromUtf8(Vertical() ? "Направляющая: стрелки влево и вправо сдвигают на 1 пиксель, с Shift на 10"
                                                          : "Направляющая: стрелки вверх и вниз сдвигают на 1 пиксель, с Shift на 10"));
    // the direction in which it moves
    setCursor(Vertical() ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

// Must agree with the vertical flag that GuideLine returns for the same kind: the drag axis, the
// arrow keys and the cursor go by this one, the geometry by the other.
bool TGuide::Vertical() const { return kind_ == gkLeftSize || kind_ == gkRightSize || kind_ == gkTopLen || kind_ == gkBottomLen; }

int TGuide::Value() const { return ParamValue(kind_, view_->Params()); }

int TGuide::LineAt() const
{
    return view_->ToView(GuideLine(kind_, view_->Params(), view_->Picture().width(), view_->Picture().height()).at);
}

void TGuide::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press alone changes no value; it only lets the moves that follow count as a drag.
    dragging_ = true;
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void TGuide::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return QWidget::mouseMoveEvent(event);
    // The guide itself shifts under the pointer as its value changes, so the position is taken in
    // the view's coordinates, which stay put.
    DragTo(mapToParent(event->position().toPoint()));
    event->accept();
}

void TGuide::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button during a drag does not end it.
    if (!dragging_ || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    DragTo(mapToParent(event->position().toPoint()));
    dragging_ = false;
    event->accept();
}

// The pointer is snapped to a whole picture pixel and turned into a value. For the bottom guide on
// a picture 50 high, a pointer at row 60 is held at 50 and gives the size 0.
void TGuide::DragTo(QPoint inView)
{
    const int W = view_->Picture().width(), H = view_->Picture().height();
    // a drag never leaves the picture: the line goes as far as its edge
    const int64_t at = Clamp(view_->FromView(Vertical() ? inView.x() : inView.y()), 0, Vertical() ? W : H);
    const int value = GuideValue(kind_, view_->Params(), W, H, at);
    // Moves within one picture pixel give the same value and send no signal.
    if (value != Value())
        emit view_->GuideMoved(kind_, value);
}

void TGuide::keyPressEvent(QKeyEvent* event)
{
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    int move = 0;  // along the picture's axis, in picture pixels
    switch (event->key()) {
    case Qt::Key_Left: move = Vertical() ? -step : 0; break;
    case Qt::Key_Right: move = Vertical() ? step : 0; break;
    case Qt::Key_Up: move = Vertical() ? 0 : -step; break;
    case Qt::Key_Down: move = Vertical() ? 0 : step; break;
    default: break;
    }
    // Arrows across the guide's axis and those with Ctrl or Alt go to the base class, which leaves
    // them to the parent widgets.
    if (!move || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return QWidget::keyPressEvent(event);
    // the bottom and right sizes are counted from the far edge, against the line's move
    const int sign = kind_ == gkBottomSize || kind_ == gkRightSize ? -1 : 1;
    // from the value, not the line: a value beyond the picture moves by the step too
    const int value = ToInt(int64_t(Value()) + int64_t(sign) * move);
    // At the ends of the int range the saturated value may equal the old one, and then nothing is
    // sent.
    if (value != Value())
        emit view_->GuideMoved(kind_, value);
    // Accepted even when the value stayed, so that the key does not go on to scroll a box around
    // the view.
    event->accept();
}

void TGuide::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The view draws the focused guide thicker and in another colour, so it has to repaint when
    // focus comes or goes.
    view_->update();
}

void TGuide::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    view_->update();
}

TLayoutView::TLayoutView(QWidget* parent) : QWidget(parent)
{
    // A static initialiser runs once per process, so a second view does not install the factory
    // again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(GuideAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    // Qt then does not clear the background, so paintEvent must fill the whole exposed area
    // itself, as its first step does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // the band lines first: the short ends of the edge pieces lie above them, to be grabbed
    for (int k = 0; k < GuideCount; ++k)
        guides_[k] = new TGuide(TGuideKind(k), this);
    setAccessibleName(QString::fromUtf8("Разметка картинки"));
    PlaceGuides();
}

void TLayoutView::SetPicture(const QImage& picture)
{
    // The parameters are kept: the same values are laid out anew on the new picture's sides.
    picture_ = picture;
    PlaceGuides();
    update();
}

void TLayoutView::SetParams(const TSliceParams& params)
{
    // Kept to find which guides changed, since Value() already reads the new parameters in the
    // loop below.
    const TSliceParams old = params_;
    params_ = params;
    PlaceGuides();
    update();
    for (TGuide* guide : guides_)
        if (ParamValue(guide->Kind(), old) != guide->Value() && QAccessible::isActive()) {
            // Sent only for a guide whose value changed and only while an accessibility client is
            // active.
            QAccessibleValueChangeEvent change(guide, guide->Value());
            QAccessible::updateAccessibility(&change);
        }
}

void TLayoutView::SetZoom(double zoom)
{
    // The lower bound keeps the zoom above zero, as FromView divides by it.
    zoom_ = std::clamp(zoom, 1.0 / 1024, MaxZoom);
    PlaceGuides();
    update();
}

// Clamping to half the int range leaves callers room to add margins and half widths without
// overflow.
int TLayoutView::ToView(int64_t v) const
{
    // +0.5: picture pixel edges go to the nearest screen pixel at fractional zooms
    return int(std::clamp<double>(Margin + std::floor(double(v) * zoom_ + 0.5), INT_MIN / 2, INT_MAX / 2));
}

// At 4x picture edge 10 lies at view column 48, and columns 46 to 49 all come back to 10. Below 1x
// several picture edges share a column, so a round trip may land on a neighbour.
int64_t TLayoutView::FromView(int p) const
{
    return int64_t(std::floor(double(p - Margin) / zoom_ + 0.5));
}

void TLayoutView::PlaceGuides()
{
    const int W = picture_.width(), H = picture_.height();
    // The margin and the extra pixel leave room for a guide on the far edge: a picture 100 wide at
    // 2x ends at 208 and the view is 217 wide.
    setFixedSize(ToView(W) + Margin + 1, ToView(H) + Margin + 1);
    for (TGuide* guide : guides_) {
        const TGuideLine line = GuideLine(guide->Kind(), params_, W, H);
        const int at = ToView(line.at);
        int from = ToView(line.from), to = ToView(line.to);
        // A short line gets a longer control around its middle: from = to = 50 becomes 44 to 56.
        // The drawn line keeps its true length.
        if (to - from < GuideLeast) {
            const int middle = (from + to) / 2;
            from = middle - GuideLeast / 2;
            to = from + GuideLeast;
        }
        if (line.vertical)
            guide->setGeometry(at - GuideHalf, from, 2 * GuideHalf + 1, to - from + 1);
        else
            guide->setGeometry(from, at - GuideHalf, to - from + 1, 2 * GuideHalf + 1);
    }
}

void TLayoutView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.fillRect(exposed, palette().color(QPalette::Dark));
    const int W = picture_.width(), H = picture_.height();
    // Without a picture only the background is painted, and no guide lines.
    if (W <= 0 || H <= 0)
        return;

    // only the picture pixels that the exposed area shows are scaled: at 32x a large picture
    // would be far too big to scale whole
    const int64_t x0 = Clamp(FromView(exposed.left()) - 1, 0, W), x1 = Clamp(FromView(exposed.right() + 1) + 1, 0, W);
    // The extra pixel on each side makes up for FromView rounding to the nearest edge. At 4x
    // column 51 still shows picture pixel 10, but FromView gives 11; less 1, pixel 10 is drawn.
    const int64_t y0 = Clamp(FromView(exposed.top()) - 1, 0, H), y1 = Clamp(FromView(exposed.bottom() + 1) + 1, 0, H);
    // QRect's corners are inclusive, hence the -1. Neighbouring rectangles share one ToView edge,
    // so they neither overlap nor leave a gap.
    const auto viewRect = [this](int64_t l, int64_t t, int64_t r, int64_t b) {
        return QRect(QPoint(ToView(l), ToView(t)), QPoint(ToView(r) - 1, ToView(b) - 1));
    };
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (x1 > x0 && y1 > y0)
        painter.drawImage(QRectF(viewRect(x0, y0, x1, y1)), picture_, QRectF(x0, y0, x1 - x0, y1 - y0));

    if (zoom_ >= GridZoom) {
        painter.setPen(QColor(0, 0, 0, 70));
        for (int64_t x = x0; x <= x1; ++x)
            painter.drawLine(ToView(x), ToView(y0), ToView(x), ToView(y1));
        for (int64_t y = y0; y <= y1; ++y)
            painter.drawLine(ToView(x0), ToView(y), ToView(x1), ToView(y));
    }

    // the eight pieces, tinted and named as far as they lie on the picture
    QFont small = font();
    small.setPixelSize(11);
    painter.setFont(small);
    for (TPieceKind kind : AllPieces) {
        const TRect r = PieceRect(kind, params_, W, H);
        const int64_t l = Clamp(r.Left, 0, W), t = Clamp(r.Top, 0, H);
        // Summed in 64 bits, with a negative width taken as 0, so such a piece is skipped below. A
        // piece 30 wide at 90 on a picture 100 wide is drawn from 90 to 100.
        const int64_t rr = Clamp(int64_t(r.Left) + std::max(r.Width(), 0), 0, W);
        const int64_t b = Clamp(int64_t(r.Top) + std::max(r.Height(), 0), 0, H);
        if (rr <= l || b <= t)
            continue;
        const QRect area = viewRect(l, t, rr, b);
        QColor tint = PieceTint(kind);
        tint.setAlpha(70);
        painter.fillRect(area, tint);
        tint.setAlpha(200);
        painter.setPen(tint);
        // drawRect with a thin pen reaches one pixel further right and down than its rectangle, so
        // it is shrunk to stay inside the piece.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        const QString name = QString::fromLatin1(PieceName(kind));
        const QRect label = painter.fontMetrics().boundingRect(name).adjusted(-2, -1, 2, 1);
        // A name that does not fit its piece is left out, so it cannot cover the neighbours.
        if (label.width() <= area.width() && label.height() <= area.height()) {
            QRect at = label;
            at.moveCenter(area.center());
            painter.fillRect(at, QColor(20, 20, 20, 200));
            painter.setPen(Qt::white);
            painter.drawText(at, Qt::AlignCenter, name);
        }
    }

    // the guides last, in solid colours: one screen pixel wide, three for the chosen one
    for (const TGuide* guide : guides_) {
        const TGuideLine line = GuideLine(guide->Kind(), params_, W, H);
        const bool chosen = guide->hasFocus();
        const QColor colour = GuideColour(guide->Kind(), chosen);
        const int at = ToView(line.at), from = ToView(line.from), to = ToView(line.to);
        const int half = chosen ? 1 : 0;
        // A guide of no length is still drawn at least one pixel long.
        if (line.vertical)
            painter.fillRect(QRect(at - half, from, 1 + 2 * half, std::max(to - from, 1)), colour);
        else
            painter.fillRect(QRect(from, at - half, std::max(to - from, 1), 1 + 2 * half), colour);
    }
}

QColor TLayoutView::GuideColour(TGuideKind kind, bool chosen)
{
    // Relies on the enum listing the four band lines before gkTopLen.
    return chosen ? ChosenColour : kind < gkTopLen ? BandColour : LengthColour;
}

void TLayoutView::wheelEvent(QWheelEvent* event)
{
    // A wheel turn without Ctrl goes to the base class, so the scroll box can scroll.
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0)
        return QWidget::wheelEvent(event);
    // One event is one step, whatever the size of its delta.
    emit ZoomStep(event->angleDelta().y() > 0 ? 1 : -1, event->position().toPoint());
    event->accept();
}
