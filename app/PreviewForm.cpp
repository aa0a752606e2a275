#include "PreviewForm.h"

#include "PreviewArea.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

TPreviewForm::TPreviewForm(std::shared_ptr<const vardolin::TPicture> picture, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("Preview");
    setModal(true);
    setSizeGripEnabled(true);

    Area = new TPreviewArea(this);
    Area->setFrameShape(QFrame::NoFrame);
    Area->setMinimumSize(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Area);

    // first shown at the picture's own size where the screen allows it (two thirds of it at most),
    // never smaller than a usable window
    QSize size(picture ? picture->Width() : 0, picture ? picture->Height() : 0);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize limit = screen ? screen->availableSize() * 2 / 3 : QSize(640, 480);
    size = size.boundedTo(limit).expandedTo(QSize(200, 150));
    resize(size);

    if (picture)
        Area->SetPicture(std::move(picture));
    else
        Area->Clear(QString());
}
