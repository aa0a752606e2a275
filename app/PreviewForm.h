#pragma once
// TPreviewForm: the "Preview" window of the open dialog: modal, sizeable, the picture scaled
// proportionally to fill it and centred, on the window colour. Escape closes it.

#include "Picture.h"

#include <QDialog>

#include <memory>

class TPreviewArea;

class TPreviewForm : public QDialog {
    Q_OBJECT
public:
    // `picture` may be nullptr: the window then shows the window colour only
    TPreviewForm(std::shared_ptr<const vardolin::TPicture> picture, QWidget* parent);

    TPreviewArea* Area = nullptr;
};
