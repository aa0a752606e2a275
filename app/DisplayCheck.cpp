#include "DisplayCheck.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QRegion>
#include <QScreen>
#include <QWindow>

const char* const UnpaintableDisplayMessage =
    "This display has %1 bits a pixel, and the window cannot be drawn on it: it needs 15 bits a "
    "pixel or more. (vardolin-slice --depth 8 makes the pieces of an 8-bit display.)";

namespace {

// the probe's own complaints ("Paint device returned engine == 0") are not the user's business
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

bool CanBePainted(QScreen* screen)
{
    if (!screen || screen->depth() >= 15)
        return true;
    // a window that is created but never shown, painted once in its backing store
    const QtMessageHandler before = qInstallMessageHandler(Quiet);
    bool painted = false;
    {
        QWindow window(screen);
        window.setSurfaceType(QSurface::RasterSurface);
        window.resize(1, 1);
        window.create();
        QBackingStore store(&window);
        store.resize(QSize(1, 1));
        store.beginPaint(QRegion(0, 0, 1, 1));
        const QPaintDevice* device = store.paintDevice();
        painted = device && device->paintEngine();
        store.endPaint();
    }
    qInstallMessageHandler(before);
    return painted;
}
