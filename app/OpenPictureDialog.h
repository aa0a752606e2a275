#pragma once
// TOpenPictureDialog: the open-picture dialog, widened by a preview pane. Keeps FileName and
// FilterIndex from one Execute to the next, and the pane's label and button too.

#include "LoadOptions.h"

#include <QString>

class QWidget;

class TOpenPictureDialog {
public:
    QString Filter;       // "label|patterns|label|patterns...", patterns separated by ";"
    int FilterIndex = 1;  // 1-based
    QString FileName;     // the full path confirmed last
    vardolin::TLoadOptions LoadOptions;  // the preview loads as the window does

    // modal; true when a file name was confirmed (FileName and FilterIndex then updated); on
    // cancel neither changes
    bool Execute(QWidget* parent);

private:
    // the preview pane's label and button as the last opening left them
    QString previewLabel_;
    bool previewEnabled_ = false;
};
