#pragma once
// TPreviewArea: a picture scaled proportionally to fill the widget (enlarged or reduced) and
// centred, or else a text in its middle ("(None)", "Invalid image"). The open dialog's preview pane
// shows one framed and sunken; the "Preview" window shows one bare.

#include "Picture.h"

#include <QFrame>
#include <QImage>
#include <QString>

#include <memory>

class TPreviewArea : public QFrame {
    Q_OBJECT
public:
    explicit TPreviewArea(QWidget* parent = nullptr);

    // No picture; `text` shows in the middle.
    void Clear(const QString& text);
    // Shows `picture` with no text. When drawing it throws (a JPEG whose data cannot be decoded),
    // the area shows "Invalid image" instead, and keeps that for this picture.
    void SetPicture(std::shared_ptr<const vardolin::TPicture> picture);

    const std::shared_ptr<const vardolin::TPicture>& Picture() const { return picture_; }
    QString Text() const { return text_; }
    // where the picture lies inside the widget, empty when nothing is drawn
    QRect PictureRect() const { return scaled_.isNull() ? QRect() : target_; }

    // The largest rectangle of the picture's proportions inside `area`, centred in it; at least
    // 1 x 1 for a picture that has pixels, empty for one without (or an empty area).
    static QRect FitRect(QSize picture, const QRect& area);

    // Samples `graphic` into an image of `size`, each destination pixel taking the source pixel
    // under its centre. The graphic draws only short runs of single rows (see MaxRun), so a
    // 12000 x 12000 picture scales without a full-size copy. Transparent pixels show `background`
    // (0x00RRGGBB). Passes on what Draw throws.
    static QImage Scaled(const vardolin::TGraphic& graphic, QSize size, uint32_t background);
    // the most source pixels that Scaled has drawn at once
    static constexpr int MaxRun = 4096;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Render();

    std::shared_ptr<const vardolin::TPicture> picture_;
    QString text_;
    QImage scaled_;  // the picture at target_'s size, made again when the widget's size changes
    QRect target_;
    bool dirty_ = false;   // scaled_ is not made for the current picture and size yet
    bool failed_ = false;  // drawing the current picture threw
};
