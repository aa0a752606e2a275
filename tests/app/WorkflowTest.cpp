// The window at work, through its real dialogs: open a picture, cut it, save the pieces; and what
// stays in place when an open or a cut fails.

#include "FileName.h"
#include "Image.h"
#include "Jpeg.h"
#include "Main.h"
#include "ModalDriver.h"
#include "PixelFormat.h"
#include "SpinEdit.h"
#include "SystemText.h"
#include "WindowCommandLine.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QMimeData>
#include <QCompleter>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vardolin;

namespace {

constexpr int PictureW = 100, PictureH = 80;

// the source picture's pixel (x, y): every pixel of it differs from the others
uint32_t ColourAt(int x, int y) { return RGB(uint8_t(x * 2), uint8_t(y * 3), uint8_t(200 - x - y)); }

// a 24-bit BMP file, bottom-up rows padded to 4 bytes
QByteArray Bmp24(int w, int h)
{
    const int stride = (w * 3 + 3) & ~3;
    QByteArray file(54 + stride * h, '\0');
    auto put = [&](int at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = char(value >> (8 * i));
    };
    put(0, 'B' | ('M' << 8), 2);
    put(2, uint32_t(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(w), 4);
    put(22, uint32_t(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = ColourAt(x, y);
            const int at = 54 + (h - 1 - y) * stride + 3 * x;
            put(at, BlueOf(c), 1);
            put(at + 1, GreenOf(c), 1);
            put(at + 2, RedOf(c), 1);
        }
    return file;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Types `text` into the dialog's name field and confirms it with the dialog's OK (or Open). The
// field must have the focus, as it has for a user typing: without it the file dialog takes the
// name as a selection in its list and rewrites it.
void TypeName(QWidget* dialog, const QString& text)
{
    QLineEdit* edit = NameEdit(dialog);
    QVERIFY2(edit, "the dialog has no name field");
    dialog->activateWindow();
    QVERIFY(WaitUntilActive(dialog));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    // keyClicks takes Latin-1 only: other characters come as key events carrying their text,
    // as an input method delivers them
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // a completion list that has popped up meanwhile would take the Enter: the button is pressed
    if (QCompleter* completer = edit->completer())
        completer->popup()->hide();
    QCOMPARE(edit->text(), text);
    QAbstractButton* confirm = AcceptButton(dialog);
    QVERIFY2(confirm, "the dialog has no OK button");
    confirm->click();
}

bool IsFileDialog(QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; }
bool IsDirectoryQuestion(QWidget* w) { return w->windowTitle() == "Select Directory"; }

struct TPieceRow {
    const char* name;
    QPoint position;  // after a cut with the defaults
    QRect source;     // (left, top, width, height) in the 100 x 80 picture
};
const std::array<TPieceRow, PieceCount> DefaultCut = {{
    {"LeftTopImg", {8, 152}, {0, 0, 20, 20}},
    {"TopImg", {29, 152}, {20, 0, 20, 20}},
    {"RightTopImg", {50, 152}, {80, 0, 20, 20}},
    {"LeftImg", {8, 173}, {0, 20, 20, 20}},
    {"RightImg", {50, 173}, {80, 20, 20, 20}},
    {"LeftBottomImg", {8, 194}, {0, 60, 20, 20}},
    {"BottomImg", {29, 194}, {20, 60, 20, 20}},
    {"RightBottomImg", {50, 194}, {80, 60, 20, 20}},
}};

}  // namespace

class WorkflowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void openAndCut();
    void failedCutKeepsEarlierPieces();
    void failedOpenKeepsThePicture();
    void limitsRefuseAndKeepThePicture_data();
    void limitsRefuseAndKeepThePicture();
    void save_data();
    void save();
    void farOffPreviewsStayFarOff();
    void drop_data();
    void drop();
    void onlyTheWindowTakesFileDrops();
    void busyCursorWhileOpening();
    void nameThatIsNotUtf8();

private:
    // opens `path` through "Открыть" and the real dialog; false when the dialog never came
    bool Open(TForm1& form, const QString& path);
    void OpenByDrop(TForm1& form, const QStringList& dropped, const QString& message);
    void OpenByCommandLine(TForm1& form, const QStringList& named, const QString& message);
    void CheckOpened(TForm1& form, const TModalAnswer& answer, const TShownBox& box, const QString& message,
                     const QString& opened);
    // types `text` into the field
    static void Type(TSpinEdit* field, const QString& text);

    QTemporaryDir dir_;
    QString picture_;
};

void WorkflowTest::initTestCase()
{
    QApplication::setApplicationName(QString::fromUtf8("Вардолин"));
    QVERIFY(dir_.isValid());
    picture_ = dir_.filePath("frame.bmp");
    WriteFile(picture_, Bmp24(PictureW, PictureH));
}

// a 32-bit display, and a refused size fails at once, whatever the machine
TLoadOptions WindowOptions()
{
    TLoadOptions options = TLoadOptions::ForDisplay(32);
    options.Limits.Memory = std::make_shared<TPixelAllocator>(256u << 20);
    return options;
}

bool WorkflowTest::Open(TForm1& form, const QString& path)
{
    TModalAnswer answer(IsFileDialog, [&](QWidget* dialog) { TypeName(dialog, path); });
    QTest::mouseClick(form.OpenSrcImageBtn, Qt::LeftButton);
    if (!answer.Answered())
        qWarning("the open dialog: %s", qPrintable(answer.Stray()));
    // the offscreen platform gives the activation back to no one; a window manager would
    form.activateWindow();
    return answer.Answered() && WaitUntilActive(&form);
}

void WorkflowTest::Type(TSpinEdit* field, const QString& text)
{
    field->Editor()->setFocus();
    field->Editor()->selectAll();
    QTest::keyClicks(field->Editor(), text);
}

// every pixel of each preview's piece, and what the group box shows of it
// (QCOMPARE returns from here only: callers check QTest::currentTestFailed())
void CheckDefaultCut(TForm1& form)
{
    const QImage shown = form.CutBox->grab().toImage();
    for (const TPieceRow& row : DefaultCut) {
        auto* preview = form.findChild<TImage*>(row.name);
        QCOMPARE(preview->pos(), row.position);
        const TBitmap* piece = preview->Bitmap();
        QVERIFY2(piece, row.name);
        QCOMPARE(QSize(piece->Width(), piece->Height()), row.source.size());
        for (int y = 0; y < piece->Height(); ++y)
            for (int x = 0; x < piece->Width(); ++x)
                QCOMPARE(piece->Pixel(x, y), ColourAt(row.source.x() + x, row.source.y() + y));
        for (QPoint corner : {QPoint(0, 0), QPoint(19, 0), QPoint(0, 19), QPoint(19, 19)}) {
            const QPoint at = row.position + corner;
            QCOMPARE(shown.pixel(at) & 0xFFFFFFu, ColourAt(row.source.x() + corner.x(), row.source.y() + corner.y()));
        }
    }
}

void WorkflowTest::openAndCut()
{
    TForm1 form;
    form.LoadOptions = WindowOptions();
    form.show();
    QVERIFY(WaitUntilActive(&form));
    QVERIFY(Open(form, picture_));
    QCOMPARE(form.SrcImage->size(), QSize(PictureW, PictureH));
    QVERIFY(form.CutBox->isEnabled());
    QCOMPARE(form.SrcImage->grab().toImage().pixel(99, 79) & 0xFFFFFFu, ColourAt(99, 79));

    QTest::mouseClick(form.CutBtn, Qt::LeftButton);
    CheckDefaultCut(form);
    QVERIFY(!QTest::currentTestFailed());
    // a second cut with the same values leaves everything where the first one put it
    QTest::mouseClick(form.CutBtn, Qt::LeftButton);
    CheckDefaultCut(form);
}

void WorkflowTest::failedCutKeepsEarlierPieces()
{
    TForm1 form;
    form.LoadOptions = WindowOptions();
    form.show();
    QVERIFY(WaitUntilActive(&form));
    QVERIFY(Open(form, picture_));
    QTest::mouseClick(form.CutBtn, Qt::LeftButton);

    // the top row gets 10 pixels high, then the top-right corner of negative width is refused
    Type(form.TopSize, "10");
    Type(form.RightSize, "-5");
    TShownBox box;
    const auto answer = AnswerMessageBox(box);
    QTest::mouseClick(form.CutBtn, Qt::LeftButton);
    QVERIFY2(answer->Answered(), qPrintable(answer->Stray()));
    QCOMPARE(box.title, QString::fromUtf8("Вардолин"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QString::fromStdString(testkit::Sys("Invalid argument") + "."));

    const auto previews = form.Previews();
    for (TPieceKind kind : AllPieces) {
        const TPieceRow& row = DefaultCut[kind];
        QCOMPARE(previews[kind]->pos(), row.position);  // nothing moved
        const TBitmap* piece = previews[kind]->Bitmap();
        const bool replaced = kind == pkLeftTop || kind == pkTop;
        QCOMPARE(piece->Height(), replaced ? 10 : 20);
        QCOMPARE(piece->Pixel(19, 9), ColourAt(row.source.x() + 19, row.source.y() + 9));
    }
    // the window goes on: the button that was pressed has the focus again, a sound cut works
    QTRY_COMPARE(QApplication::focusWidget(), form.CutBtn);
    Type(form.TopSize, "20");
    Type(form.RightSize, "20");
    QTest::mouseClick(form.CutBtn, Qt::LeftButton);
    CheckDefaultCut(form);

    // a typo that no memory holds (a left band of 100000000 pixels) is refused before any piece
    // is cut: every preview keeps the sound cut
    Type(form.LeftSize, "100000000");
    TShownBox typo;
    const auto typoAnswer = AnswerMessageBox(typo);
    QTest::mouseClick(form.CutBtn, Qt::LeftButton);
    QVERIFY2(typoAnswer->Answered(), qPrintable(typoAnswer->Stray()));
    QCOMPARE(typo.text, QString::fromStdString(testkit::Sys("Cannot allocate memory") + "."));
    CheckDefaultCut(form);
}

void WorkflowTest::failedOpenKeepsThePicture()
{
    const QString gif = dir_.filePath("photo.gif"), broken = dir_.filePath("broken.bmp");
    WriteFile(gif, "GIF89a");
    WriteFile(broken, "not a bitmap at all");

    TForm1 form;
    form.LoadOptions = WindowOptions();
    form.show();
    QVERIFY(WaitUntilActive(&form));
    TShownBox box;

    // a failed first open leaves the group disabled
    const auto unknown = AnswerMessageBox(box);
    QVERIFY(Open(form, gif));
    QVERIFY(unknown->Answered());
    QCOMPARE(box.text, QString("Unknown picture file extension (.gif)"));
    QVERIFY(!form.CutBox->isEnabled());
    QVERIFY(!form.SrcImage->Picture().Graphic());
    QCOMPARE(form.SrcImage->size(), QSize(105, 105));

    QVERIFY(Open(form, picture_));
    const TGraphic* first = form.SrcImage->Picture().Graphic();
    QVERIFY(first);

    // a failed second open keeps the first picture, its size and the enabled group
    const auto invalid = AnswerMessageBox(box);
    QVERIFY(Open(form, broken));
    QVERIFY(invalid->Answered());
    QCOMPARE(box.text, QString("Bitmap image is not valid."));
    QCOMPARE(form.SrcImage->Picture().Graphic(), first);
    QCOMPARE(form.SrcImage->size(), QSize(PictureW, PictureH));
    QVERIFY(form.CutBox->isEnabled());
    // the confirmed name carries over to the next dialog, also after a failure
    QCOMPARE(form.OpenDialog->FileName, broken);
}

void WorkflowTest::limitsRefuseAndKeepThePicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    // at its own 16 x 16, within the pixel limit: the decoding stops at the 101st of its 2,090 scans
    testkit::jpeg::TEncodeOptions finest;
    finest.scans = testkit::jpeg::FinestProgression(3);
    const testkit::Bytes scans = testkit::jpeg::Encode(testkit::jpeg::NoisySamples(16, 16, 3), finest);
    QTest::newRow("2,090 scans") << "scans-16.jpg" << QByteArray(reinterpret_cast<const char*>(scans.data()), qsizetype(scans.size()))
                                 << "The JPEG file has more than 100 scans, the most that is read of a picture of its size.";
    // each of these took the decoder 5 s to over a minute: refused from the header
    for (const testkit::jpeg::TClaim& claim : testkit::jpeg::SmallFilesClaimingHugePictures()) {
        const QString side = QString::number(claim.side);
        QTest::newRow(claim.name.c_str())
            << QString::fromStdString(claim.name)
            << QByteArray(reinterpret_cast<const char*>(claim.file.data()), qsizetype(claim.file.size()))
            << "The picture is " + side + " x " + side +
                   " pixels, larger than the largest that is opened, 16384 x 16384 pixels.";
    }
}

// A file refused by a limit (the pixels its header states, a JPEG's scans) says so at once, and
// the picture, the fields and the cut stay as they were.
void WorkflowTest::limitsRefuseAndKeepThePicture()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    const QString path = dir_.filePath(name);
    WriteFile(path, file);

    TForm1 form;
    form.LoadOptions = WindowOptions();
    QCOMPARE(form.LoadOptions.Limits.MaxPixels, TLimitOptions::DefaultMaxPixels);
    form.show();
    QVERIFY(WaitUntilActive(&form));
    QVERIFY(Open(form, picture_));
    Type(form.TopSize, "7");
    Type(form.LeftLen, "33");
    QTest::mouseClick(form.CutBtn, Qt::LeftButton);
    const TGraphic* first = form.SrcImage->Picture().Graphic();
    const QImage before = form.SrcImage->grab().toImage();
    std::array<const TBitmap*, PieceCount> pieces{};
    for (TPieceKind kind : AllPieces)
        pieces[kind] = form.Previews()[kind]->Bitmap();

    TShownBox box;
    const auto refused = AnswerMessageBox(box);
    QVERIFY(Open(form, path));
    QTRY_VERIFY2(refused->Answered(), qPrintable(refused->Stray()));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, message);
    QCOMPARE(form.SrcImage->Picture().Graphic(), first);
    QCOMPARE(form.SrcImage->size(), QSize(PictureW, PictureH));
    QVERIFY(form.CutBox->isEnabled());
    QCOMPARE(form.TopSize->Editor()->text(), QString("7"));
    QCOMPARE(form.LeftLen->Editor()->text(), QString("33"));
    QCOMPARE(form.RightLen->Editor()->text(), QString("33"));
    // what is shown has not changed: the picture as drawn, the pieces of the cut
    ProcessPostedEvents();
    QCOMPARE(form.SrcImage->grab().toImage(), before);
    for (TPieceKind kind : AllPieces)
        QCOMPARE(form.Previews()[kind]->Bitmap(), pieces[kind]);
}

void WorkflowTest::save_data()
{
    QTest::addColumn<bool>("cut");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("folder");   // the target, below the test's directory
    QTest::addColumn<QString>("picture");  // the source's name there; empty: frame.bmp
    QTest::addColumn<QString>("typed");    // a new folder's answer ("@": the test's directory);
                                           // empty: the folder exists and is typed as it is
    QTest::newRow("after a cut: eight pieces") << true << 8 << "pieces-1" << "" << "";
    QTest::newRow("before a cut: nothing to write") << false << 0 << "pieces-0" << "" << "";
    // the names go to the system as UTF-8 bytes, both ways
    QTest::newRow("names outside ASCII") << true << 8 << QString::fromUtf8("куски/нарезка")
                                         << QString::fromUtf8("кадр.bmp") << "";
    // a new folder typed with runs of separators is made as file managers make it
    QTest::newRow("doubled separators, new folder") << true << 8 << "out/a/b" << "" << "@//out//a//b";
}

void WorkflowTest::save()
{
    QFETCH(bool, cut);
    QFETCH(int, files);
    QFETCH(QString, folder);
    QFETCH(QString, picture);
    QFETCH(QString, typed);
    const QString target = dir_.filePath(folder);
    if (typed.isEmpty())
        QVERIFY(QDir().mkpath(target));
    else
        QVERIFY(!QFileInfo::exists(target));
    QString source = picture_;
    if (!picture.isEmpty()) {
        source = dir_.filePath(picture);
        QFile::remove(source);
        QVERIFY(QFile::copy(picture_, source));
    }

    TForm1 form;
    form.LoadOptions = WindowOptions();
    form.show();
    QVERIFY(WaitUntilActive(&form));
    QVERIFY(Open(form, source));
    QVERIFY(form.CutBox->isEnabled());
    if (cut)
        QTest::mouseClick(form.CutBtn, Qt::LeftButton);

    TModalAnswer answer(IsDirectoryQuestion, [&](QWidget* dialog) {
        if (typed.isEmpty())
            return TypeName(dialog, target);
        // "The specified directory does not exist. Create it?": "&Yes"
        const auto confirm = OnModal([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }, dialog);
        TypeName(dialog, QString(typed).replace("@", dir_.path()));
        QVERIFY(confirm->Answered());
    });
    // an error report would name the fault, where waiting for the pieces would only time out
    QString reported;
    TModalAnswer error([](QWidget* w) { return qobject_cast<QMessageBox*>(w) && w->windowTitle() == "Вардолин"; },
                       [&reported](QWidget* w) {
                           reported = static_cast<QMessageBox*>(w)->text();
                           static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
                       });
    QTest::mouseClick(form.SaveBtn, Qt::LeftButton);
    QVERIFY2(answer.Answered(), qPrintable(answer.Stray()));
    QCOMPARE(reported, QString());

    const QStringList written = QDir(target).entryList(QDir::Files, QDir::Name);
    QCOMPARE(written.size(), files);
    for (const TPieceRow& row : DefaultCut) {
        const QString path = target + "/" + PieceFileName(AllPieces[&row - DefaultCut.data()]);
        if (!files) {
            QVERIFY(!QFile::exists(path));
            continue;
        }
        // 14 + 40 header bytes and 20 rows of 20 pixels of 4 bytes
        QCOMPARE(QFileInfo(path).size(), 1654);
        const QImage image(path);
        QCOMPARE(image.size(), QSize(20, 20));
        QCOMPARE(image.pixel(19, 0) & 0xFFFFFFu, ColourAt(row.source.x() + 19, row.source.y()));
    }
}

void WorkflowTest::farOffPreviewsStayFarOff()
{
    TForm1 form;
    form.LoadOptions = WindowOptions();
    form.show();
    QVERIFY(WaitUntilActive(&form));
    QVERIFY(Open(form, picture_));
    // every piece empty, so the cut completes; the left column reports a width near the int limit
    Type(form.TopSize, "0");
    Type(form.BottomSize, "0");
    Type(form.LeftLen, "0");  // and RightLen with it
    Type(form.LeftSize, "2147483600");
    QCOMPARE(form.RightLen->Text(), QString("0"));
    QTest::mouseClick(form.CutBtn, Qt::LeftButton);

    // 8 + 2147483600 + 1 for TopImg: it stays far to the right, with a sound rectangle
    for (TImage* preview : {form.TopImg, form.RightTopImg, form.RightImg, form.BottomImg, form.RightBottomImg}) {
        QVERIFY2(preview->x() >= 1 << 30, qPrintable(preview->objectName()));
        QCOMPARE(preview->geometry().width(), 97);
        QVERIFY(!QRect(QPoint(), form.CutBox->size()).intersects(preview->geometry()));
    }
    QCOMPARE(form.LeftTopImg->pos(), QPoint(8, 152));
}


// What an open by a drop or by the command line leaves: `message` "" for the picture `opened`
// opened, "-" for nothing done, else the message box's text with nothing opened.
void WorkflowTest::CheckOpened(TForm1& form, const TModalAnswer& answer, const TShownBox& box,
                               const QString& message, const QString& opened)
{
    // the name that the dialog holds afterwards, written as the system writes it ("\" on Windows)
    const QString openedName = QDir::toNativeSeparators(opened);
    if (message == "-") {  // nothing to open: nothing happens
        ProcessPostedEvents();
        QVERIFY(!form.CutBox->isEnabled());
        QCOMPARE(form.OpenDialog->FileName, QString());
        return;
    }
    if (message.isEmpty()) {
        QTRY_VERIFY(form.CutBox->isEnabled());
        QCOMPARE(form.OpenDialog->FileName, openedName);
        const QSize size = opened == picture_ ? QSize(PictureW, PictureH) : QSize(30, 20);
        QCOMPARE(QSize(form.SrcImage->Picture().Width(), form.SrcImage->Picture().Height()), size);
        if (opened == picture_) {  // and it cuts as a picture opened through the dialog does
            QTest::mouseClick(form.CutBtn, Qt::LeftButton);
            CheckDefaultCut(form);
        }
        return;
    }
    QTRY_VERIFY(answer.Answered());
    QCOMPARE(box.title, QString::fromUtf8("Вардолин"));
    QCOMPARE(box.text, message);
    QVERIFY(!form.CutBox->isEnabled());
    QVERIFY(!form.SrcImage->Picture().Graphic());
    QCOMPARE(form.OpenDialog->FileName, openedName);
}

// A drag from a file manager: the window takes local files only, and a drop opens what was dropped
// as the open dialog would have opened it, messages and all; so does the window's command line.
void WorkflowTest::drop_data()
{
    QTest::addColumn<QStringList>("dropped");  // relative to the test's folder; "" stands for the picture
    QTest::addColumn<QString>("message");      // "": opened
    QTest::addColumn<QString>("opened");       // the file the dialog holds afterwards
    QTest::addColumn<bool>("byCommandLine");   // named on the window's command line, else dropped

    const QString folder = dir_.filePath("drop-folder");
    QDir().mkpath(folder + "/sub");
    WriteFile(folder + "/README", "notes");
    WriteFile(folder + "/.hidden.bmp", "hidden");
    WriteFile(folder + "/b.bmp", Bmp24(30, 20));
    WriteFile(folder + "/c.png", "not reached");
    const QString notes = dir_.filePath("notes.txt"), broken = dir_.filePath("broken-drop.bmp");
    WriteFile(notes, "text");
    WriteFile(broken, "BM not really");
    const QString empty = dir_.filePath("empty-folder");
    QDir().mkpath(empty);
    // the names reach the system in its own encoding (UTF-16 on Windows), the folder's listing too
    const QString cyrillic = dir_.filePath(QString::fromUtf8("кадры"));
    QDir().mkpath(cyrillic);
    WriteFile(cyrillic + QString::fromUtf8("/рамка.bmp"), Bmp24(30, 20));

    // each row twice: by a drop, and named on the command line
    const auto row = [](const char* name, const QStringList& paths, const QString& message, const QString& opened) {
        for (const bool byCommandLine : {false, true})
            QTest::addRow("%s: %s", byCommandLine ? "command line" : "drop", name)
                << paths << message << opened << byCommandLine;
    };
    row("a picture", {picture_}, "", picture_);
    row("several files: the first", {picture_, folder + "/b.bmp", notes}, "", picture_);
    row("a folder: its first picture by name", {folder}, "", folder + "/b.bmp");
    row("a folder named outside ASCII", {cyrillic}, "", cyrillic + QString::fromUtf8("/рамка.bmp"));
    row("a file of no picture format: its message", {notes}, "Unknown picture file extension (.txt)", notes);
    row("a broken picture: the reader's message", {broken}, "Stream read error.", broken);
    row("a file gone meanwhile", {dir_.filePath("gone.bmp")},
        QString::fromStdString(testkit::Sys(
            "Cannot open file \"" + dir_.filePath("gone.bmp").toStdString() + "\". No such file or directory.")),
        dir_.filePath("gone.bmp"));
    row("an empty folder: nothing", {empty}, "-", "");
    QTest::newRow("command line: a relative name") << QStringList{"-relative"} << "" << picture_ << true;
}

void WorkflowTest::drop()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, message);
    QFETCH(QString, opened);
    QFETCH(bool, byCommandLine);
    TForm1 form;
    form.show();
    QVERIFY(WaitUntilActive(&form));
    TShownBox box;
    const auto answer = AnswerMessageBox(box);
    if (byCommandLine)
        OpenByCommandLine(form, dropped, message);
    else
        OpenByDrop(form, dropped, message);
    if (!QTest::currentTestFailed())
        CheckOpened(form, *answer, box, message, opened);
}

void WorkflowTest::OpenByDrop(TForm1& form, const QStringList& dropped, const QString& message)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : dropped)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = form.SrcImage->mapTo(&form, QPoint(10, 10));
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    if (message != "-")
        QVERIFY(drop.isAccepted());
}

// The window's command line (`vardolin PICTURE...`) opens what a drop of the same files opens,
// with the same messages; a relative name ("-relative" in the table: the picture's) is taken
// against the current directory of the moment.
void WorkflowTest::OpenByCommandLine(TForm1& form, const QStringList& named, const QString& message)
{
    // the arguments as the system passes them: bytes, names written with "\" on Windows
    std::vector<std::string> args;
    const QString before = QDir::currentPath();
    for (const QString& path : named) {
        if (path == "-relative") {
            QVERIFY(QDir::setCurrent(QFileInfo(picture_).path()));
            args.push_back(EncodeFileName(QFileInfo(picture_).fileName()));
        } else {
            args.push_back(EncodeFileName(QDir::toNativeSeparators(path)));
        }
    }
    const TWindowArguments parsed = ParseWindowArguments(args);
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(parsed.Action, TWindowArguments::TAction::Window);
    QCOMPARE(form.OpenPaths(parsed.Pictures), message != "-");
}

// the window takes local files only, not text dragged from an editor
void WorkflowTest::onlyTheWindowTakesFileDrops()
{
    TForm1 form;
    form.show();
    QVERIFY(WaitUntilActive(&form));
    // a drop goes to the innermost widget under it that takes drops: none but the window does, so
    // a file dropped on a field, a button or the view reaches the window
    for (QWidget* child : form.findChildren<QWidget*>())
        QVERIFY2(!child->acceptDrops(), qPrintable(child->objectName() + " " + child->metaObject()->className()));
    QMimeData data;
    data.setText(picture_);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QVERIFY(!enter.isAccepted());
}

// The busy cursor is up while a picture is read: the file is a named pipe, which the test holds
// open for writing, so the window's read waits for its bytes; a helper thread sees the window open
// the pipe, looks at the cursor, then sends the picture. The cursor is gone afterwards, and no box
// that a failure brings shows it.
void WorkflowTest::busyCursorWhileOpening()
{
#ifdef _WIN32
    QSKIP("named pipes in the file system and /proc: POSIX only");
#else
    // a PNG, which is read in blocks to its end (a BMP reads no further than a pipe's size, 0)
    const QString pipe = dir_.filePath("slow.png");
    const QByteArray pipeName = QFile::encodeName(pipe);
    QVERIFY(::mkfifo(pipeName.constData(), 0600) == 0);
    // read and write: opens at once, and keeps the pipe from reading as ended
    const int held = ::open(pipeName.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(held >= 0);
    auto shape = [] { return QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1; };

    TForm1 form;
    form.show();
    QVERIFY(WaitUntilActive(&form));
    QCOMPARE(shape(), -1);

    QByteArray png;
    {
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QImage image(PictureW, PictureH, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(&buffer, "PNG"));
    }
    int whileReading = -2;
    std::thread writer([&] {
        // the window has opened the pipe when this process holds a second descriptor of it
        const QByteArray target = QFileInfo(pipe).absoluteFilePath().toLocal8Bit();
        auto openedByWindow = [&] {
            for (int fd = 0; fd < 1024; ++fd) {
                char link[4096];
                const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
                const ssize_t n = ::readlink(path.constData(), link, sizeof link);
                if (fd != held && n > 0 && QByteArray(link, int(n)) == target)
                    return true;
            }
            return false;
        };
        QElapsedTimer clock;
        clock.start();
        bool opened = false;
        while (!(opened = openedByWindow()) && clock.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (opened)
            whileReading = shape();  // the window is in its load, waiting for these bytes
        [[maybe_unused]] const ssize_t written = ::write(held, png.constData(), size_t(png.size()));
        ::close(held);
    });
    int inBox = -2;
    TModalAnswer box([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                     [&](QWidget* w) {
                         inBox = shape();
                         static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
                     });
    const bool opened = Open(form, pipe);
    writer.join();
    QVERIFY(opened);
    QCOMPARE(whileReading, int(Qt::WaitCursor));
    QCOMPARE(shape(), -1);
    QVERIFY(inBox == -2 || inBox == -1);
    QCOMPARE(form.SrcImage->size(), QSize(PictureW, PictureH));
#endif
}

// A picture whose name is not UTF-8 (CP1251 bytes) opens through the dialog and by a drop, as any
// other; its pieces cut as usual.
void WorkflowTest::nameThatIsNotUtf8()
{
#ifdef _WIN32
    QSKIP("names as bytes that are not UTF-8: POSIX only (Windows names are UTF-16)");
#else
    const std::string bytes = EncodeFileName(dir_.path()) + "/\xd0\xe0\xec\xea\xe0.bmp";  // "Рамка" in CP1251
    {
        const QByteArray bmp = Bmp24(PictureW, PictureH);
        const int fd = ::open(bytes.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bmp.constData(), size_t(bmp.size())), ssize_t(bmp.size()));
        ::close(fd);
    }
    const QString name = DecodeFileName(bytes);
    {
        TForm1 form;
        form.show();
        QVERIFY(WaitUntilActive(&form));
        // its folder typed, then its row clicked and "Open" pressed (no keyboard types its name)
        const QString shown = DisplayFileName(DecodeFileName(bytes.substr(bytes.rfind('/') + 1)));
        TModalAnswer answer(IsFileDialog, [&](QWidget* dialog) {
            TypeName(dialog, dir_.path());
            auto* list = dialog->findChild<QAbstractItemView*>("listView");
            QVERIFY(list);
            QModelIndexList found;
            QTRY_VERIFY(!(found = list->model()->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole,
                                                       shown, 1, Qt::MatchExactly)).isEmpty());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(found.first()).center());
            AcceptButton(dialog)->click();
        });
        QTest::mouseClick(form.OpenSrcImageBtn, Qt::LeftButton);
        QVERIFY2(answer.Answered(), qPrintable(answer.Stray()));
        QCOMPARE(form.OpenDialog->FileName, name);
        QVERIFY(form.CutBox->isEnabled());
        QCOMPARE(form.SrcImage->size(), QSize(PictureW, PictureH));
        QTest::mouseClick(form.CutBtn, Qt::LeftButton);
        CheckDefaultCut(form);
    }
    {
        // a file manager sends the bytes percent-encoded
        TForm1 form;
        form.show();
        QVERIFY(WaitUntilActive(&form));
        QMimeData data;
        data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(bytes).toPercentEncoding("/"))});
        const QPoint at = form.SrcImage->mapTo(&form, QPoint(10, 10));
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        TShownBox box;
        const auto answer = AnswerMessageBox(box);
        QApplication::sendEvent(&form, &drop);
        QTRY_VERIFY2(form.CutBox->isEnabled(), qPrintable(box.text));
        QCOMPARE(form.OpenDialog->FileName, name);
        QCOMPARE(form.SrcImage->size(), QSize(PictureW, PictureH));
    }
    // Qt cannot remove what it cannot list
    QCOMPARE(::unlink(bytes.c_str()), 0);
#endif
}

QTEST_MAIN(WorkflowTest)
#include "WorkflowTest.moc"
