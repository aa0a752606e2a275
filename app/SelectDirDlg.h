#pragma once
// The directory question: the "Select Directory" dialog, its "Confirm" box, and the creation of
// the answer.

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QWidget;

// "Select Directory": a name field over a directory list, a file list and a list of the drives
// (on Linux the mounted volumes). Browsing shows a directory in all of them and makes it the
// process's current directory, never moving it back; the name field's text, freely editable and
// shown with the system's separator, is the answer.
class TSelectDirDlg : public QDialog {
    Q_OBJECT
public:
    // opens on the process's current directory
    explicit TSelectDirDlg(QWidget* parent = nullptr);

    // Shows `directory` (absolute or against the current directory) and makes it the current
    // directory. False, with nothing changed, when it cannot be entered.
    bool SetDirectory(const QString& directory);
    // the directory shown, a clean absolute path
    QString Directory() const { return directory_; }
    // the name field's text: the answer
    QString DirName() const;

    QLabel* DirLabel = nullptr;
    QLineEdit* DirEdit = nullptr;
    QLabel* DirListLabel = nullptr;
    QListWidget* DirList = nullptr;
    QLabel* FileListLabel = nullptr;
    QListWidget* FileList = nullptr;
    QLabel* DriveListLabel = nullptr;
    QComboBox* DriveList = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

public slots:
    // OK: a name that is not an existing directory is confirmed first; "&No" keeps the dialog open
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OpenRow(QListWidgetItem* item);
    void DriveChosen(int index);
    void FillLists();

    QString directory_;
};

// Opens on the current directory (`directory` is handed in empty; a name of an existing directory
// opens there instead). Browsing moves the current directory. OK with a name that is not an
// existing directory asks "Confirm"; the accepted answer is then created (ForceDirectories, which
// may throw). Returns false on Cancel, `directory` unchanged; true with `directory` the answer
// exactly as typed.
bool SelectDirectory(QString& directory, QWidget* parent);
