// The program started as a user starts it, on X displays of their own (Xvfb): on a display that Qt
// cannot paint on (8 bits a pixel with a colour map) it ends with its message and status 1, and a
// box where another screen can show one, never by a signal; on 16 and 24 bits the window comes.

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// An X server of its own: the screens as Xvfb's "-screen" arguments give them.
class TXServer {
public:
    explicit TXServer(const QStringList& screens)
    {
        QStringList arguments{"-displayfd", "1", "-nolisten", "tcp"};
        for (int i = 0; i < screens.size(); ++i)
            arguments << "-screen" << QString::number(i) << screens[i];
        server_.start(QStandardPaths::findExecutable("Xvfb"), arguments);
        if (!server_.waitForStarted(10000))
            return;
        // the display's number, written once the server takes connections
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (!out.contains('\n') && clock.elapsed() < 20000 && server_.state() == QProcess::Running) {
            server_.waitForReadyRead(200);
            out += server_.readAllStandardOutput();
        }
        if (out.contains('\n'))
            display_ = ":" + QString::fromLatin1(out.trimmed());
    }
    ~TXServer()
    {
        server_.terminate();
        if (!server_.waitForFinished(5000))
            server_.kill();
        server_.waitForFinished(5000);
    }
    QString Display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

QProcessEnvironment On(const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

// xdotool on `display`, waiting at most `ms`; true when it ran and succeeded
bool XDoTool(const QString& display, const QStringList& arguments, int ms = 15000)
{
    QProcess tool;
    tool.setProcessEnvironment(On(display));
    tool.start(QStandardPaths::findExecutable("xdotool"), arguments);
    if (!tool.waitForFinished(ms)) {
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
#ifdef _WIN32
        QSKIP("X displays only");
#endif
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                if (qEnvironmentVariableIsSet("CI"))
                    QFAIL(qPrintable(QString(tool) + " is missing (scripts/install-deps.sh installs it)"));
                QSKIP(qPrintable(QString(tool) + " is not installed: no X display of our own to start on"));
            }
    }

    void screens_data()
    {
        QTest::addColumn<QStringList>("screens");
        QTest::addColumn<bool>("window");     // the main window comes, else the program refuses
        QTest::addColumn<bool>("box");        // the refusal shows its box on the second screen
        QTest::newRow("8 bits: refused") << QStringList{"1280x1024x8"} << false << false;
        QTest::newRow("8 bits beside 24: refused, the box on the other screen")
            << QStringList{"1024x768x8", "800x600x24"} << false << true;
        QTest::newRow("16 bits: the window") << QStringList{"1280x1024x16"} << true << false;
        QTest::newRow("24 bits: the window") << QStringList{"1280x1024x24"} << true << false;
    }

    void screens()
    {
        QFETCH(QStringList, screens);
        QFETCH(bool, window);
        QFETCH(bool, box);
        const TXServer server(screens);
        QVERIFY2(!server.Display().isEmpty(), "Xvfb did not start");

        QProcess program;
        program.setProcessEnvironment(On(server.Display()));
        program.start(VARDOLIN_APP, {});
        QVERIFY(program.waitForStarted(10000));
        if (window) {
            QVERIFY2(XDoTool(server.Display(), {"search", "--sync", "--onlyvisible", "--name", "Korventa"}),
                     "no window came");
            QCOMPARE(program.state(), QProcess::Running);
            program.terminate();
            QVERIFY(program.waitForFinished(10000));
            return;
        }
        if (box) {
            // Enter on the box, once it shows on the second screen. No window manager gives it the
            // focus, and waiting for the focus (windowfocus --sync) can wait for ever where the
            // box is mapped but not yet viewable: the focus is set, the key sent, and both again
            // until the program has ended. The box is the one window shown on that screen of our
            // own server; its Cyrillic title is not matched, as xdotool reads the title in the
            // encoding of the moment it was set (not always UTF-8).
            for (int attempt = 0; attempt < 20 && program.state() != QProcess::NotRunning &&
                                  !program.waitForFinished(500);
                 ++attempt)
                XDoTool(server.Display() + ".1",
                        {"search", "--sync", "--onlyvisible", "--name", ".", "windowfocus", "key", "Return"},
                        5000);
        }
        QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(20000));
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);  // not a signal
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(err.contains("vardolin: This display has 8 bits a pixel, and the window cannot be drawn on it"),
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "StartupTest.moc"
