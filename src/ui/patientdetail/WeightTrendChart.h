#pragma once

#include "domain/anthropometry/WeightTrend.h"

#include <QWidget>

namespace sapor {

// The weight trend as bars, one 56-unit slot each: the weight above each bar, its day below.
// Bars stand on a floor one range below the lightest weight, so small changes show.
class WeightTrendChart final : public QWidget
{
    Q_OBJECT
public:
    explicit WeightTrendChart(QWidget* parent = nullptr);

    void setPoints(QList<WeightPoint> points);
    const QList<WeightPoint>& points() const { return m_points; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int slotWidth = 56;
    static constexpr int barWidth = 28;
    static constexpr int barArea = 120;
    static constexpr int topMargin = 16;
    static constexpr int labelStrip = 18;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<WeightPoint> m_points;
};

} // namespace sapor
