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
    Area->Clear("(None)");
}

void TPreviewPane::SelectionChanged(const QString& path)
{
    if (path == path_)
        return;
    path_ = path;

    qint64 size = 0;
    if (IsOrdinaryFile(path, &size)) {
        // a large file: the busy cursor while it loads and is first drawn
        std::optional<TBusyCursor> busy;
        if (size >= LargePictureFile)
            busy.emplace();
        auto picture = std::make_shared<vardolin::TPicture>();
        try {
            // a fresh picture, loaded exactly as the window loads its source picture
            picture->LoadFromFile(EncodeFileName(path), LoadOptions);
            Label->setText(QString(" (%1x%2)").arg(picture->Width()).arg(picture->Height()));
            PreviewBtn->setEnabled(true);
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

void TPreviewPane::ShowPreview()
{
    TPreviewForm form(Area->Picture(), this);
    form.exec();
}
