// The picture control: only the exposed part is drawn, nothing of a background is painted, later
// previews cover earlier ones, a drawing failure is reported once; and the source view's scrolling.

#include "system/Errors.h"
#include "Image.h"
#include "Main.h"
#include "ModalDriver.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <climits>

#include <utility>
#include <vector>

using vardolin::TBitmap;

namespace {

// a picture whose pixel (x, y) is ColourAt(x, y), or that fails to draw; it notes what it was asked
struct TDrawLog {
    std::vector<QRect> areas;
    uint32_t background = 0;
};

uint32_t ColourAt(int x, int y) { return uint32_t((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF)); }

class TFakeGraphic : public vardolin::TGraphic {
public:
    // fails: every drawing throws; failsOnce: only the first, as a JPEG whose decoding fails
    TFakeGraphic(int w, int h, TDrawLog* log, bool fails = false, bool failsOnce = false)
        : w_(w), h_(h), log_(log), fails_(fails), failsOnce_(failsOnce)
    {
    }
    const char* ClassName() const override { return "TFakeGraphic"; }
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    void Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t stride, uint32_t background) const override
    {
        if (log_) {
            log_->areas.push_back(QRect(x, y, w, h));
            log_->background = background;
        }
        if (fails_)
            throw vardolin::EInvalidGraphic("JPEG error #42");
        if (std::exchange(failsOnce_, false))
            throw vardolin::EInvalidGraphic("JPEG error #11");
        for (int j = 0; j < h; ++j) {
            auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + j * stride);
            for (int i = 0; i < w; ++i)
                row[i] = ColourAt(x + i, y + j);
        }
    }

private:
    int w_, h_;
    TDrawLog* log_;
    bool fails_;
    mutable bool failsOnce_;
};

TBitmap Piece(vardolin::TPixelFormat format, int w, int h, uint32_t colour)
{
    TBitmap piece(format);
    piece.SetWidth(w);
    piece.SetHeight(h);
    std::vector<uint32_t> row(size_t(w), colour);
    for (int y = 0; y < h; ++y)
        piece.WriteRow(y, 0, w, row.data());
    return piece;
}

uint32_t Shown(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

}  // namespace

class ImageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName(QString::fromUtf8("Вардолин")); }
    void drawsOnlyTheExposedPart();
    void previews();
    void drawingFailureIsReportedOnce_data();
    void drawingFailureIsReportedOnce();
    void failedDecodingShowsWhatWasDecoded();
    void sourceViewScrolling();
};

void ImageTest::drawsOnlyTheExposedPart()
{
    QScrollArea box;
    box.resize(200, 150);
    box.viewport()->setBackgroundRole(QPalette::Window);
    auto* image = new TImage;
    image->SetAutoSize(true);
    box.setWidget(image);
    TDrawLog log;
    image->SetGraphic(std::make_unique<TFakeGraphic>(2000, 1500, &log));
    QCOMPARE(image->size(), QSize(2000, 1500));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    const QSize visible = box.viewport()->size();
    for (QPoint scroll : {QPoint(0, 0), QPoint(1000, 700), QPoint(1800, 1350)}) {
        box.horizontalScrollBar()->setValue(scroll.x());
        box.verticalScrollBar()->setValue(scroll.y());
        log.areas.clear();
        const QImage shown = box.viewport()->grab().toImage();
        QVERIFY(!log.areas.empty());
        const QRect seen(QPoint(box.horizontalScrollBar()->value(), box.verticalScrollBar()->value()), visible);
        for (const QRect& area : log.areas)
            QVERIFY2(seen.contains(area), qPrintable(QString("drew %1,%2 %3x%4").arg(area.x()).arg(area.y())
                                                         .arg(area.width()).arg(area.height())));
        QCOMPARE(Shown(shown, 0, 0), ColourAt(seen.x(), seen.y()));
        QCOMPARE(Shown(shown, visible.width() - 1, visible.height() - 1),
                 ColourAt(seen.right(), seen.bottom()));
    }
    // transparent pixels are drawn over the box's own colour
    QCOMPARE(log.background, box.viewport()->palette().color(QPalette::Window).rgb() & 0xFFFFFFu);
}

void ImageTest::previews()
{
    const uint32_t beneath = 0x00FF00, first = 0x0000FF, second = 0xFF00FF, large = 0xFFFF00;
    QWidget parent;
    parent.resize(200, 100);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(beneath));
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);

    auto preview = [&](int x, int y) {
        auto* image = new TImage(&parent);
        image->setGeometry(x, y, 97, 41);
        return image;
    };
    TImage* earlier = preview(0, 0);
    TImage* later = preview(10, 0);
    TImage* cutOff = preview(0, 50);
    TImage* empty = preview(100, 50);
    earlier->SetBitmap(Piece(vardolin::pf32bit, 20, 20, first));  // rows shown as they are
    later->SetBitmap(Piece(vardolin::pf16bit, 20, 20, second));   // through the graphic's Draw
    cutOff->SetBitmap(Piece(vardolin::pf32bit, 120, 60, large));
    empty->SetBitmap(TBitmap(vardolin::pf32bit));
    QVERIFY(empty->Bitmap() && empty->Bitmap()->Empty());
    // an empty piece at the end of the 32-bit range (Слева 0, Снизу -2147483648): its sides
    // never make the drawn rectangle (the arithmetic is PicturePart's, tested under UBSan)
    TImage* farEnd = preview(100, 0);
    TBitmap farPiece(vardolin::pf32bit);
    farPiece.SetHeight(INT_MIN);
    farEnd->SetBitmap(farPiece);
    QCOMPARE(farEnd->Picture().Height(), INT_MIN);

    const QImage shown = parent.grab().toImage();
    QCOMPARE(Shown(shown, 5, 5), first);
    QCOMPARE(Shown(shown, 15, 5), second);     // the later preview over the earlier one
    QCOMPARE(Shown(shown, 40, 5), beneath);    // no background of its own
    QCOMPARE(Shown(shown, 5, 30), beneath);
    QCOMPARE(Shown(shown, 96, 90), large);     // the piece up to the preview's 97 x 41 ...
    QCOMPARE(Shown(shown, 97, 60), beneath);   // ... and no further
    QCOMPARE(Shown(shown, 50, 91), beneath);
    QCOMPARE(Shown(shown, 110, 60), beneath);  // an empty piece shows nothing
    QCOMPARE(Shown(shown, 110, 10), beneath);
}

void ImageTest::drawingFailureIsReportedOnce_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("a picture with pixels") << QSize(50, 50);
    // an empty JPEG file fails at its first drawing too
    QTest::newRow("a 0 x 0 picture") << QSize(0, 0);
}

void ImageTest::drawingFailureIsReportedOnce()
{
    QFETCH(QSize, size);
    TImage image;
    image.resize(50, 50);
    TDrawLog log;
    image.SetGraphic(std::make_unique<TFakeGraphic>(size.width(), size.height(), &log, true));

    TShownBox box;
    const auto answer = AnswerMessageBox(box);
    image.show();
    QVERIFY(QTest::qWaitForWindowExposed(&image));
    QTRY_VERIFY2(answer->Answered(), qPrintable(answer->Stray()));
    QCOMPARE(box.text, QString("JPEG error #42."));

    // later paints fail again, quietly
    TShownBox again;
    const auto second = AnswerMessageBox(again);
    const size_t paints = log.areas.size();
    image.repaint();
    image.update();
    ProcessPostedEvents();
    QVERIFY(log.areas.size() > paints);
    QVERIFY(!second->Answered());
}

void ImageTest::failedDecodingShowsWhatWasDecoded()
{
    // the paint in which the decoding fails already shows the picture as the failure left it,
    // without waiting for the next exposure of the view
    TImage image;
    image.resize(40, 30);
    image.SetGraphic(std::make_unique<TFakeGraphic>(40, 30, nullptr, false, true));
    TShownBox box;
    const auto answer = AnswerMessageBox(box);
    QImage shot(image.size(), QImage::Format_RGB32);
    shot.fill(Qt::black);
    image.render(&shot);
    for (const QPoint at : {QPoint(0, 0), QPoint(39, 29), QPoint(17, 11)})
        QCOMPARE(Shown(shot, at.x(), at.y()), ColourAt(at.x(), at.y()));
    QTRY_VERIFY2(answer->Answered(), qPrintable(answer->Stray()));
    QCOMPARE(box.text, QString("JPEG error #11."));
}

void ImageTest::sourceViewScrolling()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QScrollBar* across = form.ScrollBox1->horizontalScrollBar();
    QScrollBar* down = form.ScrollBox1->verticalScrollBar();

    form.SrcImage->SetGraphic(std::make_unique<TFakeGraphic>(2000, 1500, nullptr));
    QCOMPARE(form.SrcImage->size(), QSize(2000, 1500));
    QTRY_VERIFY(across->isVisible() && down->isVisible());
    QCOMPARE(across->maximum(), 2000 - form.ScrollBox1->viewport()->width());
    QCOMPARE(down->maximum(), 1500 - form.ScrollBox1->viewport()->height());
    for (QScrollBar* bar : {across, down}) {
        QCOMPARE(bar->singleStep(), 8);
        QVERIFY(!bar->hasTracking());
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(across->pageStep(), form.ScrollBox1->viewport()->width());
    QCOMPARE(down->pageStep(), form.ScrollBox1->viewport()->height());

    // a smaller picture shrinks the control and the bars go; an empty one keeps the size
    form.SrcImage->SetGraphic(std::make_unique<TFakeGraphic>(50, 40, nullptr));
    QCOMPARE(form.SrcImage->size(), QSize(50, 40));
    QTRY_VERIFY(!across->isVisible() && !down->isVisible());
    form.SrcImage->SetGraphic(std::make_unique<TFakeGraphic>(0, 0, nullptr));
    QCOMPARE(form.SrcImage->size(), QSize(50, 40));
}

QTEST_MAIN(ImageTest)
#include "ImageTest.moc"
