#include "OpenPictureDialog.h"

#include <QFileDialog>

// placeholder until the dialog with its preview lands
bool TOpenPictureDialog::Execute(QWidget* parent)
{
    QString f = QFileDialog::getOpenFileName(parent, QString(), FileName);
    if (f.isEmpty())
        return false;
    FileName = f;
    return true;
}
