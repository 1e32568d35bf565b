/*
 * Paints the application icon with QPainter on a 32-unit grid and scales it to the pixel size
 * asked for. It then gathers six sizes into one QIcon, so that each place the icon appears can use
 * a matching image.
 */
#include "app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace velmar::port {

QPixmap drawApplicationIcon(int size) {
    QPixmap pixmap(size, size);
    // Transparent first, so the pixels outside the rounded tile stay clear.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is in 32×32 units: size 64 doubles them, size 16 halves them.
    painter.scale(size / 32.0, size / 32.0);

    // A dark blue tile.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1F, 0x4E, 0x8C));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);

    // The D-shaped shell of a nine-pin serial connector.
    QPainterPath shell;
    // A trapezoid 24 units wide on top and 18 below, as a connector shell narrows.
    shell.addPolygon(QPolygonF({QPointF(4, 9), QPointF(28, 9), QPointF(25, 23), QPointF(7, 23)}));
    shell.closeSubpath();
    painter.setBrush(QColor(0xE8, 0xEE, 0xF5));
    painter.setPen(QPen(QColor(0x0B, 0x2A, 0x50), 1.2));
    painter.drawPath(shell);

    // Five pins above, four below.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xD9, 0x8C, 0x1F));
    // The pins are 3.75 units apart. The lower row starts at 10.4, about half a step (1.875) past
    // 8.5, so its four pins sit between the upper five.
    for (int i = 0; i < 5; ++i) painter.drawEllipse(QPointF(8.5 + 3.75 * i, 13.5), 1.5, 1.5);
    for (int i = 0; i < 4; ++i) painter.drawEllipse(QPointF(10.4 + 3.75 * i, 18.5), 1.5, 1.5);
    return pixmap;
}

QIcon applicationIcon() {
    QIcon icon;
    // QIcon picks the stored pixmap nearest the size it is drawn at.
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(drawApplicationIcon(size));
    return icon;
}

}  // namespace velmar::port
