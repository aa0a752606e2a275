#include "SelectDirDlg.h"

#include "FileName.h"
#include "SavePieces.h"
#include "system/SystemFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QStyledItemDelegate>

namespace {

constexpr int PathRole = Qt::UserRole;       // a directory row's full path
constexpr int LevelRole = Qt::UserRole + 1;  // its depth below "/", for the indentation
constexpr int Indent = 10;                   // pixels a level

// directory rows indented by their depth, so the path reads as a tree
class TIndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(option.rect.left() + Indent * index.data(LevelRole).toInt());
        QStyledItemDelegate::paint(painter, indented, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += Indent * index.data(LevelRole).toInt();
        return size;
    }
};

// Where a clean absolute path's levels start: "/" on Linux; on Windows its drive ("C:/") or its
// network share ("//server/share/").
QString RootOf(const QString& path)
{
#ifdef _WIN32
    if (path.startsWith("//")) {
        const qsizetype server = path.indexOf('/', 2);
        const qsizetype share = server < 0 ? -1 : path.indexOf('/', server + 1);
        return share < 0 ? path + '/' : path.left(share + 1);
    }
    return path.left(2) + '/';
#else
    (void)path;
    return QStringLiteral("/");
#endif
}

// a path as the user reads it, with the system's separator ("C:\Users" on Windows)
QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace

TSelectDirDlg::TSelectDirDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Select Directory");
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    DirLabel = new QLabel("Directory &Name:", this);
    DirEdit = new QLineEdit(this);
    DirEdit->setObjectName("DirEdit");
    DirLabel->setBuddy(DirEdit);

    DirListLabel = new QLabel("&Directories:", this);
    DirList = new QListWidget(this);
    DirList->setObjectName("DirList");
    DirList->setItemDelegate(new TIndentDelegate(DirList));
    DirListLabel->setBuddy(DirList);
    // a double click opens a row; Enter, wherever the focus is, goes to the default button, OK
    // (the lists pass it on, the name field too)
    connect(DirList, &QListWidget::itemDoubleClicked, this, &TSelectDirDlg::OpenRow);

    FileListLabel = new QLabel("&Files: (*.*)", this);
    FileList = new QListWidget(this);
    FileList->setObjectName("FileList");
    QPalette grey = FileList->palette();
    grey.setColor(QPalette::Active, QPalette::Text, grey.color(QPalette::Disabled, QPalette::Text));
    grey.setColor(QPalette::Inactive, QPalette::Text, grey.color(QPalette::Disabled, QPalette::Text));
    FileList->setPalette(grey);
    FileListLabel->setBuddy(FileList);

    DriveListLabel = new QLabel("D&rives:", this);
    DriveList = new QComboBox(this);
    DriveList->setObjectName("DriveList");
    DriveListLabel->setBuddy(DriveList);
    // Windows' drives in the system's order; elsewhere the mounted volumes, "/" first, then as the
    // system lists them. Each entry holds its root as its data.
    QStringList roots;
#ifdef _WIN32
    for (const QFileInfo& drive : QDir::drives())
        roots << drive.absoluteFilePath();
#else
    roots << QDir::rootPath();
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath()))
            roots << volume.rootPath();
    }
#endif
    for (const QString& root : roots)
        DriveList->addItem(Shown(root), root);
    connect(DriveList, &QComboBox::activated, this, &TSelectDirDlg::DriveChosen);

    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    connect(OKButton, &QPushButton::clicked, this, &TSelectDirDlg::accept);
    connect(CancelButton, &QPushButton::clicked, this, &TSelectDirDlg::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(DirLabel, 0, 0, 1, 2);
    grid->addWidget(DirEdit, 1, 0, 1, 2);
    grid->addWidget(DirListLabel, 2, 0);
    grid->addWidget(FileListLabel, 2, 1);
    grid->addWidget(DirList, 3, 0);
    grid->addWidget(FileList, 3, 1);
    grid->addWidget(DriveListLabel, 4, 0);
    grid->addWidget(DriveList, 5, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 5, 1);
    DirList->setFixedSize(200, 180);
    FileList->setFixedSize(200, 180);
    // as wide as the directory list above it, whatever the length of a mount point's path
    DriveList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DriveList->setFixedWidth(200);
    // a fixed border: the dialog keeps the size of its contents
    grid->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(DirEdit, DirList);
    setTabOrder(DirList, FileList);
    setTabOrder(FileList, DriveList);
    setTabOrder(DriveList, OKButton);
    setTabOrder(OKButton, CancelButton);

    // the current directory, or the root when it has gone (getcwd fails for a deleted directory)
    if (!SetDirectory(CurrentDirectory()))
        SetDirectory(QDir::rootPath());
    // the focus starts in the directory list (Qt drops the selection of an unfocused line edit when
    // its window activates, and selects it all again when the keyboard brings the focus there)
    DirList->setFocus();
}

bool TSelectDirDlg::SetDirectory(const QString& directory)
{
    // names as bytes (FileName.h): a directory whose name is not UTF-8 is entered like any other
    const QString path =
        QDir::cleanPath(QDir::isAbsolutePath(directory) ? directory : CurrentDirectory() + "/" + directory);
    if (directory.isEmpty() || !IsDirectory(path) || !SetCurrentDirectory(path))
        return false;
    directory_ = path;
    FillLists();
    DirEdit->setText(Shown(directory_));
    DirEdit->selectAll();
    return true;
}

QString TSelectDirDlg::DirName() const
{
    return DirEdit->text();
}

void TSelectDirDlg::FillLists()
{
    DirList->clear();
    // the root ("/", or the drive) and each directory down to the shown one, then its
    // subdirectories
    auto addRow = [this](const QString& name, const QString& path, int level) {
        auto* item = new QListWidgetItem(name, DirList);
        item->setData(PathRole, path);
        item->setData(LevelRole, level);
        return item;
    };
    const QString root = RootOf(directory_);
    QListWidgetItem* shown = addRow(Shown(root), root, 0);
    const QStringList components = directory_.mid(root.size()).split('/', Qt::SkipEmptyParts);
    QString path = root;
    for (qsizetype i = 0; i < components.size(); ++i) {
        path += (i > 0 ? "/" : "") + components[i];
        shown = addRow(DisplayFileName(components[i]), path, int(i) + 1);
    }
    // without a QDir::Hidden flag the lists leave out dot-files and dot-directories; without
    // QDir::System, sockets, devices, pipes and broken links; the names that Qt passes over (not
    // UTF-8) follow, shown with U+FFFD
    const QDir dir(directory_);
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase | QDir::LocaleAware;
    const std::vector<TUnlistedName> unlisted = UnlistedNames(directory_);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, order))
        addRow(name, dir.filePath(name), int(components.size()) + 1);
    for (const TUnlistedName& name : unlisted)
        if (name.directory)
            addRow(DisplayFileName(name.name), dir.filePath(name.name), int(components.size()) + 1);
    DirList->setCurrentItem(shown);

    FileList->clear();
    FileList->addItems(dir.entryList(QDir::Files, order));
    for (const TUnlistedName& name : unlisted)
        if (name.ordinary)
            FileList->addItem(DisplayFileName(name.name));

#ifdef _WIN32
    // the drive (its letter in either case)
    const int volume = DriveList->findData(root, Qt::UserRole, Qt::MatchFixedString);
#else
    // the volume of the nearest folder on the path whose name Qt can hold
    QString volumePath = directory_;
    while (!QtListsFileName(EncodeFileName(volumePath)))
        volumePath = QDir::cleanPath(volumePath + "/..");
    const int volume = DriveList->findData(QStorageInfo(volumePath).rootPath());
#endif
    if (volume >= 0)
        DriveList->setCurrentIndex(volume);
}

void TSelectDirDlg::OpenRow(QListWidgetItem* item)
{
    if (item && !SetDirectory(item->data(PathRole).toString())) {
        // gone since it was listed, or not ours to enter: the lists are read again
        QApplication::beep();
        if (!SetDirectory(directory_))
            FillLists();
    }
}

void TSelectDirDlg::DriveChosen(int index)
{
    const QString root = DriveList->itemData(index).toString();
#ifdef _WIN32
    // the drive's own current directory, which the system keeps for each drive ("C:" names it),
    // else its root
    const QString directory = DecodeFileName(vardolin::SysFullPath(EncodeFileName(root.left(2))));
#else
    const QString& directory = root;
#endif
    if (!SetDirectory(directory) && !SetDirectory(root)) {
        QApplication::beep();
        FillLists();
    }
}

void TSelectDirDlg::accept()
{
    // a relative name is tested against the current directory, the directory shown last; a file
    // of that name is not a directory
    if (!IsDirectory(DirEdit->text())) {
        QMessageBox box(QMessageBox::Question, "Confirm", "The specified directory does not exist. Create it?",
                        QMessageBox::Yes | QMessageBox::No, this);
        box.button(QMessageBox::Yes)->setText("&Yes");
        box.button(QMessageBox::No)->setText("&No");
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    QDialog::accept();
}

void TSelectDirDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

bool SelectDirectory(QString& directory, QWidget* parent)
{
    TSelectDirDlg dialog(parent);
    if (!directory.isEmpty())
        dialog.SetDirectory(directory);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    directory = dialog.DirName();
    // created after the dialog has closed; an empty name or a level that cannot be made throws,
    // for the window's error report
    vardolin::ForceDirectories(EncodeFileName(directory));
    return true;
}
