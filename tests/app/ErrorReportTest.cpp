// The error report: the full-stop rule, and the box that a failing handler shows.

#include "ErrorReport.h"
#include "system/Errors.h"
#include "ModalDriver.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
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
    void longPathWraps_data();
    void longPathWraps();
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

void ErrorReportTest::longPathWraps_data()
{
    QTest::addColumn<QString>("path");
    // 4,400 characters: folders of 200 characters each, and one name without a separator
    QString folders;
    for (int i = 0; i < 22; ++i)
        folders += "/" + QString(199, QChar('a' + i % 26));
    QTest::newRow("folders") << folders;
    QTest::newRow("one name") << "/" + QString(4399, 'n');
}

// The box stays within the screen's width and shows every character of a long path: the text wraps inside the
// box's width, also where the path has no space (and what is shown reads as the message did).
void ErrorReportTest::longPathWraps()
{
    QFETCH(QString, path);
    const QString message = "Cannot open file \"" + path + "\". No such file or directory";
    QRect box, screen;
    int labelWidth = 0, needed = 0;
    QString shown;
    TModalAnswer answer([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                        [&](QWidget* w) {
                            auto* messageBox = static_cast<QMessageBox*>(w);
                            box = messageBox->frameGeometry();
                            screen = messageBox->screen()->availableGeometry();
                            const auto* label = messageBox->findChild<QLabel*>("qt_msgbox_label");
                            QVERIFY(label);
                            labelWidth = label->contentsRect().width();
                            // what the label's text needs at most on one line: the widest stretch
                            // between two places where it may break
                            needed = label->minimumSizeHint().width();
                            shown = messageBox->text();
                            messageBox->button(QMessageBox::Ok)->click();
                        });
    ShowErrorReport(message.toStdString());
    QVERIFY2(answer.Answered(), qPrintable(answer.Stray()));
    // (the screen of the tests is 600 pixels high: the box may be taller)
    QVERIFY2(box.left() >= screen.left() && box.right() <= screen.right(),
             qPrintable(QString("box at %1 to %2 on a screen %3 to %4")
                            .arg(box.left()).arg(box.right()).arg(screen.left()).arg(screen.right())));
    QVERIFY2(needed <= labelWidth, qPrintable(QString("%1 needed, %2 there").arg(needed).arg(labelWidth)));
    QCOMPARE(shown.remove(QChar(0x200B)), message + ".");
}

QTEST_MAIN(ErrorReportTest)
#include "ErrorReportTest.moc"
