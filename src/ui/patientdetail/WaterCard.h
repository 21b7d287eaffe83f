#pragma once

#include "domain/patients/Hydration.h"

#include <QFrame>
#include <optional>

class QLabel;
class QProgressBar;
class QHBoxLayout;

namespace sapor {

// One day's column of the water chart: a bar of the day's share of the peak and "MM-DD" below.
class WaterDayBar final : public QWidget
{
    Q_OBJECT
public:
    WaterDayBar(WaterDay day, double peakMl, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    double heightPercent() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WaterDay m_day;
    double m_peakMl;
};

// The patient's water: the chosen day's total against the active plan's target, and the last
// days as bars.
class WaterCard final : public QFrame
{
    Q_OBJECT
public:
    explicit WaterCard(QWidget* parent = nullptr);

    // The days end on the chosen day, oldest first; an error replaces everything else.
    void showWater(const QList<WaterDay>& days, std::optional<double> targetMl, const std::optional<QString>& error);

    QLabel* totalLabel() const { return m_total; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* noLogsLabel() const { return m_noLogs; }
    QLabel* errorLabel() const { return m_error; }
    QProgressBar* bar() const { return m_bar; }
    QList<WaterDayBar*> dayBars() const;

private:
    void refresh();

    QLabel* m_title;
    QLabel* m_error;
    QWidget* m_body;
    QLabel* m_total;
    QProgressBar* m_bar;
    QLabel* m_note;
    QLabel* m_noLogs;
    QLabel* m_lastDays;
    QHBoxLayout* m_chart;
    QList<WaterDay> m_days;
    std::optional<double> m_target;
    std::optional<QString> m_loadError;
};

} // namespace sapor
