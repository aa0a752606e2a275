#include "PreviewArea.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

TPreviewArea::TPreviewArea(QWidget* parent) : QFrame(parent) {}

void TPreviewArea::Clear(const QString& text)
{
    picture_.reset();
    scaled_ = QImage();
    failed_ = false;
    dirty_ = false;
    text_ = text;
    update();
}

void TPreviewArea::SetPicture(std::shared_ptr<const vardolin::TPicture> picture)
{
    picture_ = std::move(picture);
    scaled_ = QImage();
    failed_ = false;
    text_.clear();
    dirty_ = true;
    // drawn now when the area has its size already, so a picture that cannot be drawn says so at
    // once; otherwise at the first resize or paint
    if (!contentsRect().isEmpty())
        Render();
    update();
}

QRect TPreviewArea::FitRect(QSize picture, const QRect& area)
{
    const int64_t pw = picture.width(), ph = picture.height();
    const int64_t aw = area.width(), ah = area.height();
    if (pw <= 0 || ph <= 0 || aw <= 0 || ah <= 0)
        return QRect();
    // 64 bits: sides up to 2^31 times an area side up to 2^31
    int64_t w, h;
    if (aw * ph <= ah * pw) {  // wider than the area: the width fills it
        w = aw;
        h = std::clamp<int64_t>((ph * aw * 2 + pw) / (pw * 2), 1, ah);
    } else {
        h = ah;
        w = std::clamp<int64_t>((pw * ah * 2 + ph) / (ph * 2), 1, aw);
    }
    return QRect(area.x() + int((aw - w) / 2), area.y() + int((ah - h) / 2), int(w), int(h));
}

QImage TPreviewArea::Scaled(const vardolin::TGraphic& graphic, QSize size, uint32_t background)
{
    const int sw = graphic.Width(), sh = graphic.Height();
    const int dw = size.width(), dh = size.height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return QImage();
    QImage out(dw, dh, QImage::Format_RGB32);
    if (out.isNull())
        return out;

    // the source column and row under the centre of each destination column and row
    auto sourceOf = [](int d, int dn, int sn) {
        return int(std::min<int64_t>((int64_t(2 * d + 1) * sn) / (int64_t(2) * dn), sn - 1));
    };
    std::vector<int> column(dw);
    for (int x = 0; x < dw; ++x)
        column[x] = sourceOf(x, dw, sw);

    std::vector<uint32_t> run(std::min(sw, MaxRun));
    int lastRow = -1;
    for (int y = 0; y < dh; ++y) {
        uint32_t* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
        const int row = sourceOf(y, dh, sh);
        if (row == lastRow) {  // enlarged: the same source row again
            std::copy_n(reinterpret_cast<const uint32_t*>(out.constScanLine(y - 1)), dw, line);
            continue;
        }
        // one Draw for each stretch of wanted columns that spans at most MaxRun source pixels
        for (int x = 0; x < dw;) {
            const int first = column[x];
            int end = x + 1;
            while (end < dw && column[end] - first < MaxRun)
                ++end;
            const int w = column[end - 1] - first + 1;
            graphic.Draw(first, row, w, 1, run.data(), ptrdiff_t(w) * 4, background);
            // Draw leaves the fourth byte as the file had it; RGB32 wants 0xFF there
            for (int i = x; i < end; ++i)
                line[i] = run[column[i] - first] | 0xFF000000u;
            x = end;
        }
        lastRow = row;
    }
    return out;
}

void TPreviewArea::Render()
{
    dirty_ = false;
    scaled_ = QImage();
    const vardolin::TGraphic* graphic = picture_ ? picture_->Graphic() : nullptr;
    if (!graphic || failed_)
        return;
    target_ = FitRect(QSize(graphic->Width(), graphic->Height()), contentsRect());
    if (target_.isEmpty())
        return;
    try {
        scaled_ = Scaled(*graphic, target_.size(), palette().color(QPalette::Window).rgb() & 0xFFFFFFu);
    } catch (const std::exception&) {
        failed_ = true;
        text_ = "Invalid image";
    }
}

void TPreviewArea::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (dirty_ && !contentsRect().isEmpty())
        Render();
    QPainter painter(this);
    if (!scaled_.isNull())
        painter.drawImage(target_.topLeft(), scaled_);
    if (!text_.isEmpty())
        painter.drawText(contentsRect(), Qt::AlignCenter, text_);
}

void TPreviewArea::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (picture_ && !failed_) {
        dirty_ = true;
        if (!contentsRect().isEmpty())
            Render();
    }
}

void TPreviewArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && picture_) {
        emit doubleClicked();
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}
