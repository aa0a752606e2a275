#include "PreviewPane.h"

#include "BusyCursor.h"
#include "FileName.h"
#include "PreviewArea.h"
#include "PreviewForm.h"
#include "PreviewGlyph.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

#include <exception>
#include <optional>

TPreviewPane::TPreviewPane(QWidget* parent) : QWidget(parent)
{
    setObjectName("PreviewPane");
    Label = new QLabel(this);
    Label->setObjectName("PreviewLabel");

    PreviewBtn = new QToolButton(this);
    PreviewBtn->setObjectName("PreviewBtn");
    PreviewBtn->setIcon(PreviewGlyph());
    PreviewBtn->setIconSize(QSize(16, 16));
    PreviewBtn->setToolTip("Preview");
    PreviewBtn->setAccessibleName("Preview");
    PreviewBtn->setAccessibleDescription("Shows the selected picture in a window of its own");
    PreviewBtn->setEnabled(false);
    connect(PreviewBtn, &QToolButton::clicked, this, &TPreviewPane::ShowPreview);

    Area = new TPreviewArea(this);
    Area->setObjectName("PreviewArea");
    Area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Area->setMinimumSize(100, 100);
    Area->setAccessibleName("Picture preview");
    Area->setAccessibleDescription("The selected file's picture, scaled to fit");
    connect(Area, &TPreviewArea::doubleClicked, this, [this] {
        if (PreviewBtn->isEnabled())
            ShowPreview();
    });

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(Label, 0, 0);
    layout->addWidget(PreviewBtn, 0, 1, Qt::AlignRight);
    layout->addWidget(Area, 1, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(1, 1);

    Open();
}

void TPreviewPane::Open()
{
    path_.clear();
    loaded_.reset();
    Area->Clear("(None)");
}

void TPreviewPane::SelectionChanged(const QString& path)
{
    if (path == path_)
        return;
    path_ = path;
    // the previous picture goes first: never two of them at once
    loaded_.reset();
    Area->Clear("(None)");

    qint64 size = 0;
    if (IsOrdinaryFile(path, &size)) {
        // a large file: the busy cursor while it loads and is first drawn
        std::optional<TBusyCursor> busy;
        if (size >= LargePictureFile)
            busy.emplace();
        auto picture = std::make_shared<vardolin::TPicture>();
        try {
            // a fresh picture, loaded exactly as the window loads its source picture; the file's
            // identity taken before the load, so that a file changing while it loads counts as
            // changed
            const std::string name = EncodeFileName(path);
            loadedFile_ = TOpenedFile::Of(name);
            loadedOptions_ = LoadOptions;
            picture->LoadFromFile(name, LoadOptions);
            Label->setText(QString(" (%1x%2)").arg(picture->Width()).arg(picture->Height()));
            PreviewBtn->setEnabled(true);
            loaded_ = picture;
            Area->SetPicture(std::move(picture));
            Area->repaint();
            return;
        } catch (const std::exception&) {
            // not a picture we read: shown as no picture, not reported
        }
    }
    Label->setText("Picture:");
    PreviewBtn->setEnabled(false);
    Area->Clear("(None)");
}

TLoadedPicture TPreviewPane::TakePicture()
{
    std::shared_ptr<vardolin::TPicture> picture = std::move(loaded_);
    // a picture whose drawing failed shows a text instead: the window loads it again and
    // reports the failure
    const bool drawn = picture && Area->Picture() == picture && Area->Text().isEmpty();
    Area->Clear("(None)");
    path_.clear();
    TLoadedPicture taken{nullptr, loadedFile_, loadedOptions_};
    if (drawn && picture.use_count() == 1)
        taken.graphic = picture->TakeGraphic();
    return taken;
}

std::unique_ptr<vardolin::TGraphic> TLoadedPicture::Take(const std::string& fileName,
                                                         const vardolin::TLoadOptions& wanted)
{
    std::unique_ptr<vardolin::TGraphic> taken = std::move(graphic);
    if (!taken || fileName != file.path || !(wanted == options) || !file.Unchanged())
        return nullptr;
    return taken;
}

void TPreviewPane::ShowPreview()
{
    TPreviewForm form(Area->Picture(), this);
    form.exec();
}
