#pragma once

#include "domain/anthropometry/MeasurementForm.h"

#include <QWidget>
#include <variant>

class QGridLayout;
class QLabel;

namespace sapor {

using MeasurementPreviewOutcome = std::variant<MeasurementProblem, MeasurementAnalysis>;

// The catalogue key of why the analysis cannot run, under "anthropometry.isak".
QString previewProblemKey(const MeasurementProblem& problem);

// The figures of the measurement being typed, or why they cannot be computed yet. Numbers use a
// point as the decimal separator, as on the measuring sheet.
class MeasurementPreview final : public QWidget
{
    Q_OBJECT
public:
    explicit MeasurementPreview(QWidget* parent = nullptr);

    void showOutcome(const MeasurementPreviewOutcome& outcome, Formula formula);

    QLabel* problemLabel() const { return m_problem; }
    QLabel* resultsLabel() const { return m_results; }

private:
    void showKerr(const std::optional<Kerr5>& kerr);

    QLabel* m_problem;
    QLabel* m_results;
    QWidget* m_kerr;
    QLabel* m_kerrTitle;
    QGridLayout* m_kerrGrid;
    QLabel* m_somatotype;
};

} // namespace sapor
