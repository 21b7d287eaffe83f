/*
 * Builds the row of metric cards and the derived-metrics card. MetricCardsRow::showMetrics turns
 * the current summary and the month diff into a list of card definitions, and metricCard lays each
 * one out as a framed column: title, value, an optional kg subtitle, a trend line and an optional
 * goal verdict. Both showMetrics methods delete every widget in their layout before rebuilding, so
 * each call replaces what is shown. Text is formatted in the translator's current language when it
 * is built, and nothing here rebuilds on a language change.
 */
#include "ui/patientdetail/BodyMetricCards.h"

#include "domain/anthropometry/MeasurementQuality.h"
#include "domain/patients/Goals.h"
#include "domain/patients/MetricFormat.h"
#include "i18n/Translator.h"
#include "ui/widgets/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sapor {

namespace {

using Number = std::optional<double>;

// Site count given to isWithinMeasurementError, together with the technical error, when judging a
// change of the skinfold sum.
constexpr int sumSkinfoldSites = 6;

// The change carries its own kind and unit, which may differ from the value's: the lean-mass card
// shows a percent but its change in kg.
struct MetricCardDefinition
{
    const char* titleKey;
    Number value;
    MetricKind kind;
    // Appended directly after the number, so any space must be part of the unit (" kg" versus
    // "%").
    const char* unit;
    Number subtitle; // a mass in kg
    Number change;
    MetricKind changeKind;
    const char* changeUnit;
    BodyMetric goalMetric;
};

// Plain text keeps translated names and notes from being read as rich text; the role property is
// what styling keys on.
QLabel* plain(QWidget* parent, const char* role = nullptr)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (role)
        label->setProperty("role", role);
    return label;
}

// A value with its unit; a missing value gets none.
QString withUnit(Number value, MetricKind kind, const QString& unit)
{
    const QString text = formatMetric(value, kind, appTranslator().currentLanguage());
    return value ? text + unit : text;
}

// The note is appended to the trend line, so it is dropped whenever no trend is shown.
QFrame* metricCard(QWidget* parent, const MetricCardDefinition& definition, const std::optional<QString>& goal, const QString& note)
{
    const QString language = appTranslator().currentLanguage();
    auto* card = new QFrame(parent);
    card->setProperty("role", "card");
    card->setObjectName(QStringLiteral("metricCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    layout->setSpacing(Space::xs);
    QLabel* title = plain(card, "caption");
    title->setText(translate(QLatin1String(definition.titleKey)));
    QLabel* value = plain(card, "title");
    value->setText(withUnit(definition.value, definition.kind, QLatin1String(definition.unit)));
    layout->addWidget(title);
    layout->addWidget(value);
    if (definition.subtitle) {
        QLabel* subtitle = plain(card, "muted");
        subtitle->setText(withUnit(definition.subtitle, MetricKind::Mass, QStringLiteral(" kg")));
        layout->addWidget(subtitle);
    }
    // Without a direction the card ends after its value and subtitle, with no trend line and no
    // goal verdict.
    if (const auto direction = trendDirection(definition.change, definition.changeKind, false)) {
        QString text = trendArrow(*direction) + QLatin1Char(' ');
        // Flat shows only the flat word; otherwise the signed change, its unit, a separator and
        // the translated up or down word.
        if (*direction == TrendDirection::Flat) {
            text += translate(QStringLiteral("trend.flat"));
        } else {
            text += formatMetricSigned(definition.change, definition.changeKind, language) + QLatin1String(definition.changeUnit) +
                    QStringLiteral(" · ") +
                    translate(*direction == TrendDirection::Up ? QStringLiteral("trend.up") : QStringLiteral("trend.down"));
        }
        text += QLatin1Char(' ') + translate(QStringLiteral("anthropometry.vsLastMonth"));
        if (!note.isEmpty())
            text += QStringLiteral(" · ") + note;
        QLabel* change = plain(card, "caption");
        change->setObjectName(QStringLiteral("metricChange"));
        change->setText(text);
        // The accessible name puts the comparison label in front of the same text.
        change->setAccessibleName(translate(QStringLiteral("anthropometry.vsLastMonth")) + QStringLiteral(": ") + text);
        layout->addWidget(change);
        // The verdict needs a view that has a label; Toward gets success styling, any other label
        // the warning style and the away-from-goal text.
        if (const auto view = goalTrendView(goal, definition.goalMetric, definition.change, std::nullopt); view && view->label) {
            const bool toward = *view->label == GoalDirection::Toward;
            QLabel* verdict = plain(card, toward ? "successText" : "warningText");
            verdict->setText(QStringLiteral("· ") +
                             translate(toward ? QStringLiteral("goal.towardGoal") : QStringLiteral("goal.awayFromGoal")));
            layout->addWidget(verdict);
        }
    }
    // The stretch keeps the content at the top when cards in the row have different heights.
    layout->addStretch(1);
    return card;
}

} // namespace

// Zero margins let the row line up with the content around it.
MetricCardsRow::MetricCardsRow(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("metricCards"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(Space::md);
}

void MetricCardsRow::showMetrics(const BodyMetrics& metrics, const std::optional<QString>& goal, std::optional<double> temMm)
{
    // takeAt(0) until null empties the layout; deleting the widget, then the item, frees each old
    // card.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const MetricSummary& now = metrics.current;
    // With no comparison available, a default-constructed MetricDiff supplies the changes.
    const MetricDiff diff = metrics.diff.value_or(MetricDiff{});
    // Weight, body fat and lean mass always come first and the skinfold sum last; muscle mass sits
    // between them only when a muscle percent exists.
    QList<MetricCardDefinition> definitions{
        {"anthropometry.weight", now.weight_kg, MetricKind::Weight, " kg", std::nullopt, diff.weight_kg,
         MetricKind::Weight, " kg", BodyMetric::Weight},
        {"anthropometry.bodyFat", now.body_fat_pct, MetricKind::Percent, "%", now.fat_mass_kg, diff.body_fat_pct,
         MetricKind::Percent, "%", BodyMetric::BodyFat},
        {"anthropometry.leanMass", now.lean_mass_pct, MetricKind::Percent, "%", now.lean_mass_kg, diff.lean_mass_kg,
         MetricKind::Mass, " kg", BodyMetric::LeanMass},
    };
    if (now.muscle_mass_pct) {
        definitions.append({"anthropometry.muscleMass", now.muscle_mass_pct, MetricKind::Percent, "%", std::nullopt,
                      diff.muscle_mass_pct, MetricKind::Percent, "%", BodyMetric::Muscle});
    }
    definitions.append({"anthropometry.sumSkinfolds", now.sum_skinfolds, MetricKind::SkinfoldSum, " mm", std::nullopt,
                  diff.sum_skinfolds, MetricKind::SkinfoldSum, " mm", BodyMetric::SumSkinfolds});
    for (const MetricCardDefinition& definition : definitions) {
        QString note;
        // The within-error note applies only to the skinfold card and needs both a change and
        // temMm; an empty result from isWithinMeasurementError counts as not within error.
        if (definition.goalMetric == BodyMetric::SumSkinfolds && definition.change && temMm &&
            isWithinMeasurementError(*definition.change, *temMm, sumSkinfoldSites).value_or(false))
            note = translate(QStringLiteral("anthropometry.withinMeasurementError"));
        // Stretch factor 1 gives every card an equal share of the row's width.
        m_layout->addWidget(metricCard(this, definition, goal, note), 1);
    }
}

// m_grid has no parent until the constructor adds it to the card's layout.
DerivedMetricsCard::DerivedMetricsCard(QWidget* parent)
    : QFrame(parent), m_title(plain(this, "fieldLabel")), m_grid(new QGridLayout)
{
    setObjectName(QStringLiteral("derivedMetrics"));
    setProperty("role", "card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    layout->addWidget(m_title);
    layout->addLayout(m_grid);
    m_grid->setHorizontalSpacing(Space::xl);
}

// Each metric that is present takes the next column, with its label in row 0, its figure in row 1
// and its remark in row 2, so missing metrics leave no gap.
void DerivedMetricsCard::showMetrics(const DerivedMetrics& metrics)
{
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_title->setText(translate(QStringLiteral("anthropometry.derivedMetrics")));
    const QString language = appTranslator().currentLanguage();
    int column = 0;
    const auto add = [&](const QString& labelKey, const QString& value, const QString& note) {
        QLabel* label = plain(this, "caption");
        label->setText(translate(labelKey));
        QLabel* figure = plain(this, "title");
        figure->setText(value);
        QLabel* remark = plain(this, "muted");
        remark->setText(note);
        m_grid->addWidget(label, 0, column);
        m_grid->addWidget(figure, 1, column);
        m_grid->addWidget(remark, 2, column);
        ++column;
    };
    if (metrics.bmi) {
        // BMI is shown with two decimals, and its remark is the band name translated under the
        // bmiBands key prefix.
        add(QStringLiteral("anthropometry.report.info.bmi"), formatFixed(metrics.bmi, 2, language) + QStringLiteral(" kg/m²"),
            translate(QStringLiteral("anthropometry.bmiBands.") + metrics.bmiBand));
    }
    if (metrics.bsaM2)
        add(QStringLiteral("anthropometry.report.info.bsa"), formatFixed(metrics.bsaM2, 3, language) + QStringLiteral(" m²"), {});
    if (metrics.whr) {
        // An empty risk gives no remark instead of translating the bare key prefix.
        add(QStringLiteral("anthropometry.derivedWhr"), formatFixed(metrics.whr, 3, language),
            metrics.whrRisk.isEmpty() ? QString() : translate(QStringLiteral("anthropometry.whrRisk.") + metrics.whrRisk));
    }
    if (metrics.bmrKcal) {
        add(QStringLiteral("anthropometry.isak.bmrHarris"),
            formatFixed(metrics.bmrKcal, 0, language) + QLatin1Char(' ') + translate(QStringLiteral("anthropometry.report.kcalPerDay")),
            {});
    }
    // The card is hidden when metrics.isEmpty().
    setVisible(!metrics.isEmpty());
}

} // namespace sapor
