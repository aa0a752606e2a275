#pragma once
// The stretched preview of the layout window: the frame as an engine draws it from the pieces at
// another size, edges tiled or stretched, the middle filled or left empty.

#include "SliceParams.h"

#include <QImage>
#include <QWidget>

// The frame of `size` from the pieces that these values cut out of `picture` (white where a piece
// reaches outside it, as the cut's): the corners at the four corners at their own size, each edge
// piece along the room between its corners (its thickness that of its band), tiled from the
// corner on or stretched with the nearest pixel to each screen pixel's centre, and the middle
// piece over the room inside the bands, both ways, when `middle`. What no piece covers is
// transparent (0); where the size leaves less room than the bands, the later pieces (the edges
// over the middle, the corners over the edges) cover the earlier ones. ARGB32.
QImage ComposeFrame(const QImage& picture, const vardolin::TSliceParams& params, QSize size, bool tiled, bool middle);

class TStretchPreview : public QWidget {
    Q_OBJECT
public:
    // the side of a frame the preview makes, in pixels, at most
    static constexpr int MaxSide = 4096;
    // the handle at the frame's bottom-right corner, in screen pixels
    static constexpr int Grip = 9;

    explicit TStretchPreview(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture);
    void SetParams(const vardolin::TSliceParams& params);
    void SetFrameSize(QSize size);
    QSize FrameSize() const { return size_; }
    void SetTiled(bool on);
    bool Tiled() const { return tiled_; }
    void SetMiddle(bool on);
    bool Middle() const { return middle_; }
    // the frame as shown now
    const QImage& Frame() const;

signals:
    // the user has dragged the corner to a new size
    void FrameSizeDragged(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Changed();
    QRect GripRect() const;

    QImage picture_;
    vardolin::TSliceParams params_;
    QSize size_{1, 1};
    bool tiled_ = false;
    bool middle_ = true;
    mutable QImage frame_;
    mutable bool stale_ = true;
    bool dragging_ = false;
    // where the pointer took the handle, from the frame's corner
    QPoint grabbedAt_;
};
