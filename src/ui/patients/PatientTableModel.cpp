/*
 * Serves the patient table from rows the screen supplies. m_rows keeps the screen's order, and
 * m_order maps each view row to an index in m_rows. applySort rebuilds m_order inside a model
 * reset after setRows, cycleSort and retranslate. data routes each role to display texts, sort
 * values, trend tooltips and colours. The three trend columns share a TrendColumn definition that
 * names their format, unit and goal metric.
 */
#include "ui/patients/PatientTableModel.h"

#include "domain/patients/Goals.h"
#include "domain/patients/MetricFormat.h"
#include "i18n/TimeFormat.h"
#include "i18n/Translator.h"
#include "ui/patients/PatientDisplay.h"
#include "ui/widgets/Appearance.h"

#include <QBrush>
#include <limits>
#include <numeric>

namespace sapor {

namespace {

// Format kind, unit suffix appended to the value, and the body metric used to judge progress
// toward the goal.
struct TrendColumn
{
    MetricKind kind;
    const char* suffix;
    BodyMetric metric;
};

// Only the three trend columns have a definition. The nullopt for other columns is what makes data
// skip trend tooltips and colours.
std::optional<TrendColumn> trendColumn(int column)
{
    switch (column) {
    case PatientTableModel::BodyFat:
        return TrendColumn{MetricKind::Percent, "%", BodyMetric::BodyFat};
    case PatientTableModel::Muscle:
        return TrendColumn{MetricKind::Percent, "%", BodyMetric::Muscle};
    case PatientTableModel::Skinfolds:
        return TrendColumn{MetricKind::SkinfoldSum, " mm", BodyMetric::SumSkinfolds};
    default:
        return std::nullopt;
    }
}

// A patient without trends yields an empty MetricTrend. The default branch serves Skinfolds and
// any other column passed in.
MetricTrend trendOf(const PatientEntry& patient, int column)
{
    if (!patient.trends)
        return {};
    switch (column) {
    case PatientTableModel::BodyFat:
        return patient.trends->bodyFat;
    case PatientTableModel::Muscle:
        return patient.trends->muscle;
    default:
        return patient.trends->sumSkinfolds;
    }
}

// Without a value the cell shows "-". Otherwise it shows the formatted value and suffix, then, if
// trendDirection gives a direction, two spaces, the arrow, a space and the word.
QString trendText(const PatientEntry& patient, int column, const TrendColumn& definition)
{
    const MetricTrend trend = trendOf(patient, column);
    if (!trend.value)
        return QStringLiteral("-");
    const QString language = appTranslator().currentLanguage();
    QString text = formatMetric(trend.value, definition.kind, language) + QString::fromUtf8(definition.suffix);
    const bool stable = trend.verdict == TrendVerdict::Stable;
    if (const std::optional<TrendDirection> direction = trendDirection(trend.delta, definition.kind, stable)) {
        QString word;
        switch (*direction) {
        case TrendDirection::Up:
            word = translate(QStringLiteral("trend.up"));
            break;
        case TrendDirection::Down:
            word = translate(QStringLiteral("trend.down"));
            break;
        case TrendDirection::Flat:
            // A flat direction reads "stable" when the verdict says Stable, otherwise "flat".
            word = translate(stable ? QStringLiteral("trend.stable") : QStringLiteral("trend.flat"));
            break;
        }
        text += QStringLiteral("  ") + trendArrow(*direction) + QLatin1Char(' ') + word;
    }
    return text;
}

std::optional<GoalTrendView> trendView(const PatientEntry& patient, int column, const TrendColumn& definition)
{
    const MetricTrend trend = trendOf(patient, column);
    if (!trend.value)
        return std::nullopt;
    // Goal colouring and labels apply only when there is a value to show.
    return goalTrendView(patient.goal, definition.metric, trend.delta, trend.verdict);
}

QString goalKey(const std::optional<QString>& goal)
{
    // A missing or unparseable goal maps to goal.unset.
    const std::optional<Goal> parsed = parseGoal(goal);
    if (!parsed)
        return QStringLiteral("goal.unset");
    switch (*parsed) {
    case Goal::Lose:
        return QStringLiteral("goal.lose");
    case Goal::Maintain:
        return QStringLiteral("goal.maintain");
    case Goal::Gain:
        return QStringLiteral("goal.gain");
    }
    return QStringLiteral("goal.unset");
}

// The order must match the Column enum, because headerData indexes this array by section.
const char* const kHeaderKeys[] = {"auth.fullName",         "goal.label",         "patientsTable.lastLog",
                                   "patientsTable.adherence7", "anthropometry.bodyFat", "anthropometry.muscleMass",
                                   "anthropometry.sumSkinfolds", "common.status"};

} // namespace

PatientTableModel::PatientTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void PatientTableModel::setRows(QList<PatientRow> rows, const QDateTime& now)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_now = now;
    // The comparator is rebuilt for the current language so text columns sort by its rules.
    m_comparator = SortComparator(appTranslator().currentLanguage());
    applySort();
    endResetModel();
}

void PatientTableModel::cycleSort(int column)
{
    if (column < 0 || column >= ColumnCount)
        return;
    beginResetModel();
    // The cycle for one column: first click ascending, second descending, third clears the sort.
    // Clicking a different column starts that column at ascending.
    if (!m_sort || m_sort->first != column)
        m_sort = std::pair{column, Qt::AscendingOrder};
    else if (m_sort->second == Qt::AscendingOrder)
        m_sort->second = Qt::DescendingOrder;
    else
        m_sort.reset();
    applySort();
    endResetModel();
}

void PatientTableModel::applySort()
{
    // The identity order comes first, so with no sort the view shows the screen's order.
    m_order.resize(m_rows.size());
    std::iota(m_order.begin(), m_order.end(), 0);
    if (!m_sort)
        return;
    const auto [column, order] = *m_sort;
    // Sort values are computed once per row, not in every comparison. stable_sort keeps the
    // screen's order among equal values.
    QList<QVariant> values;
    values.reserve(m_rows.size());
    for (const PatientRow& row : m_rows)
        values.append(sortValue(row, column));
    std::stable_sort(m_order.begin(), m_order.end(), [&, column = column, order = order](int a, int b) {
        return m_comparator.lessThan(values[a], values[b], order);
    });
}

QVariant PatientTableModel::sortValue(const PatientRow& row, int column) const
{
    const PatientEntry& patient = row.patient;
    switch (column) {
    case Name: {
        const std::optional<QString> name = patientName(patient);
        // Names are lower-cased to compare without case. A nameless patient gets a null variant.
        return name ? QVariant(name->toLower()) : QVariant();
    }
    case Goal:
        if (const auto goal = parseGoal(patient.goal))
            return int(*goal);
        return {};
    case LastLog:
        if (!row.snapshot)
            return {};
        // Sorts by days without a log, measured against the now given in setRows.
        return double(daysWithoutLog(*row.snapshot, m_now));
    case Adherence:
        return row.snapshot ? QVariant(row.snapshot->daysLogged7) : QVariant();
    case BodyFat:
    case Muscle:
    case Skinfolds: {
        const std::optional<double> value = trendOf(patient, column).value;
        return value ? QVariant(*value) : QVariant();
    }
    case Status:
        return translate(statusKey(patient.status));
    }
    return {};
}

QVariant PatientTableModel::display(const PatientRow& row, int column) const
{
    const PatientEntry& patient = row.patient;
    switch (column) {
    case Name:
        // A nameless patient shows the translated settings.noName text.
        return patientName(patient).value_or(translate(QStringLiteral("settings.noName")));
    case Goal:
        return translate(goalKey(patient.goal));
    case LastLog: {
        if (!row.snapshot)
            return QStringLiteral("—");
        if (!row.snapshot->lastLogDate)
            return translate(QStringLiteral("patientsTable.never"));
        return formatDaysAgo(double(daysWithoutLog(*row.snapshot, m_now)), appTranslator().currentLanguage());
    }
    case Adherence:
        // Shows the percentage from weeklyLoggingPercent of the days logged in the last 7, or a
        // dash before activity arrives.
        return row.snapshot ? QString::number(weeklyLoggingPercent(row.snapshot->daysLogged7)) + QStringLiteral("%")
                            : QStringLiteral("—");
    case Status:
        return translate(statusKey(patient.status));
    default:
        // Every non-trend column returns above, so this branch only sees the three columns that
        // have a trend definition.
        return trendText(patient, column, *trendColumn(column));
    }
}

int PatientTableModel::rowCount(const QModelIndex& parent) const
{
    // Counts m_order, which applySort always sizes to m_rows.
    return parent.isValid() ? 0 : int(m_order.size());
}

int PatientTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PatientTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_order.size())
        return {};
    // row() maps the view row through m_order to the underlying entry.
    const PatientRow& entry = row(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return display(entry, column);
    case SortRole:
        return sortValue(entry, column);
    case ClientIdRole:
        return entry.patient.client_id;
    case StatusRole:
        return entry.patient.status;
    case EmailRole:
        return patientEmail(entry.patient);
    case AvatarRole:
        return patientName(entry.patient).value_or(QString());
    case BadgeRole: {
        const std::optional<AttentionBadge> badge = attentionBadge(entry.reasons);
        if (!badge)
            return {};
        // A PlanEnding badge with 0 or missing days reads "ends today", otherwise it shows the
        // count. Every other badge kind reads as a generic "needs attention".
        if (badge->kind == AttentionBadge::Kind::PlanEnding)
            return badge->days.value_or(0) == 0
                ? translate(QStringLiteral("triage.planEndsToday"))
                : translate(QStringLiteral("triage.planEnds"), {.count = badge->days.value_or(0)});
        return translate(QStringLiteral("patientsTable.needsAttention"));
    }
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // Adherence cells explain as "n of seven" days; trend cells say toward or away from the
        // goal when goalTrendView gives a label; other cells have no tooltip.
        if (column == Adherence && entry.snapshot)
            return translate(QStringLiteral("patientsTable.daysOfSeven"), {.count = entry.snapshot->daysLogged7});
        if (const auto definition = trendColumn(column)) {
            const auto view = trendView(entry.patient, column, *definition);
            if (view && view->label)
                return translate(*view->label == GoalDirection::Toward ? QStringLiteral("goal.towardGoal")
                                                                       : QStringLiteral("goal.awayFromGoal"));
        }
        return {};
    case Qt::ForegroundRole: {
        const Palette& palette = appearance().palette();
        // An unset goal is drawn muted. Trend cells take success or warning colours from the goal
        // view.
        if (column == Goal && !parseGoal(entry.patient.goal))
            return QBrush(palette.textMuted);
        if (const auto definition = trendColumn(column)) {
            const auto view = trendView(entry.patient, column, *definition);
            if (view && view->style == TrendStyle::Success)
                return QBrush(palette.success);
            if (view && view->style == TrendStyle::Warning)
                return QBrush(palette.warning);
        }
        return {};
    }
    default:
        return {};
    }
}

QVariant PatientTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display-role headers within the column range get text.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return translate(QString::fromLatin1(kHeaderKeys[section]));
}

void PatientTableModel::retranslate()
{
    // A reset is needed because display texts and the translated status sort values depend on the
    // language, and the comparator does too.
    beginResetModel();
    m_comparator = SortComparator(appTranslator().currentLanguage());
    applySort();
    endResetModel();
}

} // namespace sapor
