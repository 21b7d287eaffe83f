#pragma once

#include "domain/anthropometry/BodyMetrics.h"
#include "domain/anthropometry/DerivedMetrics.h"

#include <QFrame>

class QGridLayout;
class QHBoxLayout;
class QLabel;

namespace sapor {

// The newest body metrics, each with its change since last month judged against the goal.
class MetricCardsRow final : public QWidget
{
    Q_OBJECT
public:
    explicit MetricCardsRow(QWidget* parent = nullptr);

    // temMm: the newest measurement's technical error, which tells whether a change of the
    // skinfold sum is within measurement error.
    void showMetrics(const BodyMetrics& metrics, const std::optional<QString>& goal, std::optional<double> temMm);

private:
    QHBoxLayout* m_layout;
};

// BMI, body surface, waist-to-hip ratio and basal metabolic rate of the newest measurement.
class DerivedMetricsCard final : public QFrame
{
    Q_OBJECT
public:
    explicit DerivedMetricsCard(QWidget* parent = nullptr);

    void showMetrics(const DerivedMetrics& metrics);

private:
    QLabel* m_title;
    QGridLayout* m_grid;
};

} // namespace sapor
