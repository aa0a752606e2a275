// Scaling a picture for the preview: the rectangle it takes, the source pixel behind each pixel
// shown, and how little of the picture is drawn at once.

#include "PreviewArea.h"

#include "system/Errors.h"
#include "Graphic.h"

#include <QImage>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// A picture of any size that holds no pixels: each pixel is computed from its coordinates (12 bits
// of x, then 12 bits of y), and every Draw is recorded.
class TFakeGraphic : public vardolin::TGraphic {
public:
    TFakeGraphic(int width, int height, bool fails = false) : width_(width), height_(height), fails_(fails) {}
    const char* ClassName() const override { return "TFakeGraphic"; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }

    static uint32_t Pixel(int x, int y) { return uint32_t(x & 0xFFF) << 12 | uint32_t(y & 0xFFF); }

    void Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride, uint32_t) const override
    {
        if (fails_)
            throw vardolin::EInvalidGraphic("JPEG error #20");
        outside |= x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width_ || y + h > height_;
        largest = std::max<int64_t>(largest, int64_t(w) * h);
        drawn += int64_t(w) * h;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                dst[j * dstStride / 4 + i] = Pixel(x + i, y + j) | 0xAB000000u;  // a stray fourth byte
    }

    mutable bool outside = false;  // an area beyond the picture was asked for
    mutable int64_t largest = 0;   // the most pixels of one Draw
    mutable int64_t drawn = 0;     // pixels drawn altogether

private:
    int width_, height_;
    bool fails_;
};

}  // namespace

class PreviewAreaTest : public QObject {
    Q_OBJECT

private slots:
    void fitRect_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("fit");
        QTest::newRow("wider: full width, centred down") << QSize(100, 50) << QRect(0, 0, 200, 200) << QRect(0, 50, 200, 100);
        QTest::newRow("taller: full height, centred across") << QSize(50, 100) << QRect(0, 0, 200, 200) << QRect(50, 0, 100, 200);
        QTest::newRow("smaller: enlarged") << QSize(2, 1) << QRect(0, 0, 100, 100) << QRect(0, 25, 100, 50);
        QTest::newRow("same proportions") << QSize(30, 20) << QRect(0, 0, 60, 40) << QRect(0, 0, 60, 40);
        QTest::newRow("area not at the origin") << QSize(10, 10) << QRect(2, 3, 50, 30) << QRect(12, 3, 30, 30);
        QTest::newRow("a thin line keeps one pixel") << QSize(1, 100000) << QRect(0, 0, 100, 100) << QRect(49, 0, 1, 100);
        QTest::newRow("huge picture") << QSize(2000000000, 1000000000) << QRect(0, 0, 300, 300) << QRect(0, 75, 300, 150);
        QTest::newRow("no pixels") << QSize(0, 0) << QRect(0, 0, 100, 100) << QRect();
        QTest::newRow("no width") << QSize(0, 10) << QRect(0, 0, 100, 100) << QRect();
        QTest::newRow("no area") << QSize(10, 10) << QRect(0, 0, 0, 100) << QRect();
    }

    void fitRect()
    {
        QFETCH(QSize, picture);
        QFETCH(QRect, area);
        QFETCH(QRect, fit);
        QCOMPARE(TPreviewArea::FitRect(picture, area), fit);
    }

    // Each pixel shown is the source pixel under its centre, with 0xFF in the fourth byte. A
    // 12000 x 12000 picture (or far larger) is read through short runs of single rows: no full-size
    // copy, and no more pixels read than the rows shown need.
    void scaling_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("the same size: every pixel as it is") << QSize(5, 4) << QSize(5, 4);
        QTest::newRow("enlarged unevenly") << QSize(3, 2) << QSize(7, 5);
        QTest::newRow("reduced unevenly") << QSize(4000, 3000) << QSize(151, 97);
        QTest::newRow("one row") << QSize(1000, 1) << QSize(10, 1);
        QTest::newRow("one pixel filling all") << QSize(1, 1) << QSize(4, 3);
        QTest::newRow("12000 x 12000") << QSize(12000, 12000) << QSize(300, 300);
        QTest::newRow("100000 x 100000") << QSize(100000, 100000) << QSize(200, 200);
        QTest::newRow("one very long row") << QSize(2000000000, 1) << QSize(300, 1);
    }

    void scaling()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, shown);
        const TFakeGraphic graphic(source.width(), source.height());
        const QImage image = TPreviewArea::Scaled(graphic, shown, 0);
        QCOMPARE(image.size(), shown);
        QVERIFY(!graphic.outside);
        QVERIFY(graphic.largest <= TPreviewArea::MaxRun);
        QVERIFY(graphic.drawn <= int64_t(shown.height()) * std::min<int64_t>(source.width(), int64_t(shown.width()) * TPreviewArea::MaxRun));
        // the centre of shown pixel x, (x + 1/2) * source / shown, lies in source pixel sx
        auto under = [](int x, int sourceSide, int shownSide) {
            return int((int64_t(2 * x + 1) * sourceSide) / (int64_t(2) * shownSide)) & 0xFFF;
        };
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const uint32_t pixel = image.pixel(x, y);
                QCOMPARE(pixel >> 24, 0xFFu);
                QCOMPARE(int(pixel >> 12 & 0xFFF), under(x, source.width(), shown.width()));
                QCOMPARE(int(pixel & 0xFFF), under(y, source.height(), shown.height()));
            }
        }
    }

    // a picture that cannot be drawn: "Invalid image" in place of it, kept through a resize
    void drawingFails()
    {
        auto picture = std::make_shared<vardolin::TPicture>();
        picture->SetGraphic(std::make_unique<TFakeGraphic>(20, 10, true));
        TPreviewArea area;
        area.resize(100, 100);
        area.SetPicture(picture);
        QCOMPARE(area.Text(), QString("Invalid image"));
        QVERIFY(area.PictureRect().isEmpty());
        area.resize(150, 150);
        QCOMPARE(area.Text(), QString("Invalid image"));

        // the next picture is drawn again
        auto good = std::make_shared<vardolin::TPicture>();
        good->SetGraphic(std::make_unique<TFakeGraphic>(20, 10));
        area.SetPicture(good);
        QCOMPARE(area.Text(), QString());
        QCOMPARE(area.PictureRect(), QRect(0, 37, 150, 75));
    }
};

QTEST_MAIN(PreviewAreaTest)
#include "PreviewAreaTest.moc"
