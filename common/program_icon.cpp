/*
 * Renders the program's built-in SVG resource into transparent square pixmaps of 16 to 128 pixels,
 * all added to one icon; a resource that fails to load gives an empty icon.
 */
#include "program_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QSvgRenderer>

namespace velmar {

QIcon programIcon(const char* program) {
    QSvgRenderer renderer(QStringLiteral(":/icons/org.velmar.%1.svg").arg(QString::fromLatin1(program)));
    QIcon icon;
    if (!renderer.isValid()) return icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace velmar
