#include "domain/reports/ChartImage.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace sapor {

namespace {

// Device pixels per CSS pixel: 384 dpi, above what printers resolve.
constexpr int printScale = 4;
// Light zlib compression: flat colours shrink well at any level, and the strongest is slow.
constexpr int pngFastCompression = 80;

} // namespace

QString chartImageHtml(QSize cssSize, const ChartPainter& paint)
{
    QImage image(cssSize * printScale, QImage::Format_RGB32);
    if (image.isNull()) {
        qWarning("[report] chart image of %dx%d could not be made", cssSize.width(), cssSize.height());
        return {};
    }
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.scale(printScale, printScale);
        paint(painter, QRectF(QPointF(0, 0), cssSize));
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG", pngFastCompression)) {
        qWarning("[report] chart image could not be encoded");
        return {};
    }
    return QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\">")
        .arg(QLatin1String(png.toBase64()), QString::number(cssSize.width()), QString::number(cssSize.height()));
}

} // namespace sapor
