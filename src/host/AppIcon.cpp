/*
 * Renders one SVG resource into an icon that holds a transparent square pixmap at each of three
 * sizes.
 */
#include "host/AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace sapor {

QIcon applicationIcon()
{
    QSvgRenderer artwork(QStringLiteral(":/host/app-icon.svg"));
    QIcon icon;
    for (const int size : {32, 128, 256}) {
        QPixmap pixmap(size, size);
        // A new pixmap's content is undefined, so it is cleared first to keep the areas the
        // artwork leaves uncovered transparent.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        artwork.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace sapor
