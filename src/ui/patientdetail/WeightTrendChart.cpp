/*
 * Draws the weight trend as one fixed-width slot per point: a rounded bar rising from a shared
 * baseline, the formatted weight just above the bar and the point's label just below the baseline.
 * setPoints stores the points, then asks for new geometry and a repaint, because sizeHint grows
 * with the number of points. Bar heights come from weightBarHeights and are scaled to barArea.
 * Repaints also follow appearance changes so the palette colours stay current.
 */
#include "ui/patientdetail/WeightTrendChart.h"

#include "domain/patients/MetricFormat.h"
#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace sapor {

namespace {

// The chart never asks for less than this width. For example, 3 points need 3 × 56 = 168, so the
// hint is 240.
constexpr int minimumChartWidth = 240;
// A bar whose scaled height is near zero still shows as a 4-unit sliver rather than vanishing.
constexpr int minimumBarHeight = 4;
constexpr int textGap = 4;
// The label box starts 13 − 10 = 3 units below the baseline and is 12 tall, so the day text sits
// just under the line.
constexpr int labelDrop = 13;
constexpr int textSize = 10;

} // namespace

WeightTrendChart::WeightTrendChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("weightTrendChart"));
    followAppearance(this, [this] { update(); });
}

void WeightTrendChart::setPoints(QList<WeightPoint> points)
{
    m_points = std::move(points);
    // updateGeometry is needed because sizeHint depends on the point count; without it a layout
    // would keep the old width.
    updateGeometry();
    update();
}

QSize WeightTrendChart::sizeHint() const
{
    // For example, 6 points give a width of 336 and a height of 16 + 120 + 18 = 154.
    return {std::max(int(m_points.size()) * slotWidth, minimumChartWidth), topMargin + barArea + labelStrip};
}

void WeightTrendChart::paintEvent(QPaintEvent*)
{
    const Palette& colours = appearance().palette();
    // Each height is multiplied by barArea below, so 0.5 gives a 60-unit bar.
    const QList<double> heights = weightBarHeights(m_points);
    const QString language = appTranslator().currentLanguage();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(textSize);
    painter.setFont(font);
    const int baseline = topMargin + barArea;
    painter.setPen(colours.border);
    // The baseline spans the wider of the widget and all slots, so it runs under every bar even
    // when the widget is narrower.
    painter.drawLine(0, baseline, std::max(width(), int(m_points.size()) * slotWidth), baseline);
    for (qsizetype index = 0; index < m_points.size(); ++index) {
        const double slotLeft = double(index) * slotWidth;
        const double barHeight = std::max(heights[index] * barArea, double(minimumBarHeight));
        // The bar is centred in its slot. For index 2, the slot starts at 112 and the bar at 112 +
        // 14 = 126.
        const QRectF bar(slotLeft + (slotWidth - barWidth) / 2.0, baseline - barHeight, barWidth, barHeight);
        QPainterPath path;
        path.addRoundedRect(bar, 4, 4);
        painter.fillPath(path, colours.primary);
        painter.setPen(colours.text);
        // The box's bottom edge is textGap above the bar top, and bottom alignment keeps the
        // weight hugging its bar at any bar height.
        const QRectF weightBox(slotLeft, bar.top() - textGap - textSize - 2, slotWidth, textSize + 2);
        painter.drawText(weightBox, Qt::AlignHCenter | Qt::AlignBottom,
                         formatMetric(m_points[index].weightKg, MetricKind::Weight, language));
        painter.setPen(colours.textMuted);
        const QRectF labelBox(slotLeft, baseline + labelDrop - textSize, slotWidth, textSize + 2);
        painter.drawText(labelBox, Qt::AlignHCenter | Qt::AlignBottom, m_points[index].label);
    }
}

} // namespace sapor
