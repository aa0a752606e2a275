#include "PreviewGlyph.h"

#include <QImage>
#include <QPainter>

QPixmap PreviewGlyph()
{
    // drawn on a 16 x 16 pixel grid with no antialiasing, so every pixel is set on purpose and the
    // picture stays crisp at the button's size
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);

    // the picture: a white sheet with a black frame, a blue sky over a green hill
    p.fillRect(QRect(0, 0, 12, 11), Qt::white);
    p.fillRect(QRect(1, 1, 10, 5), QColor(0x80, 0xC0, 0xFF));
    p.fillRect(QRect(1, 6, 10, 4), QColor(0x00, 0x80, 0x00));
    p.setPen(Qt::black);
    p.drawRect(QRect(0, 0, 11, 10));

    // the glass: a grey rim round a pale lens at the lower right, its handle going down-right
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(QColor(0xE0, 0xF0, 0xFF));
    p.drawEllipse(QRect(5, 4, 7, 7));
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPoint(12, 11), QPoint(14, 13));
    p.end();
    return QPixmap::fromImage(image);
}
