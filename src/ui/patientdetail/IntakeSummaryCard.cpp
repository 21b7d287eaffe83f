/*
 * Builds a row of columns, one for each entry of the nutrientLines table: a name label, a value
 * label and a thin progress bar, filled from an IntakeAgainstPlan. The table links each column
 * index to a label key, a unit key, a decimal count and a member pointer, so the constructor,
 * retranslate, showIntake and paintBars all walk the same index range. showIntake stores the
 * intake in m_intake, so a language change can show it again and an appearance change can recolour
 * the bars without new data.
 */
#include "ui/patientdetail/IntakeSummaryCard.h"

#include "domain/patients/MetricFormat.h"
#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace sapor {
namespace {

// One column of the card: its name key, unit key, the decimals its numbers show, and which member
// of IntakeAgainstPlan holds its figures.
struct NutrientLine
{
    const char* nameKey;
    const char* unitKey;
    int decimals;
    // Pointer to member, read as intake.*progress, so one loop can reach calories, protein, carbs
    // or fat by index.
    NutrientProgress IntakeAgainstPlan::*progress;
};

// Entry order is column order, and valueLabel(n) and bar(n) follow it: n = 0 is calories and n = 3
// is fat.
const NutrientLine nutrientLines[] = {
    {"macros.calories", "macros.kcal", 0, &IntakeAgainstPlan::calories},
    {"macros.protein", "macros.grams", 1, &IntakeAgainstPlan::protein},
    {"macros.carbs", "macros.grams", 1, &IntakeAgainstPlan::carbs},
    {"macros.fat", "macros.grams", 1, &IntakeAgainstPlan::fat},
};

} // namespace

IntakeSummaryCard::IntakeSummaryCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("intakeSummaryCard"));
    setProperty("role", "card");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    layout->setSpacing(Space::xl);
    // The three lists are appended in step, so index i in m_names, m_values and m_bars is the same
    // nutrient.
    for (int index = 0; index < int(std::size(nutrientLines)); ++index) {
        auto* column = new QVBoxLayout;
        column->setSpacing(Space::xs);
        auto* name = new QLabel(this);
        name->setProperty("role", "fieldLabel");
        auto* value = new QLabel(this);
        value->setTextFormat(Qt::PlainText);
        auto* bar = new QProgressBar(this);
        // The bar works in percent, the same scale as NutrientProgress::percent, which showIntake
        // passes in unchanged.
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        column->addWidget(name);
        column->addWidget(value);
        column->addWidget(bar);
        layout->addLayout(column, 1);
        m_names.append(name);
        m_values.append(value);
        m_bars.append(bar);
    }
    // Only the bar colours depend on the palette, so an appearance change repaints them and leaves
    // the text alone.
    followAppearance(this, [this] { paintBars(); });
    // Names are retranslated first, then the stored intake is shown again so units and number
    // formatting follow the new language.
    followLanguage(this, [this] {
        retranslate();
        showIntake(m_intake);
    });
}

void IntakeSummaryCard::retranslate()
{
    for (int index = 0; index < m_names.size(); ++index) {
        m_names[index]->setText(translate(QLatin1String(nutrientLines[index].nameKey)));
        m_bars[index]->setAccessibleName(m_names[index]->text());
    }
}

void IntakeSummaryCard::showIntake(const IntakeAgainstPlan& intake)
{
    // Stored before anything is formatted, so paintBars below and later language or appearance
    // changes work from the same data.
    m_intake = intake;
    const QString language = appTranslator().currentLanguage();
    for (int index = 0; index < m_values.size(); ++index) {
        const NutrientLine& line = nutrientLines[index];
        const NutrientProgress& progress = intake.*line.progress;
        const QString unit = translate(QLatin1String(line.unitKey));
        // Example: a calorie total of 1450 against a target of 1800 with 0 decimals reads "1450 /
        // 1800 kcal"; a protein total of 62.5 with no target reads "62.5 g".
        QString text = formatFixed(progress.total, line.decimals, language);
        if (progress.target)
            text += QStringLiteral(" / ") + formatFixed(*progress.target, line.decimals, language);
        m_values[index]->setText(text + QLatin1Char(' ') + unit);
        m_bars[index]->setValue(progress.percent);
        // The description repeats the value text, so assistive tools read the numbers along with
        // the bar.
        m_bars[index]->setAccessibleDescription(m_values[index]->text());
    }
    paintBars();
}

void IntakeSummaryCard::paintBars()
{
    const Palette& palette = appearance().palette();
    for (int index = 0; index < m_bars.size(); ++index) {
        const NutrientProgress& progress = m_intake.*nutrientLines[index].progress;
        // Warns only when there is a positive target and the total is above it: 1900 against 1800
        // warns, 1800 against 1800 does not, and a target of 0 never warns.
        const bool over = progress.target && *progress.target > 0 && progress.total > *progress.target;
        // The whole sheet is replaced each time, so the track colour and the chunk colour are
        // always set together.
        m_bars[index]->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                                    "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                                         .arg(palette.surfaceAlt.name(), (over ? palette.warning : palette.primary).name()));
    }
}

} // namespace sapor
