// The directory question, driven as a user drives it: keys and mouse clicks in the "Select
// Directory" dialog and its "Confirm" box, the current directory and the created directories
// checked afterwards.

#include "ModalDriver.h"
#include "FileName.h"
#include "SelectDirDlg.h"

#include "system/Errors.h"
#include "SystemText.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QStringList Rows(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

// where the levels of an absolute path start: "/", on Windows its drive ("C:/")
QString RootOf(const QString& path)
{
#ifdef _WIN32
    return path.left(3);
#else
    (void)path;
    return "/";
#endif
}

// a path as the dialog shows it: with "\" on Windows
QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

// the root ("/", "C:\") and one row for each directory down to `path`
QStringList PathRows(const QString& path)
{
    const QString root = RootOf(path);
    return QStringList{Shown(root)} + path.mid(root.size()).split('/', Qt::SkipEmptyParts);
}

#ifdef _WIN32
QStringList Items(const QComboBox* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}
#endif

// picks `text` in the drive list as a user does, by a click into its open list
void ChooseDrive(QComboBox* drives, const QString& text)
{
    const int index = drives->findText(text);
    QVERIFY2(index >= 0, qPrintable("no drive " + text));
    drives->showPopup();
    QAbstractItemView* view = drives->view();
    QTRY_VERIFY(view->isVisible());
    const QModelIndex row = view->model()->index(index, 0);
    view->scrollTo(row);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(row).center());
}

QListWidgetItem* Row(const QListWidget* list, const QString& text)
{
    const auto found = list->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.last();
}

void DoubleClickRow(QListWidget* list, const QString& text)
{
    QListWidgetItem* item = Row(list, text);
    QVERIFY2(item, qPrintable("no row " + text));
    const QPoint at = list->visualItemRect(item).center();
    // a double click is a press and release, then a second press that arrives as the double click
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// replaces the name field's text the way a user does: its mnemonic selects it all, then typing
void TypeName(TSelectDirDlg* dialog, const QString& text)
{
    QTest::keyClick(dialog, Qt::Key_N, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog->DirEdit);
    if (text.isEmpty())
        QTest::keyClick(dialog->DirEdit, Qt::Key_Delete);
    else
        QTest::keyClicks(dialog->DirEdit, text);
    QCOMPARE(dialog->DirEdit->text(), text);
}

struct TQuestion {
    bool returned = false;
    QString directory;
    QString error;  // the message of what SelectDirectory threw
};

// SelectDirectory with `user` acting inside the dialog
TQuestion Ask(std::function<void(TSelectDirDlg*)> user)
{
    const auto answer = OnModal([user](QWidget* w) {
        auto* dialog = qobject_cast<TSelectDirDlg*>(w);
        QVERIFY2(dialog, "the modal window is not the directory question");
        QVERIFY(WaitUntilActive(dialog));
        user(dialog);
    });
    TQuestion result;
    try {
        result.returned = SelectDirectory(result.directory, nullptr);
    } catch (const vardolin::Exception& e) {
        result.error = QString::fromStdString(e.Message());
    }
    return result;
}

// presses `answer` (a key, or a click when it is a button of the box) in the "Confirm" box that
// `dialog` opens, after checking what the box shows; `seen` tells that it came
std::unique_ptr<TModalAnswer> AnswerConfirm(TSelectDirDlg* dialog, const std::function<void(QMessageBox*)>& answer,
                                            bool* seen)
{
    return OnModal([answer, seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY2(box, "the modal window is not a message box");
        *seen = true;
        QCOMPARE(box->windowTitle(), QString("Confirm"));
        QCOMPARE(box->text(), QString("The specified directory does not exist. Create it?"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->button(QMessageBox::Yes)->text(), QString("&Yes"));
        QCOMPARE(box->button(QMessageBox::No)->text(), QString("&No"));
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
        QCOMPARE(box->escapeButton(), static_cast<QAbstractButton*>(box->button(QMessageBox::No)));
        answer(box);
    }, dialog);
}

void PressEnter(QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }
void PressEscape(QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }
void ClickYes(QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton); }
void ClickNo(QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton); }

}  // namespace

class SelectDirDlgTest : public QObject {
    Q_OBJECT

private:
    QString home_;  // the current directory before each test, put back after it
    std::unique_ptr<QTemporaryDir> temp_;
    QString tree_;  // the temporary tree, where each test starts

    QString At(const QString& name) const { return tree_ + "/" + name; }

private slots:
    void init()
    {
        home_ = QDir::currentPath();
        temp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(temp_->isValid());
        // getcwd gives the real path, so the tree is named by its real path too; one level below
        // the temporary directory, so that going up lists nothing that others create meanwhile
        QVERIFY(QDir(temp_->path()).mkdir("start"));
        tree_ = QDir(temp_->path() + "/start").canonicalPath();
        for (const char* dir : {"beta", "Alpha", "gamma dir", ".hidden", "beta/inner"})
            QVERIFY(QDir(tree_).mkpath(dir));
        for (const char* file : {"b.txt", "A.txt", ".secret", "beta/in.txt"}) {
            QFile f(At(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
#ifdef _WIN32
        // hidden there by an attribute, not by the leading dot
        for (const char* name : {".hidden", ".secret"})
            QVERIFY(SetFileAttributesW(reinterpret_cast<const wchar_t*>(Shown(At(name)).utf16()), FILE_ATTRIBUTE_HIDDEN));
#endif
        QVERIFY(QDir::setCurrent(tree_));
    }

    void cleanup()
    {
        QDir::setCurrent(home_);
        temp_.reset();
    }

    void opensOnTheCurrentDirectory()
    {
        bool seen = false;
        const TQuestion q = Ask([&](TSelectDirDlg* d) {
            seen = true;
            QCOMPARE(d->windowTitle(), QString("Select Directory"));
            QCOMPARE(d->DirLabel->text(), QString("Directory &Name:"));
            QCOMPARE(d->DirListLabel->text(), QString("&Directories:"));
            QCOMPARE(d->FileListLabel->text(), QString("&Files: (*.*)"));
            QCOMPARE(d->DriveListLabel->text(), QString("D&rives:"));
            QCOMPARE(QApplication::focusWidget(), d->DirList);
            QCOMPARE(d->DirEdit->text(), Shown(tree_));
            // the path down to the tree, then its subdirectories sorted, hidden ones left out
            QCOMPARE(Rows(d->DirList), PathRows(tree_) + QStringList({"Alpha", "beta", "gamma dir"}));
            QCOMPARE(d->DirList->currentItem()->text(), QDir(tree_).dirName());
            QCOMPARE(Rows(d->FileList), (QStringList{"A.txt", "b.txt"}));
#ifdef _WIN32
            // the system's drives, the tree's own chosen
            QStringList drives;
            for (const QFileInfo& drive : QDir::drives())
                drives << Shown(drive.absoluteFilePath());
            QCOMPARE(Items(d->DriveList), drives);
            QCOMPARE(d->DriveList->currentText(), Shown(RootOf(tree_)));
#else
            QCOMPARE(d->DriveList->itemText(0), QString("/"));
#endif
            QVERIFY(d->OKButton->isDefault());
            // a fixed border, centred on the screen
            QCOMPARE(d->minimumSize(), d->maximumSize());
            const QPoint offset = d->frameGeometry().center() - d->screen()->availableGeometry().center();
            QVERIFY2(offset.manhattanLength() <= 1, qPrintable(QString("%1, %2").arg(offset.x()).arg(offset.y())));
            // the name field comes before the list: reached by keys, its text is all selected
            QTest::keyClick(d->DirList, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), d->DirEdit);
            QCOMPARE(d->DirEdit->selectedText(), Shown(tree_));
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QVERIFY(seen);
        QVERIFY(!q.returned);
        QCOMPARE(q.directory, QString());
        QCOMPARE(QDir::currentPath(), tree_);
    }

    // browsing with either list shows the directory everywhere and moves the current directory
    void browsing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shown");  // relative to the tree, "/" for the root of its drive
        QTest::newRow("double click on a subdirectory") << "dclick beta" << "beta";
        QTest::newRow("double click on a name with a blank") << "dclick gamma dir" << "gamma dir";
        QTest::newRow("double click on a path row goes up") << "dclick parent" << "..";
        QTest::newRow("two levels down") << "dclick beta, dclick inner" << "beta/inner";
        QTest::newRow("double click on the root row") << "dclick root" << "/";
#ifdef _WIN32
        // each drive keeps the directory that was shown last on it
        QTest::newRow("drive list: the tree's own drive, its current directory") << "drive own" << ".";
        QTest::newRow("drive list: another drive, then back to the tree's") << "dclick beta, drive other, drive own"
                                                                              << "beta";
#else
        QTest::newRow("drive list: the root volume") << "drive /" << "/";
#endif
    }

    void browsing()
    {
        QFETCH(QString, how);
        QFETCH(QString, shown);
        const QString expected = shown == "/" ? RootOf(tree_) : QDir::cleanPath(At(shown));
        // a drive other than the tree's that can be entered
        QString other;
        for (const QFileInfo& drive : QDir::drives())
            if (other.isEmpty() && drive.absoluteFilePath() != RootOf(tree_) && QDir(drive.absoluteFilePath()).isReadable())
                other = drive.absoluteFilePath();
        if (how.contains("drive other") && other.isEmpty())
            QSKIP("the system has no other drive");
        QStringList files, rows;
        const TQuestion q = Ask([&](TSelectDirDlg* d) {
            for (const QString& step : how.split(", ")) {
                if (step == "dclick parent") {
                    DoubleClickRow(d->DirList, tree_.section('/', -2, -2));
                } else if (step == "dclick root") {
                    DoubleClickRow(d->DirList, Shown(RootOf(tree_)));
                } else if (step.startsWith("dclick ")) {
                    DoubleClickRow(d->DirList, step.mid(7));
                } else if (step == "drive /") {
                    ChooseDrive(d->DriveList, "/");
                } else if (step == "drive own") {
                    ChooseDrive(d->DriveList, Shown(RootOf(tree_)));
                } else if (step == "drive other") {
                    // it shows a directory of that drive, its current one there
                    ChooseDrive(d->DriveList, Shown(other));
                    QVERIFY2(QDir::currentPath().startsWith(other, Qt::CaseInsensitive), qPrintable(QDir::currentPath()));
                    QCOMPARE(d->DirEdit->text(), Shown(QDir::currentPath()));
                    QCOMPARE(d->DriveList->currentText(), Shown(other));
                }
            }
            QCOMPARE(d->DirEdit->text(), Shown(expected));
            QCOMPARE(d->DirEdit->selectedText(), Shown(expected));
            QCOMPARE(QDir::currentPath(), expected);
            rows = Rows(d->DirList);
            files = Rows(d->FileList);
            QTest::mouseClick(d->CancelButton, Qt::LeftButton);
        });
        QVERIFY(!q.returned);
        // Cancel does not move the current directory back
        QCOMPARE(QDir::currentPath(), expected);
        QDir dir(expected);
        const QStringList subdirs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
        QCOMPARE(rows, PathRows(expected) + subdirs);
        QCOMPARE(files, dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware));
    }

    // Enter presses OK wherever the focus is: the answer is the name field's text, the directory
    // shown; a row that the keys moved to is not opened
    void enterPressesOK_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("the directory list, as the dialog opens") << "";
        QTest::newRow("the directory list, on a subdirectory's row") << "down";
        QTest::newRow("the file list") << "tab";
        QTest::newRow("the drive list") << "tab, tab";
        QTest::newRow("the name field") << "backtab";
    }

    void enterPressesOK()
    {
        QFETCH(QString, focus);
        bool onAButton = true;
        const TQuestion q = Ask([&](TSelectDirDlg*) {
            for (const QString& key : focus.split(", ", Qt::SkipEmptyParts)) {
                QWidget* at = QApplication::focusWidget();
                if (key == "down")
                    QTest::keyClick(at, Qt::Key_Down);
                else if (key == "tab")
                    QTest::keyClick(at, Qt::Key_Tab);
                else
                    QTest::keyClick(at, Qt::Key_Backtab, Qt::ShiftModifier);
            }
            QWidget* focused = QApplication::focusWidget();
            onAButton = qobject_cast<QPushButton*>(focused) != nullptr;
            QTest::keyClick(focused, Qt::Key_Return);
        });
        QVERIFY(q.returned);
        QCOMPARE(q.error, QString());
        QCOMPARE(q.directory, Shown(tree_));
        QCOMPARE(QDir::currentPath(), tree_);
        QVERIFY(!onAButton);
    }

    // a directory whose name is not UTF-8 (CP1251 "Дир") is listed, entered, its files listed, and
    // answered with its bytes unchanged
    void nameThatIsNotUtf8()
    {
#ifdef _WIN32
        QSKIP("names as bytes that are not UTF-8: POSIX only (Windows names are UTF-16)");
#else
        const std::string dirBytes = EncodeFileName(tree_) + "/\xc4\xe8\xf0";
        const std::string fileBytes = dirBytes + "/\xd4.txt";
        QCOMPARE(::mkdir(dirBytes.c_str(), 0755), 0);
        const int fd = ::open(fileBytes.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        const QString shown = DisplayFileName(DecodeFileName("\xc4\xe8\xf0"));
        QString cwd;
        const TQuestion q = Ask([&](TSelectDirDlg* d) {
            QCOMPARE(Rows(d->DirList), PathRows(tree_) + QStringList({"Alpha", "beta", "gamma dir", shown}));
            DoubleClickRow(d->DirList, shown);
            QCOMPARE(d->DirEdit->text(), DecodeFileName(dirBytes));
            QCOMPARE(Rows(d->FileList), QStringList{DisplayFileName(DecodeFileName("\xd4.txt"))});
            QCOMPARE(Rows(d->DirList).last(), shown);
            cwd = CurrentDirectory();
            QTest::keyClick(d->DirList, Qt::Key_Return);
        });
        QVERIFY(q.returned);
        QCOMPARE(EncodeFileName(q.directory), dirBytes);
        QCOMPARE(EncodeFileName(cwd), dirBytes);
        // Qt cannot remove what it cannot list
        QCOMPARE(::chdir(EncodeFileName(tree_).c_str()), 0);
        QCOMPARE(::unlink(fileBytes.c_str()), 0);
        QCOMPARE(::rmdir(dirBytes.c_str()), 0);
#endif
    }

    // a directory removed since it was listed is not entered: the lists are read again without it
    void aRowThatHasGone()
    {
        const TQuestion q = Ask([&](TSelectDirDlg* d) {
            QVERIFY(QDir(At("gamma dir")).removeRecursively());
            DoubleClickRow(d->DirList, "gamma dir");
            QCOMPARE(QDir::currentPath(), tree_);
            QCOMPARE(d->DirEdit->text(), Shown(tree_));
            QCOMPARE(Rows(d->DirList), PathRows(tree_) + QStringList({"Alpha", "beta"}));
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QVERIFY(!q.returned);
    }

    // a current directory that has been removed cannot be shown: the question opens on "/"
    void theCurrentDirectoryHasGone()
    {
#ifdef _WIN32
        QSKIP("Windows keeps the process's current directory open: it cannot be removed");
#endif
        QVERIFY(QDir::setCurrent(At("beta/inner")));
        QVERIFY(QDir(At("beta/inner")).removeRecursively());
        const TQuestion q = Ask([&](TSelectDirDlg* d) {
            QCOMPARE(d->DirEdit->text(), QString("/"));
            QCOMPARE(d->DirList->item(0)->text(), QString("/"));
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QVERIFY(!q.returned);
        QCOMPARE(QDir::currentPath(), QString("/"));
    }

    void typingMovesNothing()
    {
        const TQuestion q = Ask([&](TSelectDirDlg* d) {
            const QStringList rows = Rows(d->DirList), files = Rows(d->FileList);
            TypeName(d, "beta");
            QCOMPARE(QDir::currentPath(), tree_);
            QCOMPARE(Rows(d->DirList), rows);
            QCOMPARE(Rows(d->FileList), files);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QVERIFY(!q.returned);
        QCOMPARE(QDir::currentPath(), tree_);
    }

    // OK with a typed name: the answer as typed, created after a "&Yes"
    void answers_data()
    {
        QTest::addColumn<QString>("typed");     // "@" stands for the tree's root
        QTest::addColumn<bool>("confirm");      // the "Confirm" box comes
        QTest::addColumn<QString>("answer");    // "enter", "yes" (a click) on the box
        QTest::addColumn<QString>("created");   // relative to the tree: must be a directory afterwards
        QTest::newRow("existing, relative: no question") << "Alpha" << false << "" << "Alpha";
        QTest::newRow("existing, absolute: no question") << "@/beta/inner" << false << "" << "beta/inner";
        QTest::newRow("existing, trailing slash") << "beta/" << false << "" << "beta";
        QTest::newRow("hidden but existing") << ".hidden" << false << "" << ".hidden";
        QTest::newRow("new nested, relative, Enter on the box") << "new/deeper/leaf" << true << "enter" << "new/deeper/leaf";
        QTest::newRow("new nested, absolute, click on Yes") << "@/x/y/z" << true << "yes" << "x/y/z";
        QTest::newRow("new inside an existing one") << "beta/fresh" << true << "enter" << "beta/fresh";
        QTest::newRow("new, two characters") << "ab" << true << "yes" << "ab";
        QTest::newRow("new, one character, and one below it") << "o/p" << true << "enter" << "o/p";
        // a run of separators counts as one, as in every file manager
        QTest::newRow("new, doubled separators") << "@//dd//ee//" << true << "yes" << "dd/ee";
    }

    void answers()
    {
        QFETCH(QString, typed);
        QFETCH(bool, confirm);
        QFETCH(QString, answer);
        QFETCH(QString, created);
        typed.replace("@", tree_);
        bool seen = false;
        const TQuestion q = Ask([&](TSelectDirDlg* d) {
            TypeName(d, typed);
            const auto confirmed =
                confirm ? AnswerConfirm(d, answer == "enter" ? PressEnter : ClickYes, &seen) : nullptr;
            QTest::keyClick(d->DirEdit, Qt::Key_Return);
        });
        QCOMPARE(seen, confirm);
        QCOMPARE(q.error, QString());
        QVERIFY(q.returned);
        QCOMPARE(q.directory, typed);
        QVERIFY(QFileInfo(At(created)).isDir());
        QCOMPARE(QDir::currentPath(), tree_);
    }

    // "&No" goes back to the question with the text kept; a later OK asks again
    void noKeepsTheQuestionOpen_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("a new name") << "not yet";
        QTest::newRow("the name of a file") << "A.txt";
    }

    void noKeepsTheQuestionOpen()
    {
        QFETCH(QString, typed);
        int asked = 0;
        const TQuestion q = Ask([&](TSelectDirDlg* d) {
            TypeName(d, typed);
            bool seen = false;
            const auto escaped = AnswerConfirm(d, PressEscape, &seen);
            QTest::mouseClick(d->OKButton, Qt::LeftButton);
            asked += seen;
            QVERIFY(d->isVisible());
            QCOMPARE(d->DirEdit->text(), typed);
            seen = false;
            const auto refused = AnswerConfirm(d, ClickNo, &seen);
            QTest::keyClick(d->DirEdit, Qt::Key_Return);
            asked += seen;
            QVERIFY(d->isVisible());
            QTest::mouseClick(d->CancelButton, Qt::LeftButton);
        });
        QCOMPARE(asked, 2);
        QVERIFY(!q.returned);
        QCOMPARE(q.directory, QString());
        QVERIFY(!QFileInfo(At(typed)).isDir());
    }

    void cancelCreatesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
    }

    void cancelCreatesNothing()
    {
        QFETCH(QString, how);
        const TQuestion q = Ask([&](TSelectDirDlg* d) {
            TypeName(d, "never/made");
            if (how == "cancel")
                QTest::mouseClick(d->CancelButton, Qt::LeftButton);
            else if (how == "escape")
                QTest::keyClick(d->DirEdit, Qt::Key_Escape);
            else
                d->close();
        });
        QVERIFY(!q.returned);
        QCOMPARE(q.directory, QString());
        QVERIFY(!QFileInfo::exists(At("never")));
    }

    // the answer is accepted, then its creation throws for the window's error report
    void creationFails_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");  // how the message begins; "@" stands for the tree
        QTest::newRow("empty name") << "" << "Unable to create directory";
        QTest::newRow("a file in the way") << "A.txt/sub" << "Cannot create directory \"@/A.txt";
    }

    void creationFails()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        message = QString::fromStdString(testkit::Sys(message.replace("@", tree_).toStdString()));
        bool seen = false;
        const TQuestion q = Ask([&](TSelectDirDlg* d) {
            TypeName(d, typed);
            const auto confirm = AnswerConfirm(d, PressEnter, &seen);
            QTest::keyClick(d->DirEdit, Qt::Key_Return);
        });
        QVERIFY(seen);
        QVERIFY2(q.error.startsWith(message), qPrintable(q.error));
        QVERIFY(QFileInfo(At("A.txt")).isFile());
    }
};

QTEST_MAIN(SelectDirDlgTest)
#include "SelectDirDlgTest.moc"
