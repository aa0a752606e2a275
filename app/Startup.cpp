// vardolin: the window. Cuts the border of a picture into eight pieces and saves them as BMP files.

#include "DisplayCheck.h"
#include "Main.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include "Icon.xpm"

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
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
    return app.exec();
}
