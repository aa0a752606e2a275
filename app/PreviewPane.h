#pragma once
// TPreviewPane: the open dialog's picture preview, on the right of the file list. From top to
// bottom: a label, with a small "Preview" button at the right end of its line, and a sunken,
// framed area that fills the rest. Selecting a file loads it as the window would; failures are
// shown as "Picture:" and "(None)", never reported.

#include "OpenedFile.h"
#include "Picture.h"

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;
class TPreviewArea;

// a picture as the pane loaded it: the graphic, the file as it was before the load, the options
struct TLoadedPicture {
    std::unique_ptr<vardolin::TGraphic> graphic;
    TOpenedFile file;
    vardolin::TLoadOptions options;

    // the graphic, when it is of `fileName` (bytes), that file has not changed since and
    // `options` are those it was loaded under; nullptr otherwise
    std::unique_ptr<vardolin::TGraphic> Take(const std::string& fileName, const vardolin::TLoadOptions& options);
};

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

public:
    // The picture shown, handed over to be the window's, when it was drawn without failing and
    // nothing else holds it (the "Preview" window is closed); no graphic otherwise. Either way
    // the pane lets go of its picture and shows "(None)": one copy of a picture at a time.
    TLoadedPicture TakePicture();

private:
    QString path_;  // the full path shown last since Open
    // the picture shown (the area holds it too), the file as it was before its load, and the
    // options it was loaded under
    std::shared_ptr<vardolin::TPicture> loaded_;
    TOpenedFile loadedFile_;
    vardolin::TLoadOptions loadedOptions_;
};
