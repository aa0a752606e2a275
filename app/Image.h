#pragma once
// TImage: a control that shows one picture at its own size from its top-left corner: no
// stretching, no centring, clipped to the control. It paints no background: where the picture
// does not reach, what lies beneath shows through. SrcImage and the eight previews are TImages.

#include "Bitmap.h"
#include "Picture.h"

#include <QWidget>

#include <memory>
#include <string>

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    // on: the control takes the picture's size whenever a new picture has both sides above 0
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on) { autoSize_ = on; }

    const vardolin::TPicture& Picture() const { return picture_; }

    // Loads the file into the picture by its extension (the path in bytes). When loading throws,
    // the previous picture stays and nothing changes.
    void LoadFromFile(const std::string& fileName, const vardolin::TLoadOptions& options);
    // The picture becomes a bitmap of its own holding `bitmap`'s pixels (shared until either is
    // written, so the caller may reuse its bitmap at once).
    void SetBitmap(const vardolin::TBitmap& bitmap);
    // The picture takes `graphic` (a decoded file or a piece); the previous one is released.
    void SetGraphic(std::unique_ptr<vardolin::TGraphic> graphic);
    // the picture's graphic when it is a bitmap; nullptr when there is no picture
    const vardolin::TBitmap* Bitmap() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PictureChanged();
    void DrawRowsDirectly(QPainter& painter, const QRect& area, const vardolin::TBitmap& bitmap);
    void DrawThroughGraphic(QPainter& painter, const QRect& area, const vardolin::TGraphic& graphic);

    vardolin::TPicture picture_;
    bool autoSize_ = false;
    // the picture came from SetBitmap (a piece of the cut): its 32-bit pixels carry 0xFF in their
    // fourth byte, as QImage's RGB32 requires, so its rows can go to the screen as they are (a
    // file's 32-bit pixels may hold anything there)
    bool fromCut_ = false;
    // a drawing error of the current picture has been reported: it is reported once
    bool drawErrorReported_ = false;
};
