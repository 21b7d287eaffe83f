/*
 * Shows the live result of the measurement being typed: either one warning line explaining why
 * nothing can be computed, or the computed figures. showOutcome branches on the variant. On a
 * problem it shows only the warning label and hides the rest. On an analysis it fills the results
 * text, hands the optional Kerr breakdown to showKerr, and sets the optional somatotype line. The
 * constructor builds the Kerr grid once as five rows by three columns of labels, and showKerr
 * later finds those labels by grid position. The row count and the cell types must therefore stay
 * in step between the two.
 */
#include "ui/anthropometry/MeasurementPreview.h"

#include "i18n/Translator.h"
#include "ui/widgets/Theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <array>

namespace sapor {

namespace {

// Every preview text key lives under the "anthropometry.isak." prefix, so callers pass only the
// last part.
QString isak(const QString& key)
{
    return translate(QStringLiteral("anthropometry.isak.") + key);
}

// Fixed-point formatting with QString::number, which does not depend on the locale. For example,
// fixed(22.456, 2) gives "22.46" and fixed(1623.6, 0) gives "1624".
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Plain-text format keeps any markup-like characters in the text from being interpreted. Mouse
// selection lets the user copy figures out of the preview.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The three "missing" stops map directly to their own keys. invalidFields and analysisFailed fall
// through, and the reason is then taken from errorKind.
QString previewProblemKey(const MeasurementProblem& problem)
{
    switch (problem.stop) {
    case MeasurementStop::missingSex: return QStringLiteral("missingSex");
    case MeasurementStop::missingAge: return QStringLiteral("missingAge");
    case MeasurementStop::missingWeightHeight: return QStringLiteral("missingWeightHeight");
    case MeasurementStop::invalidFields:
    case MeasurementStop::analysisFailed: break;
    }
    // For example, analysisFailed with errorKind "AnthropometryRangeError" gives
    // "implausibleValues". Any errorKind not matched here gives "needsMoreData".
    if (problem.errorKind == QLatin1String("AnthropometryRangeError"))
        return QStringLiteral("implausibleValues");
    if (problem.errorKind == QLatin1String("AnthropometryAgeError"))
        return QStringLiteral("ageBelowFormulaMinimum");
    return QStringLiteral("needsMoreData");
}

// m_kerrGrid is created without a parent. It is adopted when it is added to kerrLayout below, and
// the grid's cell labels are parented to m_kerr.
MeasurementPreview::MeasurementPreview(QWidget* parent)
    : QWidget(parent)
    , m_problem(plainLabel(this))
    , m_results(plainLabel(this))
    , m_kerr(new QWidget(this))
    , m_kerrTitle(plainLabel(m_kerr))
    , m_kerrGrid(new QGridLayout)
    , m_somatotype(plainLabel(this))
{
    m_problem->setObjectName(QStringLiteral("previewProblem"));
    m_problem->setProperty("role", "warningBox");
    // Marks the warning label for assistive technology.
    m_problem->setAccessibleDescription(QStringLiteral("alert"));
    m_results->setObjectName(QStringLiteral("previewResults"));
    m_somatotype->setObjectName(QStringLiteral("previewSomatotype"));
    m_kerrTitle->setProperty("role", "fieldLabel");
    auto* kerrLayout = new QVBoxLayout(m_kerr);
    kerrLayout->setContentsMargins(0, Space::sm, 0, 0);
    kerrLayout->addWidget(m_kerrTitle);
    kerrLayout->addLayout(m_kerrGrid);
    // The stretch goes on column 3, which holds no widgets. It takes up the extra width, so the
    // three filled columns stay packed together on the left.
    m_kerrGrid->setHorizontalSpacing(Space::xl);
    m_kerrGrid->setColumnStretch(3, 1);
    // Fifteen labels are made once. Row r holds a component's name, its kilograms and its
    // percentage, in columns 0, 1 and 2, matching the indices showKerr reads.
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 3; ++column) {
            QLabel* cell = plainLabel(m_kerr);
            // Wrapping is turned off so a value never breaks across lines. The two number columns
            // are right-aligned so their digits line up from row to row.
            cell->setWordWrap(false);
            if (column > 0)
                cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_kerrGrid->addWidget(cell, row, column);
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::md, Space::md, Space::md, Space::md);
    layout->setSpacing(Space::sm);
    layout->addWidget(m_problem);
    layout->addWidget(m_results);
    layout->addWidget(m_kerr);
    layout->addWidget(m_somatotype);
    // The trailing stretch keeps the labels pinned to the top when the widget is taller than its
    // content.
    layout->addStretch(1);
}

// Each call fully sets which labels are visible, so the widget shows only the latest outcome.
void MeasurementPreview::showOutcome(const MeasurementPreviewOutcome& outcome, Formula formula)
{
    if (const auto* problem = std::get_if<MeasurementProblem>(&outcome)) {
        // The text is "cannotCompute" followed by a space and the translation chosen by
        // previewProblemKey.
        m_problem->setText(isak("cannotCompute") + QLatin1Char(' ') + isak(previewProblemKey(*problem)));
        m_problem->show();
        m_results->hide();
        m_kerr->hide();
        m_somatotype->hide();
        return;
    }
    m_problem->hide();
    // Only the MeasurementAnalysis alternative reaches this line, because the problem case
    // returned above.
    const AnalysisResult& result = std::get<MeasurementAnalysis>(outcome).result;
    // BMI and the ponderal index get two decimals and BSA gets three. The BMI and BSA labels are
    // fixed text, not catalogue keys.
    QStringList lines{
        QStringLiteral("BMI: %1 kg/m²").arg(fixed(result.basics.bmi, 2)),
        QStringLiteral("BSA: %1 m²").arg(fixed(result.basics.bsaM2, 3)),
        QStringLiteral("%1: %2").arg(isak("ponderalIndex"), fixed(result.basics.ponderalIndex, 2)),
    };
    // WHR is optional, so its line appears only when the analysis produced a value.
    if (result.basics.whr)
        lines.append(QStringLiteral("WHR: %1").arg(fixed(*result.basics.whr, 3)));
    // Both basal metabolic rates are shown to whole kilocalories, using zero decimals.
    lines.append(QStringLiteral("%1: %2 kcal").arg(isak("bmrHarris"), fixed(result.bmr.harrisBenedict, 0)));
    lines.append(QStringLiteral("%1: %2 kcal").arg(isak("bmrKleiber"), fixed(result.bmr.kleiber, 0)));
    if (result.bodyFat) {
        // The body-fat label is a translation whose "formula" placeholder is filled with the key
        // of the formula in use.
        lines.append(QStringLiteral("%1: %2%")
                         .arg(translate(QStringLiteral("anthropometry.isak.bodyFatLabel"),
                                        {.values = {{QStringLiteral("formula"), formulaKey(formula)}}}),
                              fixed(result.bodyFat->bodyFatPct, 2)));
        lines.append(QStringLiteral("%1: %2 kg").arg(isak("leanMass"), fixed(result.bodyFat->leanMassKg, 2)));
    }
    // All the lines go into one label, separated by newlines.
    m_results->setText(lines.join(QLatin1Char('\n')));
    m_results->show();
    showKerr(result.kerr5);
    // When there is no somatotype the old text is kept but hidden by the next line, which sets
    // visibility in every case.
    if (result.somatotype) {
        m_somatotype->setText(QStringLiteral("%1: Endo %2 — Meso %3 — Ecto %4")
                                  .arg(isak("somatotype"), fixed(result.somatotype->endomorph, 1),
                                       fixed(result.somatotype->mesomorph, 1), fixed(result.somatotype->ectomorph, 1)));
    }
    m_somatotype->setVisible(result.somatotype.has_value());
}

// The whole Kerr block is hidden when the analysis has no Kerr result. In that case the grid cells
// keep their last text.
void MeasurementPreview::showKerr(const std::optional<Kerr5>& kerr)
{
    m_kerr->setVisible(kerr.has_value());
    if (!kerr)
        return;
    m_kerrTitle->setText(isak("kerr5Title"));
    // This fixes the row order: adipose, muscle, residual, bone, skin. The five entries match the
    // five grid rows built in the constructor.
    const std::array<std::pair<const char*, const KerrComponent*>, 5> rows{{{"adipose", &kerr->adipose},
                                                                             {"muscle", &kerr->muscle},
                                                                             {"residual", &kerr->residual},
                                                                             {"bone", &kerr->bone},
                                                                             {"skin", &kerr->skin}}};
    for (int row = 0; row < 5; ++row) {
        const auto& [key, component] = rows[row];
        // The static_cast depends on every grid cell being the QLabel the constructor placed
        // there.
        static_cast<QLabel*>(m_kerrGrid->itemAtPosition(row, 0)->widget())->setText(isak(QLatin1String(key)));
        static_cast<QLabel*>(m_kerrGrid->itemAtPosition(row, 1)->widget())
            ->setText(fixed(component->kg, 2) + QStringLiteral(" kg"));
        static_cast<QLabel*>(m_kerrGrid->itemAtPosition(row, 2)->widget())
            ->setText(fixed(component->pct, 2) + QStringLiteral("%"));
    }
}

} // namespace sapor
