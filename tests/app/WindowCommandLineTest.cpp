// The window's command line: what it asks for, and the program started as a user starts it with
// no display: --help and --version answered, else one line saying why and status 1 (not Qt's
// abort).

#include "WindowCommandLine.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <string>
#include <vector>

using namespace vardolin;

namespace {

using TAction = TWindowArguments::TAction;
using TArgs = std::vector<std::string>;

}  // namespace

// Qt Test keeps column values as QVariant, which needs these two types known to the meta-type
// system. The macro specializes a Qt template, so it has to stand at global scope, outside the
// unnamed namespace above, and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(TArgs)
Q_DECLARE_METATYPE(TAction)

class WindowCommandLineTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this table with arguments() by the _data suffix and runs that slot once a row.
    // QFETCH finds a column by its name and type, so both must change together.
    void arguments_data()
    {
        QTest::addColumn<TArgs>("args");
        QTest::addColumn<bool>("early");     // answered before Qt starts
        QTest::addColumn<TAction>("action");
        QTest::addColumn<TArgs>("pictures");  // as given, then made absolute
        QTest::newRow("nothing: the window") << TArgs{} << false << TAction::Window << TArgs{};
        QTest::newRow("pictures in order") << TArgs{"/p/a.png", "/p/b.bmp"} << false << TAction::Window
                                           << TArgs{"/p/a.png", "/p/b.bmp"};
        QTest::newRow("--help") << TArgs{"--help"} << true << TAction::Help << TArgs{};
        // An option counts wherever it stands before "--", and the picture named ahead of it is
        // not reported: the expected list is empty.
        QTest::newRow("-h after a picture") << TArgs{"/p/a.png", "-h"} << true << TAction::Help << TArgs{};
        QTest::newRow("--version") << TArgs{"--version"} << true << TAction::Version << TArgs{};
        QTest::newRow("the first of --version and --help")
            << TArgs{"--version", "--help"} << true << TAction::Version << TArgs{};
        // "--" ends the options, so EarlyAnswer has to stop there too: here it gives no answer,
        // and the two names come back as pictures without the "--" itself.
        QTest::newRow("after --: a picture named --help")
            << TArgs{"--", "/p/--help", "/p/-x.png"} << false << TAction::Window << TArgs{"/p/--help", "/p/-x.png"};
        // The unknown option has to be the last word of an error row, because arguments() builds
        // the expected message from args.back(): here "unknown option --bogus (...)".
        QTest::newRow("an unknown option") << TArgs{"/p/a.png", "--bogus"} << false << TAction::Error << TArgs{};
        QTest::newRow("a single letter") << TArgs{"-x"} << false << TAction::Error << TArgs{};
    }

    void arguments()
    {
        QFETCH(TArgs, args);
        QFETCH(bool, early);
        QFETCH(TAction, action);
        QFETCH(TArgs, pictures);
        const auto answer = EarlyAnswer(args);
        QCOMPARE(answer.has_value(), early);
        // The dereference relies on the comparison above: QCOMPARE returns from the slot on a
        // mismatch, so an early row gets here only with a value in `answer`.
        const TWindowArguments parsed = early ? *answer : ParseWindowArguments(args);
        QCOMPARE(parsed.Action, action);
        // (absolute on Linux; on Windows "/p" is made absolute on the current drive)
        for (std::string& picture : pictures)
            picture = AbsolutePicturePath(picture);
        QVERIFY(parsed.Pictures == pictures);
        if (action == TAction::Error)
            QCOMPARE(parsed.Error, "unknown option " + args.back() + " (vardolin --help lists the options)");
    }

    // Relative names are resolved against the directory the test runs in, and a lone "-" is a
    // picture name, not an option. The test creates none of these files: only the names are
    // compared.
    void relativeNames()
    {
#ifdef _WIN32
        QSKIP("the Windows paths of the same are the drop's and the workflow test's");
#else
        const std::string here = QDir::currentPath().toStdString();
        const TWindowArguments parsed = ParseWindowArguments({"a.png", "-", "sub/b.png"});
        QVERIFY(parsed.Pictures == TArgs({here + "/a.png", here + "/-", here + "/sub/b.png"}));
#endif
    }

    void noDisplayMessage_data()
    {
        // A string column cannot hold a null pointer, so "-" stands for one, which keeps an unset
        // variable apart from an empty one.
        QTest::addColumn<QString>("platform");  // "-": unset
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("qtSaid");
        QTest::addColumn<QString>("why");
        const QString refused = "could not connect to display :77";
        QTest::newRow("no DISPLAY") << "-" << "-" << "" << "there is no display to show the window on (DISPLAY is not set)";
        QTest::newRow("an empty DISPLAY") << "xcb" << "" << "" << "there is no display to show the window on (DISPLAY is not set)";
        // Qt's own words are left out of this message, as the display's name says enough; the next
        // row keeps them in brackets.
        QTest::newRow("a DISPLAY gone") << "-" << ":77" << refused << "the display \":77\" cannot be opened";
        QTest::newRow("the X platform failing otherwise")
            << "-" << ":0" << "Could not load the Qt platform plugin"
            << "Qt's \"xcb\" platform cannot be started (Could not load the Qt platform plugin)";
        // With another platform asked for, DISPLAY plays no part in the message, and with nothing
        // said by Qt the brackets are left out too.
        QTest::newRow("another platform") << "wayland" << ":0" << "" << "Qt's \"wayland\" platform cannot be started";
    }

    void noDisplayMessage()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, qtSaid);
        QFETCH(QString, why);
        // The byte arrays are named because constData() points into them: they have to live until
        // NoDisplayMessage returns.
        const QByteArray p = platform.toUtf8(), d = display.toUtf8();
        QCOMPARE(QString::fromStdString(NoDisplayMessage(platform == "-" ? nullptr : p.constData(),
                                                         display == "-" ? nullptr : d.constData(),
                                                         qtSaid.toStdString())),
                 "vardolin: " + why + "; without a display, run it under Xvfb: xvfb-run -a vardolin [PICTURE]");
    }

    // the program itself, with no display to open
    void withoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("display");  // "": unset
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");      // the start of standard output ("": none)
        QTest::addColumn<QString>("err");      // all of standard error
        const QString unset = "there is no display to show the window on (DISPLAY is not set)";
        const QString hint = "; without a display, run it under Xvfb: xvfb-run -a vardolin [PICTURE]\n";
        QTest::newRow("--version") << QStringList{"--version"} << "" << 0 << "vardolin 1.1\n" << "";
        QTest::newRow("--help") << QStringList{"x.png", "--help"} << "" << 0 << "Usage: vardolin [OPTION]..." << "";
        QTest::newRow("no DISPLAY") << QStringList{} << "" << 1 << "" << "vardolin: " + unset + hint;
        QTest::newRow("no DISPLAY, a picture") << QStringList{"x.png"} << "" << 1 << "" << "vardolin: " + unset + hint;
        // a display number that no server on this machine takes
        QTest::newRow("a DISPLAY that cannot be opened")
            << QStringList{} << ":65531" << 1 << "" << "vardolin: the display \":65531\" cannot be opened" + hint;
    }

    void withoutDisplay()
    {
#ifdef _WIN32
        QSKIP("a Windows program always has its desktop");
#else
        QFETCH(QStringList, args);
        QFETCH(QString, display);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variables of the session running the test would otherwise reach the program, which
        // could then find a display or use another platform.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(VARDOLIN_APP, args);
        QVERIFY(program.waitForStarted(10000));
        // A program that opened a window instead of refusing would not end by itself, and fails
        // here after 30 seconds.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);  // not Qt's abort
        QCOMPARE(program.exitCode(), status);
        const QString said = QString::fromUtf8(program.readAllStandardOutput());
        // Every string starts with an empty one, so a row expecting no output needs its own check
        // that nothing was printed.
        QVERIFY2(out.isEmpty() ? said.isEmpty() : said.startsWith(out), qPrintable(said));
        // The whole text is compared, so one extra warning on standard error fails the row.
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), err);
#endif
    }
};

// The guiless main makes a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(WindowCommandLineTest)
#include "WindowCommandLineTest.moc"
