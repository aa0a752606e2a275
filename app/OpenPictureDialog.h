#pragma once
// TOpenPictureDialog: the open-picture dialog, widened by a preview pane. Keeps FileName and
// FilterIndex from one Execute to the next, and the pane's label and button too.

#include "PreviewPane.h"

#include <QString>

#include <memory>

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

    // The preview pane's picture of the name confirmed last, handed over once: when the file has
    // not changed since the pane loaded it and `options` are those it was loaded under (else
    // nullptr, and the caller loads the file itself). The dialog keeps no picture after this,
    // nor after a cancelled or another Execute.
    std::unique_ptr<vardolin::TGraphic> TakePreview(const QString& fileName, const vardolin::TLoadOptions& options);

private:
    // the preview pane's label and button as the last opening left them
    QString previewLabel_;
    bool previewEnabled_ = false;
    // the pane's picture when it showed the confirmed name, kept from the close until TakePreview
    TLoadedPicture preview_;
};
