// The open-picture dialog: its filter, the values it carries from one opening to the next, and its
// preview pane, driven with keys and clicks inside the real (Qt) file dialog.

#include "FileName.h"
#include "ModalDriver.h"
#include "OpenPictureDialog.h"
#include "PreviewArea.h"
#include "PreviewForm.h"
#include "PreviewPane.h"
#include "system/Errors.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString PictureFilter =
    "Все файлы|*.jpg;*.jpeg;*.bmp;*.png|JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|"
    "Bitmaps (*.bmp)|*.bmp|PNG Image File (*.png)|*.png";

// the parts of the open dialog that a user works with
struct TDialog {
    QFileDialog* dialog = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* types = nullptr;
    QAbstractItemView* list = nullptr;  // the file view shown: the list or the detail view
    TPreviewPane* pane = nullptr;
};

QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// the names that the dialog's list shows for its current folder, once it has read it
QStringList Listed(const TDialog& d)
{
    QAbstractItemModel* model = d.list->model();
    QStringList names;
    for (int i = 0; i < model->rowCount(d.list->rootIndex()); ++i)
        names << model->index(i, 0, d.list->rootIndex()).data().toString();
    names.sort(Qt::CaseInsensitive);
    return names;
}

// Execute with `user` acting inside the dialog; `ran` says whether the dialog came
bool Execute(TOpenPictureDialog& open, const std::function<void(TDialog&)>& user, bool* ran = nullptr)
{
    const auto answer = OnModal([user, ran](QWidget* w) {
        TDialog d;
        d.dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY2(d.dialog, "the modal window is not the file dialog");
        QVERIFY(WaitUntilActive(d.dialog));
        d.name = d.dialog->findChild<QLineEdit*>("fileNameEdit");
        d.types = d.dialog->findChild<QComboBox*>("fileTypeCombo");
        d.list = d.dialog->findChild<QAbstractItemView*>("listView");
        if (auto* details = d.dialog->findChild<QAbstractItemView*>("treeView"); details && details->isVisible())
            d.list = details;
        d.pane = d.dialog->findChild<TPreviewPane*>();
        QVERIFY(d.name && d.types && d.list && d.pane);
        if (ran)
            *ran = true;
        user(d);
    });
    return open.Execute(nullptr);
}

void TypeAndConfirm(TDialog& d, const QString& text)
{
    d.name->setFocus();
    d.name->selectAll();
    QTest::keyClicks(d.name, text);
    QTest::keyClick(d.name, Qt::Key_Return);
}

void ClickFile(TDialog& d, const QString& name)
{
    QTRY_VERIFY(Listed(d).contains(name));
    QAbstractItemModel* model = d.list->model();
    const QModelIndexList found =
        model->match(model->index(0, 0, d.list->rootIndex()), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    d.list->scrollTo(found.first());
    QTest::mouseClick(d.list->viewport(), Qt::LeftButton, Qt::NoModifier, d.list->visualRect(found.first()).center());
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// a JPEG whose header reads but whose data cannot be decoded: its quantization tables taken out
QByteArray WithoutQuantTables(const QByteArray& jpeg)
{
    QByteArray out = jpeg.left(2);  // FF D8
    int at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) != 0xDA) {
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (uchar(jpeg[at + 1]) != 0xDB)
            out += jpeg.mid(at, 2 + length);
        at += 2 + length;
    }
    return out + jpeg.mid(at);
}

}  // namespace

class OpenPictureDialogTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir temp_;
    QString dir_;
    QString At(const QString& name) const { return dir_ + "/" + name; }

private slots:
    void initTestCase()
    {
        // Qt's file dialog keeps its own state (view mode, last folder) in the user's settings:
        // the tests neither read the user's nor leave theirs there
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(temp_.isValid());
        dir_ = QDir(temp_.path()).canonicalPath();
        QImage picture(7, 5, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(At("pic.bmp"), "BMP"));
        QImage wide(40, 10, QImage::Format_RGB32);
        wide.fill(Qt::blue);
        QVERIFY(wide.save(At("wide.bmp"), "BMP"));
        QVERIFY(wide.save(At("PHOTO.JPG"), "JPEG"));
        QVERIFY(wide.save(At("Photo.Jpeg"), "JPEG"));
        QVERIFY(wide.save(At("a.PNG"), "PNG"));
        QFile jpeg(At("PHOTO.JPG"));
        QVERIFY(jpeg.open(QIODevice::ReadOnly));
        WriteFile(At("undecodable.jpg"), WithoutQuantTables(jpeg.readAll()));
        WriteFile(At("text.bmp"), "not a bitmap");
        WriteFile(At("notes.txt"), "text");
        QVERIFY(QDir(dir_).mkdir("sub"));
        // reached by typed patterns only
        for (const char* name : {"icon.ico", "BIG.ICO", "draw.wmf", "sub/inner.emf", "sub/other.ico"})
            WriteFile(At(name), "x");

        // names from an old disk: CP1251 bytes, which are not UTF-8 (POSIX only: Windows names are
        // UTF-16)
        QVERIFY(QDir(dir_).mkdir("old"));
        QVERIFY(QFile::copy(At("pic.bmp"), At("old/plain.bmp")));
#ifndef _WIN32
        QFile bmp(At("pic.bmp"));
        QVERIFY(bmp.open(QIODevice::ReadOnly));
        const QByteArray picture7x5 = bmp.readAll();
        for (const std::string name : {"\xc0\xe1\xe2.bmp", "\xc0\xe1\xe2.txt"}) {
            const std::string path = EncodeFileName(At("old")) + "/" + name;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, picture7x5.constData(), size_t(picture7x5.size())), ssize_t(picture7x5.size()));
            ::close(fd);
        }
#endif
    }

    void cleanupTestCase()
    {
#ifndef _WIN32
        // Qt cannot remove what it cannot list
        for (const char* name : {"\xc0\xe1\xe2.bmp", "\xc0\xe1\xe2.txt"})
            ::unlink((EncodeFileName(At("old")) + "/" + name).c_str());
#endif
    }

    // a typed name is taken as the full path; FileName and FilterIndex go into the next opening,
    // and a cancelled opening changes neither
    void carriesItsValuesOver()
    {
        TOpenPictureDialog open;
        open.Filter = PictureFilter;
        bool ran = false;
        QVERIFY(Execute(open, [&](TDialog& d) {
            QCOMPARE(d.dialog->windowTitle(), QString("Open"));
            QCOMPARE(Items(d.types), (QStringList{"Все файлы", "JPEG Image File (*.jpg)", "JPEG Image File (*.jpeg)",
                                                  "Bitmaps (*.bmp)", "PNG Image File (*.png)"}));
            QCOMPARE(d.types->currentIndex(), 0);
            QCOMPARE(d.name->text(), QString());
            TypeAndConfirm(d, At("pic.bmp"));
        }, &ran));
        QVERIFY(ran);
        QCOMPARE(open.FileName, At("pic.bmp"));
        QCOMPARE(open.FilterIndex, 1);

        // the last name and folder shown; the fourth filter chosen with the keys; a name in a
        // folder that does not exist is accepted as typed, relative to the folder shown
        QVERIFY(Execute(open, [&](TDialog& d) {
            QCOMPARE(d.name->text(), QString("pic.bmp"));
            QCOMPARE(QDir(d.dialog->directory()).canonicalPath(), dir_);
            d.types->setFocus();
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(d.types, Qt::Key_Down);
            QCOMPARE(d.types->currentText(), QString("Bitmaps (*.bmp)"));
            TypeAndConfirm(d, "missing/none.png");
        }));
        QCOMPARE(open.FileName, At("missing/none.png"));
        QCOMPARE(open.FilterIndex, 4);

        ran = false;
        QVERIFY(!Execute(open, [&](TDialog& d) {
            QCOMPARE(d.types->currentIndex(), 3);
            QCOMPARE(QDir(d.dialog->directory()).absoluteFilePath(d.name->text()), At("missing/none.png"));
            d.types->setFocus();
            QTest::keyClick(d.types, Qt::Key_Up);
            TypeAndConfirm(d, "");  // an empty name confirms nothing
            QTest::keyClick(d.dialog, Qt::Key_Escape);
        }, &ran));
        QVERIFY(ran);
        QCOMPARE(open.FileName, At("missing/none.png"));
        QCOMPARE(open.FilterIndex, 4);
    }

    // the picture that the pane loaded for the confirmed name is the one handed over, once, while
    // the file is unchanged and the options are the same; anything else is loaded afresh
    void previewHandedOver_data()
    {
        QTest::addColumn<QString>("source");  // copied to a file of the row's own
        QTest::addColumn<QString>("change");  // "", "time", "size": what happens to it after OK
        QTest::addColumn<bool>("otherOptions");
        QTest::addColumn<bool>("otherName");  // another name asked for than the one confirmed
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("JPEG") << "PHOTO.JPG" << "" << false << false << true;
        QTest::newRow("BMP") << "pic.bmp" << "" << false << false << true;
        QTest::newRow("modified since") << "PHOTO.JPG" << "time" << false << false << false;
        QTest::newRow("grown since") << "pic.bmp" << "size" << false << false << false;
        QTest::newRow("other options") << "PHOTO.JPG" << "" << true << false << false;
        QTest::newRow("other name") << "PHOTO.JPG" << "" << false << true << false;
        QTest::newRow("drawing failed") << "undecodable.jpg" << "" << false << false << false;
    }

    void previewHandedOver()
    {
        QFETCH(QString, source);
        QFETCH(QString, change);
        QFETCH(bool, otherOptions);
        QFETCH(bool, otherName);
        QFETCH(bool, handedOver);
        // a folder of its own: the other tests list the main one
        QTemporaryDir own;
        QVERIFY(own.isValid());
        const QString name = QDir(own.path()).canonicalPath() + "/picture." + QFileInfo(source).suffix();
        QVERIFY(QFile::copy(At(source), name));
        TOpenPictureDialog open;
        open.Filter = PictureFilter;
        open.FileName = QFileInfo(name).path() + "/absent.name";  // opens on the folder, nothing selected
        open.LoadOptions = vardolin::TLoadOptions::ForDisplay(32);
        const vardolin::TGraphic* shown = nullptr;
        QVERIFY(Execute(open, [&](TDialog& d) {
            d.name->setFocus();
            d.name->selectAll();
            QTest::keyClicks(d.name, QFileInfo(name).fileName());
            QTRY_VERIFY(d.pane->Area->Picture() || d.pane->Area->Text() == "Invalid image");
            if (d.pane->Area->Picture())
                shown = d.pane->Area->Picture()->Graphic();
            QTest::keyClick(d.name, Qt::Key_Return);
        }));
        QCOMPARE(open.FileName, name);
        if (change == "time") {
            QFile file(name);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QFileInfo(name).lastModified().addSecs(-60), QFileDevice::FileModificationTime));
        } else if (change == "size") {
            QFile file(name);
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write("\0", 1), qint64(1));
        }
        vardolin::TLoadOptions options = open.LoadOptions;
        if (otherOptions)
            options.Display.Depth = 8;
        const std::unique_ptr<vardolin::TGraphic> taken = open.TakePreview(otherName ? At(source) : name, options);
        QCOMPARE(taken != nullptr, handedOver);
        if (handedOver) {
            // the pane's own graphic, decoded already: no second load
            QCOMPARE(taken.get(), shown);
            QCOMPARE(taken->Width(), 40 * (source == "PHOTO.JPG") + 7 * (source == "pic.bmp"));
        }
        // once only, whatever happened
        QVERIFY(!open.TakePreview(name, open.LoadOptions));
    }

    // each filter lists its files whatever the case of their extensions, and every folder
    void listing_data()
    {
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("Все файлы") << 1 << QStringList{"a.PNG", "old", "PHOTO.JPG", "Photo.Jpeg", "pic.bmp", "sub", "text.bmp", "undecodable.jpg", "wide.bmp"};
        QTest::newRow("*.jpg") << 2 << QStringList{"old", "PHOTO.JPG", "sub", "undecodable.jpg"};
        QTest::newRow("*.jpeg") << 3 << QStringList{"old", "Photo.Jpeg", "sub"};
        QTest::newRow("*.bmp") << 4 << QStringList{"old", "pic.bmp", "sub", "text.bmp", "wide.bmp"};
        QTest::newRow("*.png") << 5 << QStringList{"a.PNG", "old", "sub"};
    }

    void listing()
    {
        QFETCH(int, filterIndex);
        QFETCH(QStringList, listed);
        listed.sort(Qt::CaseInsensitive);
        TOpenPictureDialog open;
        open.Filter = PictureFilter;
        open.FilterIndex = filterIndex;
        // a name that selects nothing (the dialog lists a selected file under any filter)
        open.FileName = At("absent.name");
        QVERIFY(!Execute(open, [&](TDialog& d) {
            QTRY_COMPARE(Listed(d), listed);
            QTest::keyClick(d.dialog, Qt::Key_Escape);
        }));
    }

    // a typed pattern lists what it matches (ignoring case), several separated by ";", in a typed
    // folder too; the dialog stays open, a file type chosen again lists its own files, and a file
    // clicked in the list is then opened
    void typedPatterns()
    {
        TOpenPictureDialog open;
        open.Filter = PictureFilter;
        open.FileName = At("absent.name");
        QVERIFY(Execute(open, [&](TDialog& d) {
            TypeAndConfirm(d, "*.ico");
            QTRY_COMPARE(Listed(d), (QStringList{"BIG.ICO", "icon.ico", "old", "sub"}));
            QVERIFY(d.dialog->isVisible());
            QCOMPARE(d.name->text(), QString("*.ico"));

            TypeAndConfirm(d, "*.ico;*.wmf");
            QTRY_COMPARE(Listed(d), (QStringList{"BIG.ICO", "draw.wmf", "icon.ico", "old", "sub"}));

            TypeAndConfirm(d, At("sub") + "/*.EMF; *.ico");
            QTRY_COMPARE(QDir(d.dialog->directory()).canonicalPath(), At("sub"));
            QTRY_COMPARE(Listed(d), (QStringList{"inner.emf", "other.ico"}));
            QCOMPARE(d.name->text(), QString("*.EMF; *.ico"));

            TypeAndConfirm(d, "../*.wmf");
            QTRY_COMPARE(QDir(d.dialog->directory()).canonicalPath(), dir_);
            QTRY_COMPARE(Listed(d), (QStringList{"draw.wmf", "old", "sub"}));

            // the file type again: its own patterns
            d.types->setFocus();
            QTest::keyClick(d.types, Qt::Key_Down);
            QTest::keyClick(d.types, Qt::Key_Up);
            QTRY_COMPARE(Listed(d), (QStringList{"a.PNG", "old", "Photo.Jpeg", "PHOTO.JPG", "pic.bmp", "sub", "text.bmp",
                                                 "undecodable.jpg", "wide.bmp"}));

            TypeAndConfirm(d, "*.ico");
            ClickFile(d, "icon.ico");
            QTRY_COMPARE(d.name->text(), QString("icon.ico"));
            QTest::keyClick(d.name, Qt::Key_Return);
        }));
        QCOMPARE(open.FileName, At("icon.ico"));
        QCOMPARE(open.FilterIndex, 1);

        // "?" is a pattern too: one character
        QVERIFY(!Execute(open, [&](TDialog& d) {
            TypeAndConfirm(d, "pic.?mp");
            QTRY_COMPARE(Listed(d), (QStringList{"old", "pic.bmp", "sub"}));
            QVERIFY(d.dialog->isVisible());
            QTest::keyClick(d.dialog, Qt::Key_Escape);
        }));

#ifndef _WIN32
        // a name holding "*" that is a file's is that file, opened (Windows allows no such name)
        WriteFile(At("sub/star*.bmp"), "x");
        QVERIFY(Execute(open, [&](TDialog& d) { TypeAndConfirm(d, At("sub/star*.bmp")); }));
        QCOMPARE(open.FileName, At("sub/star*.bmp"));
        QVERIFY(QFile::remove(At("sub/star*.bmp")));
#endif
    }

    // a pattern in a folder that is not there names the folder (not the pattern's extension,
    // "*.*"), and the dialog stays open with what was typed
    void typedPatternInAMissingFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const std::string missing = vardolin::SysErrorMessage(ENOENT), notFolder = vardolin::SysErrorMessage(ENOTDIR);
        // (on Windows on the drive of the folder shown)
        const QString nonexistent = QDir::cleanPath(QDir(dir_).absoluteFilePath("/nonexistent"));
        QTest::newRow("absolute, *.*") << "/nonexistent/*.*"
                                       << "Cannot open directory \"" + QDir::toNativeSeparators(nonexistent) + "\". " +
                                              QString::fromStdString(missing) + ".";
        QTest::newRow("relative") << "nowhere/*.ico"
                                  << "Cannot open directory \"" + QDir::toNativeSeparators(At("nowhere")) + "\". " +
                                         QString::fromStdString(missing) + ".";
        QTest::newRow("a file") << "pic.bmp/*.?"
                                << "Cannot open directory \"" + QDir::toNativeSeparators(At("pic.bmp")) + "\". " +
                                       QString::fromStdString(notFolder) + ".";
    }

    void typedPatternInAMissingFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        TOpenPictureDialog open;
        open.Filter = PictureFilter;
        open.FileName = At("absent.name");
        QVERIFY(!Execute(open, [&](TDialog& d) {
            TShownBox box;
            {
                const auto answer = AnswerMessageBox(box);
                TypeAndConfirm(d, typed);
                QVERIFY2(answer->Answered(), qPrintable(answer->Stray()));
            }
            QCOMPARE(box.text, message);
            QVERIFY(d.dialog->isVisible());
            QCOMPARE(d.name->text(), typed);
            QCOMPARE(QDir(d.dialog->directory()).canonicalPath(), dir_);
            QTest::keyClick(d.dialog, Qt::Key_Escape);
        }));
    }

    // a name that is not UTF-8 is listed (shown with U+FFFD), previewed when clicked, and opened
    // by a double click or by Enter in the list, its bytes unchanged
    void nonUtf8Names()
    {
#ifdef _WIN32
        QSKIP("names as bytes that are not UTF-8: POSIX only (Windows names are UTF-16)");
#endif
        const std::string bytes = EncodeFileName(At("old")) + "/\xc0\xe1\xe2.bmp";
        const QString name = DecodeFileName("\xc0\xe1\xe2.bmp");
        const QString shown = DisplayFileName(name);
        QCOMPARE(shown, QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD.bmp"));
        TOpenPictureDialog open;
        open.Filter = PictureFilter;
        open.FileName = At("old/absent.name");
        QVERIFY(Execute(open, [&](TDialog& d) {
            QTRY_COMPARE(Listed(d), (QStringList{"plain.bmp", shown}));
            ClickFile(d, shown);
            QTRY_COMPARE(d.name->text(), name);
            QTRY_COMPARE(d.pane->Label->text(), QString(" (7x5)"));
            QVERIFY(d.pane->PreviewBtn->isEnabled());
            const QModelIndexList found = d.list->model()->match(d.list->model()->index(0, 0, d.list->rootIndex()),
                                                                 Qt::DisplayRole, shown, 1, Qt::MatchExactly);
            QVERIFY(!found.isEmpty());
            QTest::mouseDClick(d.list->viewport(), Qt::LeftButton, Qt::NoModifier,
                               d.list->visualRect(found.first()).center());
        }));
        QCOMPARE(EncodeFileName(open.FileName), bytes);

        // under a typed pattern too, and chosen with the keys
        QVERIFY(Execute(open, [&](TDialog& d) {
            TypeAndConfirm(d, "*.TXT");
            QTRY_COMPARE(Listed(d), (QStringList{DisplayFileName(DecodeFileName("\xc0\xe1\xe2.txt"))}));
            TypeAndConfirm(d, "*.bmp");
            QTRY_COMPARE(Listed(d), (QStringList{"plain.bmp", shown}));
            d.list->setFocus();
            d.list->setCurrentIndex(d.list->model()->index(1, 0, d.list->rootIndex()));
            QTest::keyClick(d.list, Qt::Key_Return);
        }));
        QCOMPARE(EncodeFileName(open.FileName), bytes);
    }

    // a large file is loaded and first drawn under the busy cursor; a small one without it
    void paneBusyCursor_data()
    {
        QTest::addColumn<QSize>("size");  // of a 24-bit BMP
        QTest::addColumn<bool>("busy");
        QTest::newRow("small") << QSize(7, 5) << false;
        QTest::newRow("over 1 MiB") << QSize(700, 600) << true;
    }

    void paneBusyCursor()
    {
        QFETCH(QSize, size);
        QFETCH(bool, busy);
        QImage image(size, QImage::Format_RGB888);
        image.fill(Qt::darkGreen);
        const QString file = At(QString("busy-%1.bmp").arg(size.width()));
        QVERIFY(image.save(file, "BMP"));
        TPreviewPane pane;
        pane.resize(200, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));

        // the cursor at the area's drawings of the picture
        struct TPaintCursor : QObject {
            QList<int> shapes;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    shapes << (QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1);
                return false;
            }
        } paints;
        pane.Area->installEventFilter(&paints);
        pane.SelectionChanged(file);
        QCOMPARE(pane.Label->text(), QString(" (%1x%2)").arg(size.width()).arg(size.height()));
        QVERIFY(!paints.shapes.isEmpty());
        QCOMPARE(paints.shapes.first(), busy ? int(Qt::WaitCursor) : -1);
        QVERIFY(!QApplication::overrideCursor());
        QFile::remove(file);
    }

    // what the pane shows for a selected file
    void pane_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("a BMP") << "pic.bmp" << " (7x5)" << true << "" << true;
        QTest::newRow("a PNG named in capitals") << "a.PNG" << " (40x10)" << true << "" << true;
        QTest::newRow("a JPEG") << "PHOTO.JPG" << " (40x10)" << true << "" << true;
        QTest::newRow("a JPEG whose data cannot be decoded") << "undecodable.jpg" << " (40x10)" << true << "Invalid image" << false;
        QTest::newRow("a missing file") << "gone.bmp" << "Picture:" << false << "(None)" << false;
        QTest::newRow("text under .bmp") << "text.bmp" << "Picture:" << false << "(None)" << false;
        QTest::newRow("an extension without a reader") << "notes.txt" << "Picture:" << false << "(None)" << false;
        QTest::newRow("a folder") << "sub" << "Picture:" << false << "(None)" << false;
    }

    void pane()
    {
        QFETCH(QString, file);
        QFETCH(QString, label);
        QFETCH(bool, button);
        QFETCH(QString, text);
        QFETCH(bool, drawn);
        TPreviewPane pane;
        pane.resize(200, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QCOMPARE(pane.Label->text(), QString());
        QVERIFY(!pane.PreviewBtn->isEnabled());
        QCOMPARE(pane.PreviewBtn->toolTip(), QString("Preview"));
        QCOMPARE(pane.PreviewBtn->icon().actualSize(QSize(16, 16)), QSize(16, 16));
        QCOMPARE(pane.Area->Text(), QString("(None)"));

        pane.SelectionChanged(At(file));
        QCOMPARE(pane.Label->text(), label);
        QCOMPARE(pane.PreviewBtn->isEnabled(), button);
        QCOMPARE(pane.Area->Text(), text);
        QCOMPARE(!pane.Area->PictureRect().isEmpty(), drawn);
        if (drawn) {  // proportional, filling the area one way, centred
            const QRect area = pane.Area->contentsRect(), shown = pane.Area->PictureRect();
            QVERIFY(shown.width() == area.width() || shown.height() == area.height());
            QVERIFY(qAbs(shown.center().x() - area.center().x()) <= 1);
            QVERIFY(qAbs(shown.center().y() - area.center().y()) <= 1);
        }
    }

    // a new path loads anew; the same path again is not loaded again
    void paneFollowsTheSelection()
    {
        TPreviewPane pane;
        pane.resize(200, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.SelectionChanged(At("pic.bmp"));
        QCOMPARE(pane.Label->text(), QString(" (7x5)"));
        const auto first = pane.Area->Picture();
        pane.SelectionChanged(At("pic.bmp"));
        QCOMPARE(pane.Area->Picture(), first);
        pane.SelectionChanged(At("gone.bmp"));
        QCOMPARE(pane.Label->text(), QString("Picture:"));
        pane.SelectionChanged(At("wide.bmp"));
        QCOMPARE(pane.Label->text(), QString(" (40x10)"));
        QCOMPARE(pane.Area->Text(), QString());
        QVERIFY(pane.Area->Picture() != first);
    }

    // in the dialog, in either view: a click in the file list previews the file; the next opening
    // starts with the area cleared and the label and button as they were
    void paneInTheDialog_data()
    {
        QTest::addColumn<QString>("view");  // the tool button that chooses it
        QTest::newRow("list") << "listModeButton";
        QTest::newRow("details") << "detailModeButton";
    }

    void paneInTheDialog()
    {
        QFETCH(QString, view);
        TOpenPictureDialog open;
        open.Filter = PictureFilter;
        open.FileName = At("absent.name");  // opens on the folder with nothing selected
        QVERIFY(!Execute(open, [&](TDialog& d) {
            auto* mode = d.dialog->findChild<QAbstractButton*>(view);
            QVERIFY(mode);
            QTest::mouseClick(mode, Qt::LeftButton);
            d.list = d.dialog->findChild<QAbstractItemView*>(view == "listModeButton" ? "listView" : "treeView");
            QVERIFY(d.list->isVisible());
            QCOMPARE(d.pane->Label->text(), QString());
            QVERIFY(!d.pane->PreviewBtn->isEnabled());
            QCOMPARE(d.pane->Area->Text(), QString("(None)"));
            // the pane widens the dialog on the right
            QVERIFY(d.pane->geometry().left() >= d.list->mapTo(d.dialog, QPoint(d.list->width(), 0)).x());
            ClickFile(d, "wide.bmp");
            QTRY_COMPARE(d.pane->Label->text(), QString(" (40x10)"));
            QVERIFY(d.pane->PreviewBtn->isEnabled());
            QCOMPARE(d.pane->Area->Text(), QString());
            // a name typed in full selects its file in the list: that is previewed too
            d.name->setFocus();
            d.name->selectAll();
            QTest::keyClicks(d.name, "pic.bmp");
            QTRY_COMPARE(d.pane->Label->text(), QString(" (7x5)"));
            ClickFile(d, "text.bmp");
            QTRY_COMPARE(d.pane->Label->text(), QString("Picture:"));
            QVERIFY(!d.pane->PreviewBtn->isEnabled());
            ClickFile(d, "wide.bmp");
            QTRY_COMPARE(d.pane->Label->text(), QString(" (40x10)"));
            QTest::keyClick(d.dialog, Qt::Key_Escape);
        }));
        QVERIFY(!Execute(open, [&](TDialog& d) {
            QCOMPARE(d.pane->Label->text(), QString(" (40x10)"));
            QVERIFY(d.pane->PreviewBtn->isEnabled());
            QCOMPARE(d.pane->Area->Text(), QString("(None)"));
            QVERIFY(!d.pane->Area->Picture());
            QTest::keyClick(d.dialog, Qt::Key_Escape);
        }));
    }

    // the button and a double click on the picture open the "Preview" window; Escape closes it
    void previewWindow_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("the button") << true;
        QTest::newRow("a double click on the picture") << false;
    }

    void previewWindow()
    {
        QFETCH(bool, byButton);
        TPreviewPane pane;
        pane.resize(200, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.SelectionChanged(At("wide.bmp"));

        bool seen = false;
        const auto answer = OnModal([&](QWidget* w) {
            auto* form = qobject_cast<TPreviewForm*>(w);
            QVERIFY2(form, "the modal window is not the preview");
            seen = true;
            QCOMPARE(form->windowTitle(), QString("Preview"));
            QCOMPARE(form->Area->Picture(), pane.Area->Picture());
            const QRect area = form->Area->contentsRect(), shown = form->Area->PictureRect();
            QCOMPARE(shown.size(), QSize(40, 10).scaled(area.size(), Qt::KeepAspectRatio));
            QVERIFY(qAbs(shown.center().x() - area.center().x()) <= 1);
            QVERIFY(qAbs(shown.center().y() - area.center().y()) <= 1);
            // sizeable: the picture follows the window's size
            form->resize(form->width() + 100, form->height() + 100);
            QTRY_COMPARE(form->Area->PictureRect().size(),
                         QSize(40, 10).scaled(form->Area->contentsRect().size(), Qt::KeepAspectRatio));
            QTest::keyClick(form, Qt::Key_Escape);
        }, pane.window()->isModal() ? pane.window() : nullptr);
        if (byButton)
            QTest::mouseClick(pane.PreviewBtn, Qt::LeftButton);
        else
            QTest::mouseDClick(pane.Area, Qt::LeftButton, Qt::NoModifier, pane.Area->PictureRect().center());
        QVERIFY(seen);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

QTEST_MAIN(OpenPictureDialogTest)
#include "OpenPictureDialogTest.moc"
