#pragma once
// TOpenPictureDialog: the open-picture dialog, widened by a preview pane. Keeps FileName and
// FilterIndex from one Execute to the next.

#include <QString>

class QWidget;

class TOpenPictureDialog {
public:
    QString Filter;       // "label|patterns|label|patterns..."
    int FilterIndex = 1;  // 1-based
    QString FileName;     // the full path confirmed last

    // modal; true when a file name was confirmed (FileName and FilterIndex then updated)
    bool Execute(QWidget* parent);
};
