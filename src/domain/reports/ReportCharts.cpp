/*
 * Draws the report's three charts with QPainter: a ring of proportional segments, a z-score bar
 * and a somatochart triangle. Each painter function saves the painter's state, turns on
 * antialiasing and restores the state at the end, so the caller's pen, brush and font come back
 * unchanged. The ring and the somatochart fit themselves into the largest square centred in their
 * bounds. The z-score bar fills its track rectangle as given. somatochartPosition maps coordinates
 * onto the 0–100 square that paintSomatochart then scales to the painter's units.
 */
#include "domain/reports/ReportCharts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace sapor {

namespace {

const QColor trackColour(0xF3, 0xF4, 0xF6);
const QColor zeroLineColour(0x9C, 0xA3, 0xAF);
const QColor triangleColour(0x06, 0x5F, 0x46);
const QColor labelColour(0x37, 0x41, 0x51);
const QColor pointColour(0xEF, 0x44, 0x44);

// The largest square centred in `bounds`.
QRectF centredSquare(const QRectF& bounds)
{
    // For bounds of 300×200 the side is 200, and the square spans x 50–250 and y 0–200.
    const double side = std::min(bounds.width(), bounds.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(bounds.center());
    return square;
}

// One ring segment between two fractions of the turn, clockwise from twelve o'clock.
QPainterPath ringSegment(const QRectF& outer, const QRectF& inner, double fromFraction, double toFraction)
{
    // Qt measures angles in degrees counter-clockwise from three o'clock, so 90 minus the
    // fraction's degrees turns clockwise from twelve o'clock: fraction 0.25 gives 0, which is
    // three o'clock. The sweep is negative so the arc runs clockwise.
    const double start = 90 - fromFraction * 360;
    const double sweep = -(toFraction - fromFraction) * 360;
    QPainterPath path;
    path.arcMoveTo(outer, start);
    path.arcTo(outer, start, sweep);
    // The inner arc runs back from the segment's end to its start. arcTo first draws a line to the
    // arc's start, so outer arc, join, inner arc and closing line enclose the ring piece.
    path.arcTo(inner, start + sweep, -sweep);
    path.closeSubpath();
    return path;
}

} // namespace

void paintKerrRing(QPainter& painter, const QRectF& bounds, std::span<const RingSegment> segments)
{
    const double total = std::accumulate(segments.begin(), segments.end(), 0.0,
                                         [](double sum, const RingSegment& s) { return sum + s.value; });
    // Each share is value / total, so a NaN or infinite sum, or a sum of zero or below, would give
    // meaningless shares; in that case nothing is drawn.
    if (!std::isfinite(total) || total <= 0)
        return;
    const QRectF outer = centredSquare(bounds).adjusted(1, 1, -1, -1);
    // The ring is 15% of the diameter thick: a 200-wide square gives an outer width of 198, a
    // thickness of 29.7 and an inner width of 138.6.
    const double thickness = outer.width() * 0.15;
    const QRectF inner = outer.adjusted(thickness, thickness, -thickness, -thickness);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A white outline of 1/200 of the diameter shows as a thin gap between neighbouring colours.
    painter.setPen(QPen(Qt::white, outer.width() / 200));
    double from = 0;
    for (const RingSegment& segment : segments) {
        // Shares accumulate from 0 to 1: values 1, 1 and 2 give segments 0–0.25, 0.25–0.5 and
        // 0.5–1.
        const double to = from + segment.value / total;
        painter.setBrush(segment.colour);
        painter.drawPath(ringSegment(outer, inner, from, to));
        from = to;
    }
    painter.restore();
}

void paintZScoreBar(QPainter& painter, const QRectF& track, double z, const QColor& colour, const QString& text)
{
    const double markerWidth = 2 * track.height();
    // z maps linearly onto the track: −4 gives 0, 0 gives the centre, 2 gives 0.75. Anything
    // beyond ±4 is pinned to an end.
    const double fraction = (std::clamp(z, -4.0, 4.0) + 4) / 8;
    // The centre is held half a marker width from each edge. On a track 200 wide and 10 high the
    // marker is 20 wide, so z 4 would put the centre at 200 but it stops at 190.
    const double centre = std::clamp(track.left() + fraction * track.width(), track.left() + markerWidth / 2,
                                     track.right() - markerWidth / 2);
    const QRectF marker(centre - markerWidth / 2, track.top(), markerWidth, track.height());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(track, trackColour);
    painter.setPen(QPen(zeroLineColour, track.height() / 18));
    // The zero line is the track's horizontal centre, where z 0 lands.
    painter.drawLine(QPointF(track.center().x(), track.top()), QPointF(track.center().x(), track.bottom()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(marker, track.height() / 6, track.height() / 6);
    QFont font = painter.font();
    // The text is 10/18 of the track height, rounded and at least 1 pixel: an 18-high track gives
    // 10-pixel bold text.
    font.setPixelSize(std::max(1, int(std::lround(track.height() * 10 / 18))));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(marker, Qt::AlignCenter, text);
    painter.restore();
}

QPointF somatochartPosition(double somatocartaX, double somatocartaY)
{
    // x from −8 to 8 maps to 0–100, and y from −10 to 12 maps to 100–0, flipped because y grows
    // downwards: (0, 0) gives (50, about 54.5).
    return {(somatocartaX + 8) / 16 * 100, 100 - (somatocartaY + 10) / 22 * 100};
}

void paintSomatochart(QPainter& painter, const QRectF& bounds, std::optional<QPointF> position,
                      const SomatochartLabels& labels)
{
    const QRectF canvas = centredSquare(bounds);
    // The 0–100 chart square sits inside a margin that holds the labels and the point.
    const double margin = canvas.width() * 0.05;
    const QRectF chart = canvas.adjusted(margin, margin, -margin, -margin);
    // at() turns a 0–100 chart coordinate into the painter's units inside the margin. unit is one
    // chart percent, so every pen, font and radius scales with the chart.
    const auto at = [&chart](QPointF p) {
        return QPointF(chart.left() + p.x() / 100 * chart.width(), chart.top() + p.y() / 100 * chart.height());
    };
    const double unit = chart.width() / 100;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(triangleColour, 0.5 * unit));
    painter.setBrush(Qt::NoBrush);
    // The base runs along the bottom of the chart square and the apex sits at its top middle.
    painter.drawPolygon(QPolygonF{at({0, 100}), at({100, 100}), at({50, 0})});
    QPen dashed(zeroLineColour, 0.3 * unit, Qt::DashLine);
    painter.setPen(dashed);
    painter.drawLine(at({50, 0}), at({50, 100}));

    QFont font = painter.font();
    font.setPixelSize(std::max(1, int(std::lround(3.5 * unit))));
    painter.setFont(font);
    painter.setPen(labelColour);
    const QFontMetricsF metrics(font, painter.device());
    const auto label = [&](const QString& text, QPointF anchor) {
        // Baseline at the anchor, moved in only as far as needed to stay whole on the canvas.
        const QPointF baseline = at(anchor);
        // The clamp uses the text's advance, ascent and descent, so a label near an edge shifts
        // inwards instead of being clipped.
        const double x = std::clamp(baseline.x(), canvas.left(), canvas.right() - metrics.horizontalAdvance(text));
        const double y = std::clamp(baseline.y(), canvas.top() + metrics.ascent(), canvas.bottom() - metrics.descent());
        // On a white ground, so the triangle's lines never run through the letters.
        painter.fillRect(QRectF(x, y - metrics.ascent(), metrics.horizontalAdvance(text), metrics.height()), Qt::white);
        painter.drawText(QPointF(x, y), text);
    };
    label(labels.endomorph, {3, 98});
    label(labels.ectomorph, {89, 98});
    label(labels.mesomorph, {42, 5});

    if (position) {
        // The point may go 3 chart units past an edge. With its 2-unit radius it reaches 5 units,
        // which is 4.5% of the canvas, so it stays inside the 5% margin.
        const QPointF point(std::clamp(position->x(), -3.0, 103.0), std::clamp(position->y(), -3.0, 103.0));
        painter.setPen(QPen(Qt::white, 0.6 * unit));
        painter.setBrush(pointColour);
        painter.drawEllipse(at(point), 2 * unit, 2 * unit);
    }
    painter.restore();
}

} // namespace sapor
