// The layout window "Разметка" on a real main window: how it opens, its guides under the mouse and
// the keys and following the fields, the stretched preview's pixels, the suggestion and the
// export beside the command line's own output.

#include "Bmp.h"
#include "Cut.h"
#include "FileName.h"
#include "Files.h"
#include "Image.h"
#include "LayoutView.h"
#include "LayoutWindow.h"
#include "Main.h"
#include "ModalDriver.h"
#include "Picture.h"
#include "Png.h"
#include "SliceCommand.h"
#include "SpinEdit.h"
#include "StretchPreview.h"
#include "Suggest.h"

#include <QAccessible>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <future>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace vardolin;

namespace {

constexpr int PictureW = 100, PictureH = 80;

using TColourAt = std::function<QRgb(int x, int y)>;

// every pixel of it differs from the others
QRgb Distinct(int x, int y) { return qRgb(x * 2, y * 3, (200 - x - y) & 0xFF); }

uint32_t Hash(int x, int y)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}
QRgb Noise(int x, int y) { return Hash(x, y) & 0xFFFFFF; }
// up to 2 levels off in each channel, as a lossy file's flat colours are
QRgb Blur(QRgb c, int x, int y)
{
    const uint32_t h = Hash(x + 5000, y);
    return qRgb(qRed(c) + int(h % 3), qGreen(c) + int(h / 3 % 3), qBlue(c) + int(h / 9 % 3));
}

// a frame whose four bands are 6 pixels thick: noise in the corners and the middle, each band's
// colour changing across it and never along it, so it tiles
constexpr int FrameW = 60, FrameH = 40, FrameBand = 6;
QRgb Frame(int x, int y)
{
    const bool left = x < FrameBand, right = x >= FrameW - FrameBand;
    const bool top = y < FrameBand, bottom = y >= FrameH - FrameBand;
    if ((left || right) && (top || bottom))
        return Noise(x, y);
    if (top || bottom)
        return qRgb(40 + y * 3, 90, 160 - y);
    if (left || right)
        return qRgb(200 - x, 30 + x * 2, 70);
    return Noise(x + 1000, y);
}

QRgb BlurredFrame(int x, int y) { return Blur(Frame(x, y), x, y); }

// row y of a w pixels wide picture, 8-bit RGB
void RgbRow(const TColourAt& colour, int w, int y, uint8_t* rgb)
{
    for (int x = 0; x < w; ++x) {
        const QRgb c = colour(x, y);
        rgb[3 * x] = uint8_t(qRed(c));
        rgb[3 * x + 1] = uint8_t(qGreen(c));
        rgb[3 * x + 2] = uint8_t(qBlue(c));
    }
}

void WriteBmp(const QString& path, int w, int h, const TColourAt& colour)
{
    testkit::bmp::WriteBmp24(path.toStdString(), w, h, [&](int y, uint8_t* rgb) { RgbRow(colour, w, y, rgb); });
}

void WritePng(const QString& path, int w, int h, const TColourAt& colour)
{
    testkit::png::WritePngRgb(path.toStdString(), w, h, [&](int y, uint8_t* rgb) { RgbRow(colour, w, y, rgb); });
}

// selects all of the field's text and types `text`, as a user does
void Type(TSpinEdit* field, const QString& text)
{
    field->Editor()->setFocus();
    field->Editor()->selectAll();
    QTest::keyClicks(field->Editor(), text);
}

TLayoutWindow::TFields Fields(TForm1& form)
{
    return {form.TopSize, form.BottomSize, form.LeftSize, form.RightSize,
            form.TopLen,  form.BottomLen,  form.LeftLen,  form.RightLen};
}

QStringList Texts(TForm1& form)
{
    QStringList texts;
    for (TSpinEdit* field : Fields(form))
        texts << field->Text();
    return texts;
}

// the eight values as the fields' texts: "20 20 20 20 20 20 20 20"
QStringList Values(const char* values) { return QString::fromLatin1(values).split(' '); }

QStringList FileNames(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the directory question with `directory`, typed into its name field, and OK.
std::unique_ptr<TModalAnswer> AnswerDirectory(const QString& directory)
{
    return std::make_unique<TModalAnswer>(
        [](QWidget* w) { return w->windowTitle() == "Select Directory"; },
        [directory](QWidget* dialog) {
            QLineEdit* edit = NameEdit(dialog);
            edit->setText(directory);
            AcceptButton(dialog)->click();
        });
}

}  // namespace

class LayoutWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensOnlyOnAPicture();
    void oneAtATime();
    void drag_data();
    void drag();
    void keys_data();
    void keys();
    void typedValuesMoveGuides_data();
    void typedValuesMoveGuides();
    void preview_data();
    void preview();
    void previewCornerAndEmptyMiddle();
    void zoomKeys();
    void suggest_data();
    void suggest();
    void exportAsTheCommandLine_data();
    void exportAsTheCommandLine();
    void exportRefusesAChangedFile();
    void exportRefusesAPipe();
    void accessible();

private:
    // a shown main window with `path` opened as a file dropped on it, and its layout window
    // opened by a double click on the picture, both shown
    std::unique_ptr<TForm1> OpenForm(const QString& path);
    TLayoutWindow* OpenLayout(TForm1& form);

    QTemporaryDir dir_;
    QString picture_;
};

void LayoutWindowTest::initTestCase()
{
    QApplication::setApplicationName(QString::fromUtf8("Вардолин"));
    QVERIFY(dir_.isValid());
    picture_ = dir_.filePath("picture.bmp");
    WriteBmp(picture_, PictureW, PictureH, Distinct);
}

// drops `path` on the window, as a file manager does; false when it did not open
static bool Drop(TForm1& form, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = form.SrcImage->mapTo(&form, QPoint(10, 10));
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    TShownBox box;
    const auto answer = AnswerMessageBox(box);
    const QString before = form.OpenDialog->FileName;
    QApplication::sendEvent(&form, &drop);
    const auto opened = [&] { return form.CutBox->isEnabled() && form.OpenDialog->FileName != before; };
    if (!QTest::qWaitFor([&] { return opened() || !box.text.isEmpty(); }) || !box.text.isEmpty()) {
        qWarning("the picture did not open: %s", qPrintable(box.text));
        return false;
    }
    return true;
}

std::unique_ptr<TForm1> LayoutWindowTest::OpenForm(const QString& path)
{
    auto form = std::make_unique<TForm1>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()) || !Drop(*form, path))
        return nullptr;
    return form;
}

TLayoutWindow* LayoutWindowTest::OpenLayout(TForm1& form)
{
    QTest::mouseDClick(form.SrcImage, Qt::LeftButton, {}, QPoint(5, 5));
    TLayoutWindow* window = form.LayoutWnd();
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

// Before a picture is open the double click, the context menu and Ctrl+L do nothing; after it
// each opens the window; closing it leaves the main window as it was.
void LayoutWindowTest::opensOnlyOnAPicture()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseDClick(form.SrcImage, Qt::LeftButton, {}, QPoint(5, 5));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), form.SrcImage->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form.SrcImage, &menu);
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QVERIFY(!form.LayoutWnd());
    QVERIFY(!QApplication::activePopupWidget());

    auto opened = OpenForm(picture_);
    QVERIFY(opened);
    // the context menu's one entry
    QTimer::singleShot(0, [] {
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* popup = static_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(popup->actions().size(), 1);
        QCOMPARE(popup->actions()[0]->text(), QString::fromUtf8("Разметка…\tCtrl+L"));
        popup->actions()[0]->trigger();
        popup->close();
    });
    QContextMenuEvent menu2(QContextMenuEvent::Mouse, QPoint(5, 5), opened->SrcImage->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(opened->SrcImage, &menu2);
    QTRY_VERIFY(opened->LayoutWnd() && opened->LayoutWnd()->isVisible());
    QCOMPARE(opened->LayoutWnd()->windowTitle(), QString::fromUtf8("Разметка"));
    QVERIFY(!opened->LayoutWnd()->isModal());

    opened->LayoutWnd()->close();
    QTRY_VERIFY(!opened->LayoutWnd());
    opened->activateWindow();
    QVERIFY(WaitUntilActive(opened.get()));
    QTest::keyClick(opened.get(), Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(opened->LayoutWnd() && opened->LayoutWnd()->isVisible());
}

void LayoutWindowTest::oneAtATime()
{
    auto form = OpenForm(picture_);
    QVERIFY(form);
    TLayoutWindow* first = OpenLayout(*form);
    QVERIFY(first);
    QTest::mouseDClick(form->SrcImage, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(form->LayoutWnd(), first);
    QCOMPARE(form->findChildren<TLayoutWindow*>().size(), 1);
    // resizable, and the main window's fields still take typing beside it
    QVERIFY(first->minimumSize() != first->maximumSize());
    Type(form->TopSize, "7");
    QCOMPARE(first->Params().TopSize, 7);

    // another picture opened in the main window takes this window's place
    const QString other = dir_.filePath("other.bmp");
    WriteBmp(other, FrameW, FrameH, Noise);
    QVERIFY(Drop(*form, other));
    QCOMPARE(form->LayoutWnd(), first);
    QCOMPARE(first->View->Picture().size(), QSize(FrameW, FrameH));
    QCOMPARE(first->View->Picture().pixel(3, 2), Noise(3, 2) | 0xFF000000u);
}

// A drag of each guide by `move` screen pixels at 4x: the fields take the values, the opposite
// length linked; a drag beyond the picture stops at its edge.
void LayoutWindowTest::drag_data()
{
    QTest::addColumn<int>("guide");
    QTest::addColumn<int>("move");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("top size down 3 px") << int(gkTopSize) << 12 << Values("23 20 20 20 20 20 20 20");
    QTest::newRow("bottom size down 2 px") << int(gkBottomSize) << 8 << Values("20 18 20 20 20 20 20 20");
    QTest::newRow("left size left 5 px") << int(gkLeftSize) << -20 << Values("20 20 15 20 20 20 20 20");
    QTest::newRow("right size left 1 px") << int(gkRightSize) << -4 << Values("20 20 20 21 20 20 20 20");
    QTest::newRow("top length, bottom follows") << int(gkTopLen) << 40 << Values("20 20 20 20 30 30 20 20");
    QTest::newRow("bottom length, top follows") << int(gkBottomLen) << -16 << Values("20 20 20 20 16 16 20 20");
    QTest::newRow("left length, right follows") << int(gkLeftLen) << 4 << Values("20 20 20 20 20 20 21 21");
    QTest::newRow("right length past the bottom") << int(gkRightLen) << 1000 << Values("20 20 20 20 20 20 60 60");
    QTest::newRow("top size past the top") << int(gkTopSize) << -1000 << Values("0 20 20 20 20 20 20 20");
    QTest::newRow("half a pixel rounds") << int(gkLeftSize) << 6 << Values("20 20 22 20 20 20 20 20");
}

void LayoutWindowTest::drag()
{
    QFETCH(int, guide);
    QFETCH(int, move);
    QFETCH(QStringList, values);
    auto form = OpenForm(picture_);
    QVERIFY(form);
    TLayoutWindow* window = OpenLayout(*form);
    QVERIFY(window);
    window->SetZoom(4);
    TGuide* g = window->View->Guide(TGuideKind(guide));
    QCOMPARE(g->cursor().shape(), g->Vertical() ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    // grabbed on its line, half way along it; the pointer's points are the view's, each given
    // to the guide where it stands then, as the guide moves under a real pointer
    const QPoint from = g->Vertical() ? QPoint(g->LineAt(), g->y() + g->height() / 2)
                                      : QPoint(g->x() + g->width() / 2, g->LineAt());
    const QPoint to = from + (g->Vertical() ? QPoint(move, 0) : QPoint(0, move));
    TLayoutView* view = window->View;
    QTest::mousePress(g, Qt::LeftButton, {}, g->mapFrom(view, from));
    QTest::mouseMove(g, g->mapFrom(view, (from + to) / 2));
    QTest::mouseMove(g, g->mapFrom(view, to));
    QTest::mouseRelease(g, Qt::LeftButton, {}, g->mapFrom(view, to));
    QCOMPARE(Texts(*form), values);
}

// Tab from the first guide reaches each guide in the fields' order; the arrows move it 1 px,
// with Shift 10, toward the edge for the bottom and right sizes; an arrow across a guide does
// nothing.
void LayoutWindowTest::keys_data()
{
    QTest::addColumn<int>("guide");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("top size down twice") << int(gkTopSize) << int(Qt::Key_Down) << false << 2 << Values("22 20 20 20 20 20 20 20");
    QTest::newRow("bottom size down") << int(gkBottomSize) << int(Qt::Key_Down) << false << 1 << Values("20 19 20 20 20 20 20 20");
    QTest::newRow("left size shift left") << int(gkLeftSize) << int(Qt::Key_Left) << true << 1 << Values("20 20 10 20 20 20 20 20");
    QTest::newRow("right size left thrice") << int(gkRightSize) << int(Qt::Key_Left) << false << 3 << Values("20 20 20 23 20 20 20 20");
    QTest::newRow("top length shift right") << int(gkTopLen) << int(Qt::Key_Right) << true << 1 << Values("20 20 20 20 30 30 20 20");
    QTest::newRow("bottom length left 5") << int(gkBottomLen) << int(Qt::Key_Left) << false << 5 << Values("20 20 20 20 15 15 20 20");
    QTest::newRow("left length shift up") << int(gkLeftLen) << int(Qt::Key_Up) << true << 1 << Values("20 20 20 20 20 20 10 10");
    QTest::newRow("right length down twice") << int(gkRightLen) << int(Qt::Key_Down) << false << 2 << Values("20 20 20 20 20 20 22 22");
    QTest::newRow("across the top size") << int(gkTopSize) << int(Qt::Key_Left) << false << 1 << Values("20 20 20 20 20 20 20 20");
    QTest::newRow("left size below zero") << int(gkLeftSize) << int(Qt::Key_Left) << true << 3 << Values("20 20 -10 20 20 20 20 20");
}

void LayoutWindowTest::keys()
{
    QFETCH(int, guide);
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(int, presses);
    QFETCH(QStringList, values);
    auto form = OpenForm(picture_);
    QVERIFY(form);
    TLayoutWindow* window = OpenLayout(*form);
    QVERIFY(window);
    QVERIFY(WaitUntilActive(window));
    window->View->Guide(gkTopSize)->setFocus();
    for (int i = 0; i < guide; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TGuide* g = window->View->Guide(TGuideKind(guide));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(g));
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(g, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(Texts(*form), values);
}

// Typed into the main window, a value moves its guide at once to the pixel of the view where
// the picture's coordinate lies (the picture starts at the view's margin), and the guide is drawn
// there; values beyond the picture or negative stop at its edge.
void LayoutWindowTest::typedValuesMoveGuides_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("guide");
    QTest::addColumn<int>("at");  // in picture pixels
    for (double zoom : {1.0, 4.0, 32.0}) {
        const QByteArray z = QByteArray::number(zoom) + "x: ";
        QTest::newRow(z + "top size") << zoom << "TopSize" << "13" << int(gkTopSize) << 13;
        QTest::newRow(z + "bottom size") << zoom << "BottomSize" << "9" << int(gkBottomSize) << PictureH - 9;
        QTest::newRow(z + "left size negative") << zoom << "LeftSize" << "-7" << int(gkLeftSize) << 0;
        QTest::newRow(z + "right size past the left") << zoom << "RightSize" << "500" << int(gkRightSize) << 0;
        QTest::newRow(z + "top length") << zoom << "TopLen" << "35" << int(gkTopLen) << 20 + 35;
        QTest::newRow(z + "bottom length follows the top") << zoom << "TopLen" << "41" << int(gkBottomLen) << 20 + 41;
        QTest::newRow(z + "left length past the bottom") << zoom << "LeftLen" << "999" << int(gkLeftLen) << PictureH;
        QTest::newRow(z + "right length follows the left") << zoom << "LeftLen" << "3" << int(gkRightLen) << 20 + 3;
    }
}

void LayoutWindowTest::typedValuesMoveGuides()
{
    QFETCH(double, zoom);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, guide);
    QFETCH(int, at);
    auto form = OpenForm(picture_);
    QVERIFY(form);
    TLayoutWindow* window = OpenLayout(*form);
    QVERIFY(window);
    window->SetZoom(zoom);
    QCOMPARE(window->Zoom(), zoom);
    Type(form->findChild<TSpinEdit*>(field), text);
    TGuide* g = window->View->Guide(TGuideKind(guide));
    const int expected = TLayoutView::Margin + int(at * zoom);
    QCOMPARE(g->LineAt(), expected);
    // drawn there, a third of the way along its line (where no other guide crosses it)
    const QPoint pixel = g->Vertical() ? QPoint(expected, g->y() + g->height() / 3)
                                       : QPoint(g->x() + g->width() / 3, expected);
    const QImage shown = window->View->grab(QRect(pixel, QSize(1, 1))).toImage();
    QCOMPARE(QColor(shown.pixel(0, 0)), TLayoutView::GuideColour(TGuideKind(guide), g->hasFocus()));
}

// the preview's frame, pixel for pixel, against the pieces of the core's own cut put together
void LayoutWindowTest::preview_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("tiled");
    for (const QSize size : {QSize(37, 29), QSize(100, 80), QSize(251, 173)})
        for (bool tiled : {false, true})
            QTest::addRow("%dx%d %s", size.width(), size.height(), tiled ? "tiled" : "stretched") << size << tiled;
}

void LayoutWindowTest::preview()
{
    QFETCH(QSize, size);
    QFETCH(bool, tiled);
    auto form = OpenForm(picture_);
    QVERIFY(form);
    TLayoutWindow* window = OpenLayout(*form);
    QVERIFY(window);
    const std::pair<TSpinEdit*, const char*> typed[] = {{form->TopSize, "7"},  {form->BottomSize, "9"},
                                                        {form->LeftSize, "5"}, {form->RightSize, "11"},
                                                        {form->TopLen, "13"},  {form->LeftLen, "17"}};
    for (const auto& [field, text] : typed)
        Type(field, text);
    for (const auto& [box, value] : {std::pair{window->PreviewWidth, size.width()}, {window->PreviewHeight, size.height()}}) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::number(value));
    }
    if (tiled != window->TiledBox->isChecked())
        QTest::mouseClick(window->TiledBox, Qt::LeftButton, {}, QPoint(6, window->TiledBox->height() / 2));
    QCOMPARE(window->Preview->Tiled(), tiled);
    QCOMPARE(window->Preview->FrameSize(), size);

    // the core's pieces of the same picture and values, the middle one among them
    TPicture picture;
    picture.LoadFromFile(picture_.toStdString(), TLoadOptions::ForDisplay(32));
    TSliceParams p = window->Params();
    p.Center = true;
    std::array<TBitmap, MaxPieceCount> pieces;
    CutPieces(picture, p, TLoadOptions::ForDisplay(32), [&](TPieceKind kind, const TBitmap& piece) { pieces[kind] = piece; });
    const auto at = [&](TPieceKind kind, int x, int y) {
        uint32_t c;
        pieces[kind].ReadRow(y, x, 1, &c);
        return QRgb(c | 0xFF000000u);
    };
    // index i of a run of `room` pixels drawn from `n`: tiled from its start, or stretched to the
    // nearest source pixel of each pixel's centre
    const auto along = [tiled](int i, int room, int n) { return tiled ? i % n : int((2 * i + 1) * n / (2 * room)); };
    const int w = size.width(), h = size.height();
    const int L = p.LeftSize, R = p.RightSize, T = p.TopSize, B = p.BottomSize;
    const auto expected = [&](int x, int y) {
        const int col = x < L ? 0 : x >= w - R ? 2 : 1;
        const int row = y < T ? 0 : y >= h - B ? 2 : 1;
        const int cx = col == 0 ? x : col == 2 ? x - (w - R) : along(x - L, w - L - R, pieces[pkCenter].Width());
        const int cy = row == 0 ? y : row == 2 ? y - (h - B) : along(y - T, h - T - B, pieces[pkCenter].Height());
        switch (row * 3 + col) {
        case 0: return at(pkLeftTop, x, y);
        case 1: return at(pkTop, along(x - L, w - L - R, p.TopLen), y);
        case 2: return at(pkRightTop, cx, y);
        case 3: return at(pkLeft, x, along(y - T, h - T - B, p.LeftLen));
        case 4: return at(pkCenter, cx, cy);
        case 5: return at(pkRight, cx, along(y - T, h - T - B, p.RightLen));
        case 6: return at(pkLeftBottom, x, cy);
        case 7: return at(pkBottom, along(x - L, w - L - R, p.BottomLen), cy);
        default: return at(pkRightBottom, cx, cy);
        }
    };
    const QImage shown = window->Preview->grab(QRect(QPoint(0, 0), size)).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), size);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (shown.pixel(x, y) != expected(x, y))
                QFAIL(qPrintable(QString("pixel (%1, %2): %3, not %4").arg(x).arg(y)
                                     .arg(shown.pixel(x, y), 8, 16).arg(expected(x, y), 8, 16)));
}

// the corner handle sets the size and the size fields; the middle left empty shows nothing of
// the picture, the frame around it unchanged
void LayoutWindowTest::previewCornerAndEmptyMiddle()
{
    auto form = OpenForm(picture_);
    QVERIFY(form);
    TLayoutWindow* window = OpenLayout(*form);
    QVERIFY(window);
    TStretchPreview* preview = window->Preview;
    const QSize before = preview->FrameSize();
    const QPoint grip(before.width() + 4, before.height() + 4);
    QTest::mousePress(preview, Qt::LeftButton, {}, grip);
    QTest::mouseMove(preview, grip + QPoint(-30, 12));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, grip + QPoint(-30, 12));
    const QSize after = before + QSize(-30, 12);
    QCOMPARE(preview->FrameSize(), after);
    QCOMPARE(QSize(window->PreviewWidth->value(), window->PreviewHeight->value()), after);

    const QImage filled = preview->Frame();
    QTest::mouseClick(window->MiddleBox, Qt::LeftButton, {}, QPoint(6, window->MiddleBox->height() / 2));
    QVERIFY(!preview->Middle());
    const QImage empty = preview->Frame();
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const bool middle = x >= 20 && x < after.width() - 20 && y >= 20 && y < after.height() - 20;
            QCOMPARE(empty.pixel(x, y), middle ? QRgb(0) : filled.pixel(x, y));
        }
}

// Ctrl+plus and Ctrl+minus step through the zooms, Ctrl+0 fits, Ctrl+1 is 1:1, Ctrl+wheel zooms
void LayoutWindowTest::zoomKeys()
{
    auto form = OpenForm(picture_);
    QVERIFY(form);
    TLayoutWindow* window = OpenLayout(*form);
    QVERIFY(window);
    QVERIFY(WaitUntilActive(window));
    const double fit = window->FitZoom();
    QCOMPARE(window->Zoom(), fit);
    QVERIFY(fit > 1 && fit < TLayoutView::MaxZoom);  // a small picture in a large window
    TGuide* guide = window->View->Guide(gkTopSize);
    guide->setFocus();
    QTest::keyClick(guide, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(window->Zoom(), 1.0);
    QCOMPARE(window->ZoomLabel->text(), QString("100 %"));
    QTest::keyClick(guide, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(window->Zoom(), 2.0);
    QTest::keyClick(guide, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(window->Zoom(), 3.0);
    QTest::keyClick(guide, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(window->Zoom(), 2.0);
    QTest::keyClick(guide, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(window->Zoom(), fit);
    // never beyond 32x, never below the fit or 1:1, whichever is smaller
    window->SetZoom(24);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(guide, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(window->Zoom(), 32.0);
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(guide, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(window->Zoom(), 1.0);
    QCOMPARE(TGuideKind(QApplication::focusWidget() == guide ? gkTopSize : gkBottomSize), gkTopSize);

    const QPoint at(30, 30);
    QWheelEvent wheel(QPointF(at), QPointF(window->View->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->View, &wheel);
    QCOMPARE(window->Zoom(), 2.0);
    // the pixels are drawn without smoothing, and a grid from 8x
    window->SetZoom(8);
    const QImage shown = window->View->grab(QRect(TLayoutView::Margin + 8 * 50, TLayoutView::Margin + 8 * 40, 8, 8)).toImage();
    QCOMPARE(shown.pixel(3, 3), shown.pixel(6, 6));
    QVERIFY(shown.pixel(0, 3) != shown.pixel(3, 3));  // the grid line between two pixels
}

void LayoutWindowTest::suggest_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<QStringList>("values");  // empty: no suggestion
    QTest::newRow("a frame of 6-pixel bands") << "frame.bmp" << 0 << Values("6 6 6 6 48 48 28 28");
    QTest::newRow("noise: nothing repeats") << "noise.bmp" << 0 << QStringList();
    QTest::newRow("a blurred frame, exact") << "blurred.bmp" << 0 << QStringList();
    QTest::newRow("a blurred frame, 2 levels") << "blurred.bmp" << 2 << Values("6 6 6 6 48 48 28 28");
}

// "Подобрать" writes the core's suggestion into the main window's fields, where the guides follow;
// where nothing repeats it says so and leaves the values
void LayoutWindowTest::suggest()
{
    QFETCH(QString, file);
    QFETCH(int, tolerance);
    QFETCH(QStringList, values);
    const QString path = dir_.filePath(file);
    const TColourAt colour = file == "frame.bmp" ? TColourAt(Frame) : file == "blurred.bmp" ? TColourAt(BlurredFrame)
                                                                                           : TColourAt(Noise);
    WriteBmp(path, FrameW, FrameH, colour);
    auto form = OpenForm(path);
    QVERIFY(form);
    TLayoutWindow* window = OpenLayout(*form);
    QVERIFY(window);

    // the core's own answer for the same pixels
    TBitmap bitmap(pf32bit);
    bitmap.SetWidth(FrameW);
    bitmap.SetHeight(FrameH);
    for (int y = 0; y < FrameH; ++y)
        for (int x = 0; x < FrameW; ++x)
            reinterpret_cast<uint32_t*>(bitmap.ScanLine(y))[x] = colour(x, y) | 0xFF000000u;
    TSuggestOptions options;
    options.Tolerance = tolerance;
    const std::optional<TSliceParams> core = SuggestBorder(bitmap, options);
    QCOMPARE(core.has_value(), !values.isEmpty());

    window->ToleranceEdit->setFocus();
    window->ToleranceEdit->selectAll();
    QTest::keyClicks(window->ToleranceEdit, QString::number(tolerance));

    TShownBox box;
    const auto answer = AnswerMessageBox(box);
    QTest::mouseClick(window->SuggestBtn, Qt::LeftButton);
    if (values.isEmpty()) {
        QTRY_VERIFY(answer->Answered());
        QVERIFY(box.text.contains(QString::fromUtf8("оставлены")));
        QCOMPARE(Texts(*form), Values("20 20 20 20 20 20 20 20"));
        return;
    }
    QCOMPARE(Texts(*form), values);
    const QStringList fromCore = {QString::number(core->TopSize), QString::number(core->BottomSize),
                                  QString::number(core->LeftSize), QString::number(core->RightSize),
                                  QString::number(core->TopLen), QString::number(core->BottomLen),
                                  QString::number(core->LeftLen), QString::number(core->RightLen)};
    QCOMPARE(Texts(*form), fromCore);
    QCOMPARE(window->View->Guide(gkRightLen)->LineAt(), window->View->ToView(FrameH - 6));
    // the user undoes it by typing
    Type(form->TopSize, "20");
    QCOMPARE(window->Params().TopSize, 20);
}

void LayoutWindowTest::exportAsTheCommandLine_data()
{
    QTest::addColumn<QString>("picture");
    QTest::newRow("bmp") << picture_;
    // the PNG pieces are crops of the file's own samples, which its load must keep
    const QString png = dir_.filePath("png/picture.png");
    QVERIFY(QDir().mkpath(dir_.filePath("png")));
    WritePng(png, PictureW, PictureH, Distinct);
    QTest::newRow("png") << png;
}

// "Экспорт…" asks the directory question and writes the files that
// `vardolin-slice --format png --center --json` and `--format 9png` write for the same file and
// values, byte for byte
void LayoutWindowTest::exportAsTheCommandLine()
{
    QFETCH(QString, picture);
    auto form = OpenForm(picture);
    QVERIFY(form);
    TLayoutWindow* window = OpenLayout(*form);
    QVERIFY(window);
    Type(form->TopSize, "11");
    Type(form->RightSize, "13");
    Type(form->LeftLen, "150");  // beyond the picture, RightLen linked: white where it has no pixel
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    const QString byWindow = dir_.filePath("window-export-" + tag), byCommand = dir_.filePath("command-export-" + tag);
    QVERIFY(QDir().mkpath(byWindow));

    const auto answer = AnswerDirectory(byWindow);
    // an error the export reports is answered, failing the test instead of holding it
    TShownBox error;
    const auto errorAnswer = AnswerMessageBox(error);
    QTest::mouseClick(window->ExportBtn, Qt::LeftButton);
    QTRY_VERIFY2(answer->Answered(), qPrintable(answer->Stray()));
    QVERIFY2(error.text.isEmpty(), qPrintable(error.text));

    // the source as the window names it (slices.json holds its name): on Windows with "\", as
    // the dropped file's path comes
    const std::string source = EncodeFileName(form->OpenDialog->FileName);
    std::ostringstream out, err;
    const std::vector<std::string> args = {"--top-size", "11", "--right-size", "13", "--left-len", "150", "--right-len", "150",
                                           "--format", "png", "--center", "--json",
                                           source, byCommand.toStdString()};
    QVERIFY2(TSliceCommand::Run(args, out, err) == 0, err.str().c_str());
    // and the nine-patch as `vardolin-slice --format 9png` makes it
    const std::vector<std::string> nine = {"--top-size", "11", "--right-size", "13", "--format", "9png",
                                           source, byCommand.toStdString()};
    QVERIFY2(TSliceCommand::Run(nine, out, err) == 0, err.str().c_str());
    const QStringList files = FileNames(byCommand);
    QCOMPARE(files.size(), 11);  // nine pieces, slices.json and picture.9.png
    QVERIFY(files.contains("picture.9.png"));
    QCOMPARE(FileNames(byWindow), files);
    for (const QString& name : files)
        QVERIFY2(Contents(byWindow + "/" + name) == Contents(byCommand + "/" + name), qPrintable(name));
}

// a picture file that changed after it was opened is not exported: what is written would not be
// what the window shows
void LayoutWindowTest::exportRefusesAChangedFile()
{
    const QString path = dir_.filePath("changing.bmp");
    WriteBmp(path, PictureW, PictureH, Distinct);
    auto form = OpenForm(path);
    QVERIFY(form);
    TLayoutWindow* window = OpenLayout(*form);
    QVERIFY(window);
    WriteBmp(path, PictureW + 1, PictureH, Noise);

    TShownBox box;
    const auto answer = AnswerMessageBox(box);
    QTest::mouseClick(window->ExportBtn, Qt::LeftButton);
    QTRY_VERIFY(answer->Answered());
    QVERIFY(box.text.contains(QString::fromUtf8("изменился")));
    QVERIFY(!QApplication::activeModalWidget());
}

// a picture read from a named pipe cannot be read again for the export: it is refused at once,
// never waiting for a writer that will not come
void LayoutWindowTest::exportRefusesAPipe()
{
#ifdef _WIN32
    QSKIP("named pipes in the file system: POSIX only");
#else
    // a PNG, which is read to its end (a BMP reads no further than a pipe's size, 0)
    const testkit::Bytes png = testkit::png::Encode(testkit::png::RandomSamples(PictureW, PictureH, 2, 8, 1));
    const QString pipe = dir_.filePath("pipe.png");
    const QByteArray pipeName = QFile::encodeName(pipe);
    QVERIFY(::mkfifo(pipeName.constData(), 0600) == 0);
    // The writer is connected before the window opens the pipe: a pipe that no writer holds
    // reads as empty at once, so a window that came first would find nothing to open. The
    // test's own reader lets the writer's open return and never reads; the window gets the bytes.
    const int holder = ::open(pipeName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(holder >= 0);
    std::promise<void> connected;
    std::thread writer([&] {
        const int fd = ::open(pipeName.constData(), O_WRONLY | O_CLOEXEC);
        connected.set_value();
        if (fd >= 0) {
            (void)!::write(fd, png.data(), png.size());
            ::close(fd);
        }
    });
    connected.get_future().wait();
    auto form = OpenForm(pipe);
    // whatever the window left unread (all of it, where it never read the pipe) is drained
    // here, so that the writer ends
    char sink[4096];
    ::fcntl(holder, F_SETFL, ::fcntl(holder, F_GETFL) & ~O_NONBLOCK);
    while (::read(holder, sink, sizeof sink) > 0) {
    }
    writer.join();
    ::close(holder);
    QVERIFY(form);
    TLayoutWindow* window = OpenLayout(*form);
    QVERIFY(window);

    TShownBox box;
    const auto answer = AnswerMessageBox(box);
    QTest::mouseClick(window->ExportBtn, Qt::LeftButton);
    QTRY_VERIFY(answer->Answered());
    QVERIFY(box.text.contains(QString::fromUtf8("не обычный файл")));
#endif
}

// each guide is read as its field's caption without the colon, its value the field's; the zoom
// and the preview have names
void LayoutWindowTest::accessible()
{
    auto form = OpenForm(picture_);
    QVERIFY(form);
    TLayoutWindow* window = OpenLayout(*form);
    QVERIFY(window);
    Type(form->BottomLen, "33");
    const char* const names[GuideCount] = {"Сверху",        "Снизу",        "Слева",       "Справа",
                                           "Длина верхней", "Длина нижней", "Длина левой", "Длина правой"};
    const TLayoutWindow::TFields fields = Fields(*form);
    for (int k = 0; k < GuideCount; ++k) {
        QAccessibleInterface* guide = QAccessible::queryAccessibleInterface(window->View->Guide(TGuideKind(k)));
        QVERIFY(guide);
        QCOMPARE(guide->text(QAccessible::Name), QString::fromUtf8(names[k]));
        QCOMPARE(guide->text(QAccessible::Value), fields[k]->Text());
        QVERIFY(guide->valueInterface());
        QCOMPARE(guide->valueInterface()->currentValue().toInt(), fields[k]->Value());
    }
    QCOMPARE(window->ZoomLabel->accessibleName(), QString::fromUtf8("Масштаб"));
    QVERIFY(!window->ZoomLabel->accessibleDescription().isEmpty());
    QCOMPARE(window->Preview->accessibleName(), QString::fromUtf8("Растянутая рамка"));
    QVERIFY(window->Preview->accessibleDescription().contains(QString::number(window->Preview->FrameSize().width())));
}

QTEST_MAIN(LayoutWindowTest)
#include "LayoutWindowTest.moc"
