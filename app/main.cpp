// vardolin: the window. Cuts the border of a picture into eight pieces and saves them as BMP files.

#include "Main.h"
#include "PixelFormat.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>

#include "Icon.xpm"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // the title of the error box and of the taskbar entry
    QApplication::setApplicationDisplayName(QString::fromUtf8("Вардолин"));
    QApplication::setApplicationName("vardolin");
    QApplication::setApplicationVersion("1.1");
    QApplication::setDesktopFileName("vardolin");
    QApplication::setWindowIcon(QIcon(QPixmap(vardolin_xpm)));
    QApplication::setFont(FormFont());

    // pieces are made in the display's pixel format, fixed once before anything is loaded
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        vardolin::SetDisplayDepth(screen->depth());

    TForm1 form;
    form.show();
    return app.exec();
}
