#pragma once
// TLayoutView: the picture of the layout window, zoomed without smoothing, with the eight piece
// rectangles tinted and named and the eight guides over it; TGuide: one guide, a thin control
// lying on its line, dragged with the mouse or moved with the arrow keys.

#include "SliceParams.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>

// the guides in the order of the main window's fields: the four band lines, then the ends of the
// four edge pieces
enum TGuideKind {
    gkTopSize, gkBottomSize, gkLeftSize, gkRightSize, gkTopLen, gkBottomLen, gkLeftLen, gkRightLen
};
constexpr int GuideCount = 8;

// Where a guide lies on a W x H picture with these values, in picture pixels: a vertical line at
// x = At from y = From to y = To, or a horizontal one at y = At. Values beyond the picture or
// negative put it as far as it can go: at 0 or at W (H), never outside.
struct TGuideLine {
    bool vertical = false;
    int64_t at = 0, from = 0, to = 0;
};
TGuideLine GuideLine(TGuideKind kind, const vardolin::TSliceParams& params, int W, int H);
// the value that a guide of that kind takes when its line is put at `at` (picture pixels), the
// other values being `params`: the inverse of GuideLine inside the picture, within 32 bits
int GuideValue(TGuideKind kind, const vardolin::TSliceParams& params, int W, int H, int64_t at);
// the field's value of this guide
int ParamValue(TGuideKind kind, const vardolin::TSliceParams& params);
// the caption of the guide's field without its colon: "Сверху" ... "Длина правой"
QString GuideName(TGuideKind kind);

class TLayoutView;

class TGuide : public QWidget {
    Q_OBJECT
public:
    TGuide(TGuideKind kind, TLayoutView* view);
    TGuideKind Kind() const { return kind_; }
    bool Vertical() const;
    // the field's value, as the view last took it
    int Value() const;
    // the pixel column (vertical) or row (horizontal) of the view where the line is drawn
    int LineAt() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent*) override {}

private:
    void DragTo(QPoint inView);

    TGuideKind kind_;
    TLayoutView* view_;
    bool dragging_ = false;
};

class TLayoutView : public QWidget {
    Q_OBJECT
public:
    // the room around the picture, in screen pixels, where guides at its edges are still grabbed
    static constexpr int Margin = 8;
    // the pixel grid is drawn from this zoom on
    static constexpr double GridZoom = 8;
    static constexpr double MaxZoom = 32;

    explicit TLayoutView(QWidget* parent = nullptr);

    // the picture as the main window shows it (0x00RRGGBB rows)
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    void SetParams(const vardolin::TSliceParams& params);
    const vardolin::TSliceParams& Params() const { return params_; }
    // screen pixels per picture pixel, above 0 and at most MaxZoom
    void SetZoom(double zoom);
    double Zoom() const { return zoom_; }

    TGuide* Guide(TGuideKind kind) const { return guides_[kind]; }
    // the colour a guide is drawn in: the band lines, the ends of the edge pieces, the chosen one
    static QColor GuideColour(TGuideKind kind, bool chosen);
    // the view's coordinate of picture coordinate `v` (the picture starts at Margin)
    int ToView(int64_t v) const;
    // the picture coordinate nearest to view coordinate `p`: snapped to whole pixels
    int64_t FromView(int p) const;

signals:
    // the user has put a guide at a new value (a drag or a key); the field is to take it
    void GuideMoved(TGuideKind kind, int value);
    // Ctrl+wheel: steps up (> 0) or down, keeping `at` (view coordinates) in place
    void ZoomStep(int steps, QPoint at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class TGuide;
    void PlaceGuides();

    QImage picture_;
    vardolin::TSliceParams params_;
    double zoom_ = 1;
    std::array<TGuide*, GuideCount> guides_{};
};
