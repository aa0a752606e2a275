// The error report: the full-stop rule, and the box that a failing handler shows.

#include "ErrorReport.h"
#include "system/Errors.h"
#include "ModalDriver.h"

#include <QPushButton>
#include <QTest>

class ErrorReportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName(QString::fromUtf8("Вардолин")); }
    void fullStop_data();
    void fullStop();
    void box_data();
    void box();
    void shortMessageKeepsTheTitleWhole();
};

void ErrorReportTest::fullStop_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a letter gets one") << QByteArray("abc") << "abc.";
    QTest::newRow("a digit gets one") << QByteArray("JPEG error #53") << "JPEG error #53.";
    QTest::newRow("a Cyrillic letter gets one") << QByteArray("ошибка") << "ошибка.";
    QTest::newRow("\"/\" is above \".\"") << QByteArray("a/") << "a/.";
    QTest::newRow("empty stays empty") << QByteArray("") << "";
    QTest::newRow("\")\" stays") << QByteArray("Unknown picture file extension (.gif)")
                               << "Unknown picture file extension (.gif)";
    QTest::newRow("\".\" stays") << QByteArray("Done.") << "Done.";
    QTest::newRow("\"-\" stays") << QByteArray("a-") << "a-";
    QTest::newRow("\",\" stays") << QByteArray("a,") << "a,";
    QTest::newRow("\"!\" stays") << QByteArray("a!") << "a!";
    QTest::newRow("a space stays") << QByteArray("a ") << "a ";
    QTest::newRow("a line break stays") << QByteArray("a\r\n") << "a\r\n";
}

void ErrorReportTest::fullStop()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorReportText(message.toStdString()), shown);
}

void ErrorReportTest::box_data()
{
    QTest::addColumn<int>("kind");  // what the handler throws
    QTest::addColumn<QString>("shown");
    QTest::newRow("vardolin::Exception") << 0 << "Bitmap image is not valid.";
    QTest::newRow("std::exception") << 1 << "Out of range.";
    QTest::newRow("std::bad_alloc") << 2 << "Out of memory.";
    QTest::newRow("not a std::exception") << 3 << "Unknown error.";
}

void ErrorReportTest::box()
{
    QFETCH(int, kind);
    QFETCH(QString, shown);

    QWidget window;
    new QPushButton("before", &window);
    auto* after = new QPushButton("after", &window);
    after->move(0, 40);
    window.show();
    QVERIFY(WaitUntilActive(&window));
    after->setFocus();

    TShownBox box;
    const auto answer = AnswerMessageBox(box);
    RunReported([&] {
        switch (kind) {
        case 0: throw vardolin::EInvalidGraphic("Bitmap image is not valid");
        case 1: throw std::out_of_range("Out of range");
        case 2: throw std::bad_alloc();
        default: throw 42;
        }
    });
    QVERIFY2(answer->Answered(), qPrintable(answer->Stray()));
    QCOMPARE(box.title, QString::fromUtf8("Вардолин"));
    QCOMPARE(box.text, shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, 1);
    // the control that had the focus has it back, and the window takes input again
    QTRY_COMPARE(QApplication::focusWidget(), after);
    QVERIFY(!QApplication::activeModalWidget());
}

void ErrorReportTest::shortMessageKeepsTheTitleWhole()
{
    const QString title = QString::fromUtf8("Вардолин");
    int width = 0;
    TModalAnswer answer([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                        [&width](QWidget* w) {
                            width = w->width();
                            static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
                        });
    ShowErrorReport("x");
    QVERIFY2(answer.Answered(), qPrintable(answer.Stray()));
    // the title in a caption bar's bold font, beside an icon and three buttons
    QVERIFY(CaptionBarWidth(title) > QFontMetrics(QApplication::font()).horizontalAdvance(title) + 3 * 24);
    QVERIFY2(width >= CaptionBarWidth(title), qPrintable(QString::number(width)));
}

QTEST_MAIN(ErrorReportTest)
#include "ErrorReportTest.moc"
