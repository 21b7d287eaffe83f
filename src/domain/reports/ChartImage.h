#pragma once

#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>

class QPainter;

namespace sapor {

// Draws into a rectangle of CSS pixels.
using ChartPainter = std::function<void(QPainter& painter, const QRectF& bounds)>;

// A chart drawn on white at print resolution, as an HTML <img> of `cssSize` CSS pixels whose
// PNG travels inside the document (a data: URL), so the HTML alone is the whole report.
// Empty when the image cannot be made.
QString chartImageHtml(QSize cssSize, const ChartPainter& paint);

} // namespace sapor
