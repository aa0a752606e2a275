#include "Image.h"

#include "BusyCursor.h"
#include "ErrorReport.h"
#include "system/Errors.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <memory>
#include <optional>

using vardolin::TBitmap;
using vardolin::TGraphic;

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TImage::LoadFromFile(const std::string& fileName, const vardolin::TLoadOptions& options)
{
    picture_.LoadFromFile(fileName, options);
    fromCut_ = false;
    PictureChanged();
}

void TImage::SetBitmap(const TBitmap& bitmap)
{
    picture_.SetGraphic(std::make_unique<TBitmap>(bitmap));
    fromCut_ = true;
    PictureChanged();
}

void TImage::SetGraphic(std::unique_ptr<TGraphic> graphic)
{
    picture_.SetGraphic(std::move(graphic));
    fromCut_ = false;
    PictureChanged();
}

const TBitmap* TImage::Bitmap() const
{
    const TGraphic* graphic = picture_.Graphic();
    return graphic ? graphic->AsBitmap() : nullptr;
}

void TImage::PictureChanged()
{
    drawErrorReported_ = false;
    if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0)
        resize(picture_.Width(), picture_.Height());
    update();
}

void TImage::paintEvent(QPaintEvent* event)
{
    const TGraphic* graphic = picture_.Graphic();
    if (!graphic)
        return;
    // only the exposed part of the picture is drawn: a large picture never has a second
    // full-size copy for the screen; a picture's sides may be anything (an empty piece's height
    // -2147483648), so its rectangle is never built from them
    const QRect exposed = event->rect() & rect();
    const vardolin::TPixelArea part = vardolin::PicturePart(
        {exposed.x(), exposed.y(), exposed.width(), exposed.height()}, graphic->Width(), graphic->Height());
    const QRect area = part.Empty() ? QRect() : QRect(part.x, part.y, part.width, part.height);
    // A picture without pixels is still drawn, as nothing: a JPEG decodes at its first drawing,
    // and an empty JPEG file fails there.
    if (area.isEmpty() && !graphic->Empty())
        return;

    // a JPEG decodes at its first drawing, which the user waits for
    std::optional<TBusyCursor> busy;
    if (graphic->DrawDecodesFirst())
        busy.emplace();

    QPainter painter(this);
    const TBitmap* bitmap = Bitmap();
    if (!area.isEmpty() && bitmap && fromCut_ && bitmap->PixelFormat() == vardolin::pf32bit &&
        !bitmap->BottomUp() && !(bitmap->Masks()[0] | bitmap->Masks()[1] | bitmap->Masks()[2]))
        DrawRowsDirectly(painter, area, *bitmap);
    else
        DrawThroughGraphic(painter, area, *graphic);
}

void TImage::DrawRowsDirectly(QPainter& painter, const QRect& area, const TBitmap& bitmap)
{
    // blue, green, red, 0xFF in memory is RGB32: the image wraps the bitmap's rows, no copy
    const QImage rows(bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(),
                      qsizetype(bitmap.RowStride()), QImage::Format_RGB32);
    painter.drawImage(area.topLeft(), rows, area);
}

void TImage::DrawThroughGraphic(QPainter& painter, const QRect& area, const TGraphic& graphic)
{
    // transparent pixels show the colour of what lies beneath (the scroll box)
    const QRgb background = palette().color(backgroundRole()).rgb();
    QImage part(area.size(), QImage::Format_RGB32);  // null for an empty area
    part.fill(background);
    try {
        graphic.Draw(area.x(), area.y(), area.width(), area.height(),
                     reinterpret_cast<uint32_t*>(part.bits()), part.bytesPerLine(), background & 0xFFFFFFu);
    } catch (...) {
        // a JPEG decodes at its first drawing and may fail there: the message comes once, from
        // the event loop (never a modal box inside a paint event), and what was drawn is shown
        if (!drawErrorReported_) {
            drawErrorReported_ = true;
            PostErrorReport(vardolin::ReportText(std::current_exception()));
        }
        // a failed decoding keeps what it had decoded (white where it stopped): show that now,
        // not only at the next exposure; a graphic that fails again leaves the background
        try {
            graphic.Draw(area.x(), area.y(), area.width(), area.height(),
                         reinterpret_cast<uint32_t*>(part.bits()), part.bytesPerLine(), background & 0xFFFFFFu);
        } catch (...) {
            part.fill(background);
        }
    }
    if (part.isNull())
        return;
    // Draw gives 0x00RRGGBB; RGB32 wants the top byte set
    for (int y = 0; y < part.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            row[x] |= 0xFF000000u;
    }
    painter.drawImage(area.topLeft(), part);
}
