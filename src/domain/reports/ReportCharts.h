#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <span>

class QPainter;

namespace sapor {

// The report's charts, drawn with QPainter into any rectangle, so the printed report and the
// patient screen draw them the same way. Lengths are in the painter's units.

struct RingSegment
{
    QColor colour;
    double value = 0; // its share is value / sum of all values
};

// A ring of segments clockwise from twelve o'clock, each from its cumulative share to the
// next; draws nothing unless the values sum to a finite number above 0.
void paintKerrRing(QPainter& painter, const QRectF& bounds, std::span<const RingSegment> segments);

// A z-score track: a zero line in the middle and a marker at (clamp(z, −4, 4) + 4) / 8 of the
// width showing `text`. The marker stays whole inside the track at either end.
void paintZScoreBar(QPainter& painter, const QRectF& track, double z, const QColor& colour, const QString& text);

// Where a Heath-Carter somatochart coordinate pair falls on the 0–100 chart square
// (y grows downwards).
QPointF somatochartPosition(double somatocartaX, double somatocartaY);

struct SomatochartLabels
{
    QString endomorph, ectomorph, mesomorph;
};

// The triangle (0,100) (100,100) (50,0), a dashed vertical at x 50, the three axis labels and
// the patient's point when there is one, on a square chart fitted into `bounds`; labels never
// leave `bounds`.
void paintSomatochart(QPainter& painter, const QRectF& bounds, std::optional<QPointF> position,
                      const SomatochartLabels& labels);

} // namespace sapor
