#pragma once
// TPreviewPane: the open dialog's picture preview, on the right of the file list. From top to
// bottom: a label, with a small "Preview" button at the right end of its line, and a sunken,
// framed area that fills the rest. Selecting a file loads it as the window would; failures are
// shown as "Picture:" and "(None)", never reported.

#include "Picture.h"

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;
class TPreviewArea;

class TPreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewPane(QWidget* parent = nullptr);

    // A dialog opens: the area is cleared and shows "(None)"; the label and the button keep
    // whatever they held (the caller restores them from the previous opening).
    void Open();

    QLabel* Label = nullptr;
    QToolButton* PreviewBtn = nullptr;
    TPreviewArea* Area = nullptr;
    vardolin::TLoadOptions LoadOptions;  // what a selected file is loaded under

public slots:
    // The selected name is now `path` (a full path). The same path again changes nothing. An
    // existing file is loaded by its extension: " (%dx%d)", the picture drawn, the button enabled;
    // anything else (missing, a folder, a load that throws): "Picture:", "(None)", disabled.
    void SelectionChanged(const QString& path);
    // the "Preview" window with the area's picture, modal
    void ShowPreview();

private:
    QString path_;  // the full path shown last since Open
};
