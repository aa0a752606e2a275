#include "SelectDirDlg.h"

#include <QFileDialog>

// placeholder until the dialog lands
bool SelectDirectory(QString& directory, QWidget* parent)
{
    QString d = QFileDialog::getExistingDirectory(parent, "Select Directory");
    if (d.isEmpty())
        return false;
    directory = d;
    return true;
}
