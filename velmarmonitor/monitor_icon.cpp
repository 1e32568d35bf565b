/*
 * Paints the icon on a 32-unit grid scaled to the requested pixel size, so every size is drawn
 * anew rather than scaled from one bitmap; monitorIcon gathers six such sizes into one QIcon.
 */
#include "monitor_icon.h"

#include <QPainter>

namespace velmar::monitor {

QPixmap drawMonitorIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 16 pixels one unit is half a pixel; at 128 it is four.
    painter.scale(size / 32.0, size / 32.0);

    // An indigo tile.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x36, 0x40, 0x8C));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);

    // Four frames, commands (yellow) and answers (teal); the third failed (red).
    const QColor commandMark(0xF2, 0xC1, 0x4E), answerMark(0x5F, 0xC4, 0xB8);
    const double lineLengths[] = {13, 10, 12, 8};
    for (int i = 0; i < 4; ++i) {
        // The rows start at 6, 11.2, 16.4 and 21.6, each 3.4 tall, so the last one ends at 25.
        const double y = 6 + 5.2 * i;
        painter.setPen(Qt::NoPen);
        painter.setBrush(i == 2 ? QColor(0xF6, 0xB3, 0xB3) : QColor(0xE8, 0xEC, 0xF8));
        painter.drawRoundedRect(QRectF(5, y, 22, 3.4), 0.8, 0.8);
        // Rows 0 and 2 get the command mark, rows 1 and 3 the answer mark.
        painter.setBrush(i % 2 == 0 ? commandMark : answerMark);
        painter.drawRoundedRect(QRectF(5, y, 3.4, 3.4), 0.8, 0.8);
        painter.setPen(QPen(QColor(0x6B, 0x74, 0xB8), 1.1, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(11, y + 1.7), QPointF(11 + lineLengths[i], y + 1.7));
    }
    return pixmap;
}

QIcon monitorIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(drawMonitorIcon(size));
    return icon;
}

}  // namespace velmar::monitor
