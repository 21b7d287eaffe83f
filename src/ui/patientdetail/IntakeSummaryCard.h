#pragma once

#include "domain/patients/Intake.h"

#include <QFrame>

class QLabel;
class QProgressBar;

namespace sapor {

// A day's energy and macronutrients against the active plan's targets: one bar per nutrient,
// filled to the share of the target (empty without one).
class IntakeSummaryCard final : public QFrame
{
    Q_OBJECT
public:
    explicit IntakeSummaryCard(QWidget* parent = nullptr);

    void showIntake(const IntakeAgainstPlan& intake);

    // The value line of a nutrient ("1450 / 1800 kcal", "62.5 g" without a target).
    QLabel* valueLabel(int nutrient) const { return m_values[nutrient]; }
    QProgressBar* bar(int nutrient) const { return m_bars[nutrient]; }

private:
    void retranslate();
    void paintBars();

    QList<QLabel*> m_names;
    QList<QLabel*> m_values;
    QList<QProgressBar*> m_bars;
    IntakeAgainstPlan m_intake;
};

} // namespace sapor
