// vardolin: the window. Cuts the border of a picture into eight pieces and saves them as BMP files.

#include "DisplayCheck.h"
#include "FileName.h"
#include "Main.h"
#include "WindowCommandLine.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include "Icon.xpm"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace vardolin;

namespace {

// What Qt says while QApplication starts its platform: held back, so that where the platform
// cannot start (no display) the user reads one line of ours in place of Qt's five and its abort
// (status 134), and passed on as Qt would have printed it where the start succeeds.
struct THeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<THeldMessage> heldMessages;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // Qt's only fatal message while its application starts: no platform plugin could start
        const std::string qtSaid = heldMessages.empty() ? std::string() : heldMessages.front().text.toStdString();
        const std::string line = NoDisplayMessage(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), qtSaid);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    heldMessages.push_back({type, context.category ? QByteArray(context.category) : QByteArray(), text});
}

void ReleaseStartupMessages(QtMessageHandler before)
{
    qInstallMessageHandler(before);
    for (const THeldMessage& message : heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    heldMessages.clear();
}

// the arguments after the program's name as the system gives them: bytes on Linux (a name need
// not be UTF-8), the UTF-16 command line in UTF-8 on Windows; after QApplication, without Qt's
// own options
std::vector<std::string> Arguments(int argc, char* argv[])
{
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i)
        args.push_back(EncodeFileName(all[i]));
#else
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
#endif
    return args;
}

// Text for standard output or error. The Windows program is a window program with no console of
// its own: where it was started from a console and its output is not redirected, the text goes
// to that console.
void Say(FILE* stream, const std::string& text)
{
#ifdef _WIN32
    const DWORD which = stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    const HANDLE handle = GetStdHandle(which);
    if ((handle == nullptr || handle == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
        std::freopen("CONOUT$", "w", stream);
#endif
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char* argv[])
{
    // --help and --version need no display: answered before Qt starts
    std::vector<std::string> raw;
    for (int i = 1; i < argc; ++i)
        raw.emplace_back(argv[i]);
    if (const auto early = EarlyAnswer(raw)) {
        const bool help = early->Action == TWindowArguments::TAction::Help;
        Say(stdout, help ? WindowHelpText() : WindowVersionText());
        return 0;
    }

    const QtMessageHandler before = qInstallMessageHandler(HoldStartupMessage);
    QApplication app(argc, argv);
    ReleaseStartupMessages(before);
    const TWindowArguments arguments = ParseWindowArguments(Arguments(argc, argv));
    if (arguments.Action == TWindowArguments::TAction::Error) {
        Say(stderr, "vardolin: " + arguments.Error + "\n");
        return 2;
    }

    // The program keeps no settings between runs: what Qt's own dialogs remember (the last
    // folder, the view) goes to a folder that lives as long as the process.
    QTemporaryDir settingsDir;
    if (settingsDir.isValid()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }
    // The title of the error box and of the taskbar entry. It is the application's name, which is
    // also its display name: a display name set of its own would be appended to every window
    // title by Qt ("Вардолин - Korventa (ZKT) — Вардолин"), and the captions are fixed texts.
    QApplication::setApplicationName(QString::fromUtf8("Вардолин"));
    QApplication::setApplicationVersion("1.1");
    QApplication::setDesktopFileName("vardolin");
    QApplication::setWindowIcon(QIcon(QPixmap(vardolin_xpm)));
    QApplication::setFont(FormFont());

    // a display that Qt cannot paint on: said and refused, where the window would die in its
    // first paint; the box goes to another screen of the display where there is one to paint on
    if (QScreen* screen = QGuiApplication::primaryScreen(); !CanBePainted(screen)) {
        const QString message = QString::fromUtf8(UnpaintableDisplayMessage).arg(screen->depth());
        std::fprintf(stderr, "vardolin: %s\n", message.toLocal8Bit().constData());
        for (QScreen* other : QGuiApplication::screens()) {
            if (other == screen || !CanBePainted(other))
                continue;
            QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), message, QMessageBox::Ok);
            box.setScreen(other);
            box.exec();
            break;
        }
        return 1;
    }

    TForm1 form;
    form.show();
    form.OpenPaths(arguments.Pictures);
    return app.exec();
}
