/*
 * Turns a patient's activity snapshot, goal and body-fat trend into attention reasons, weighs
 * them, and orders patients by them. attentionReasons runs four checks in a fixed order against
 * today's local day number. attentionRanking and patientListOrder both sort by weight, heaviest
 * first, then by days without a food log, longest first. A stable sort keeps the input order on
 * ties. quietDays counts a patient who never logged as the largest qint64, so among equal weights
 * they come first.
 */
#include "domain/patients/Attention.h"

#include "core/CalendarDays.h"
#include "domain/patients/DayNumbers.h"
#include "domain/patients/Goals.h"

#include <algorithm>
#include <limits>

namespace sapor {
namespace {

// Gives nothing when the text is missing or unreadable; a day after today gives a negative count.
std::optional<qint64> daysSince(const std::optional<QString>& text, qint64 today)
{
    const std::optional<qint64> day = text ? calendarDayNumber(*text) : std::nullopt;
    return day ? std::optional(today - *day) : std::nullopt;
}

// A missing or unreadable last log date both read as never logged. For example, a last log on day
// 197 with today = 200 gives NoLog with 3 days; a log 2 days back gives no reason.
void addLoggingReason(QList<AttentionReason>& reasons, const ActivitySnapshot& snapshot, qint64 today)
{
    const std::optional<qint64> days = daysSince(snapshot.lastLogDate, today);
    if (!days)
        reasons.append({AttentionKind::NeverLogged, {}, {}});
    else if (*days >= kQuietAfterDays)
        reasons.append({AttentionKind::NoLog, days, {}});
}

void addPlanReason(QList<AttentionReason>& reasons, const ActivitySnapshot& snapshot, qint64 today)
{
    // Without an active plan, the end date is not looked at.
    if (!snapshot.hasActivePlan) {
        reasons.append({AttentionKind::NoPlan, {}, {}});
        return;
    }
    // The count is positive after the end day; an open-ended plan has no end date, so it gives no
    // reason.
    const std::optional<qint64> daysPastEnd = daysSince(snapshot.planEndDate, today);
    if (!daysPastEnd)
        return;
    // For today = 200: an end on day 198 gives PlanEnded 2, day 200 gives PlanEnding 0, day 205
    // gives PlanEnding 5, and day 208 gives nothing.
    if (*daysPastEnd > 0)
        reasons.append({AttentionKind::PlanEnded, daysPastEnd, {}});
    else if (-*daysPastEnd <= kPlanEndingWithinDays)
        reasons.append({AttentionKind::PlanEnding, -*daysPastEnd, {}});
}

void addMeasurementReason(QList<AttentionReason>& reasons, const ActivitySnapshot& snapshot, qint64 today)
{
    // Thirty days or more since the last measurement makes it stale.
    const std::optional<qint64> days = daysSince(snapshot.lastMeasuredAt, today);
    if (!days)
        reasons.append({AttentionKind::NeverMeasured, {}, {}});
    else if (*days >= kStaleMeasurementDays)
        reasons.append({AttentionKind::StaleMeasurement, days, {}});
}

void addBodyFatReason(QList<AttentionReason>& reasons, const AttentionSubject& subject)
{
    const MetricTrend& trend = subject.bodyFat;
    // A reason needs a delta, a verdict other than Stable, and goalDirection reporting Away for
    // body fat under the patient's goal.
    if (trend.delta && trend.verdict != TrendVerdict::Stable
        && goalDirection(subject.goal, BodyMetric::BodyFat, trend.delta) == GoalDirection::Away)
        reasons.append({AttentionKind::BodyFatUp, {}, trend.delta});
}

// Days since the last food log, never logged counting as longer than any number of days.
qint64 quietDays(const ActivitySnapshot& snapshot, qint64 today)
{
    return daysSince(snapshot.lastLogDate, today).value_or(std::numeric_limits<qint64>::max());
}

} // namespace

QList<AttentionReason> attentionReasons(const AttentionSubject& subject, const QDateTime& now)
{
    // Today is computed once, so all four checks use the same day.
    const qint64 today = localDayNumber(now);
    QList<AttentionReason> reasons;
    addLoggingReason(reasons, subject.snapshot, today);
    addPlanReason(reasons, subject.snapshot, today);
    addMeasurementReason(reasons, subject.snapshot, today);
    addBodyFatReason(reasons, subject);
    return reasons;
}

int attentionWeight(const QList<AttentionReason>& reasons)
{
    int weight = 0;
    for (const AttentionReason& reason : reasons)
        weight += reason.kind == AttentionKind::PlanEnded ? 2 : 1;
    return weight;
}

QList<RankedAttention> attentionRanking(const QList<AttentionRow>& rows, const QDateTime& now)
{
    const qint64 today = localDayNumber(now);
    struct Ranked
    {
        RankedAttention entry;
        int weight;
        qint64 quiet;
    };
    QList<Ranked> ranked;
    for (const AttentionRow& row : rows) {
        QList<AttentionReason> reasons = attentionReasons(row.subject, now);
        // Patients without any reason are left out of the ranking.
        if (reasons.isEmpty())
            continue;
        const int weight = attentionWeight(reasons);
        ranked.append({{row, std::move(reasons)}, weight, quietDays(row.subject.snapshot, today)});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.quiet > b.quiet;
    });
    QList<RankedAttention> result;
    result.reserve(ranked.size());
    for (Ranked& entry : ranked)
        result.append(std::move(entry.entry));
    return result;
}

qint64 daysWithoutLog(const ActivitySnapshot& snapshot, const QDateTime& now)
{
    return quietDays(snapshot, localDayNumber(now));
}

QList<int> patientListOrder(const QList<std::optional<AttentionSubject>>& subjects, const QDateTime& now)
{
    const qint64 today = localDayNumber(now);
    struct Key
    {
        int index;
        bool known;
        int weight;
        qint64 quiet;
    };
    QList<Key> keys;
    keys.reserve(subjects.size());
    for (int index = 0; index < subjects.size(); ++index) {
        const std::optional<AttentionSubject>& subject = subjects[index];
        // A missing subject gets weight 0 and quiet 0, which only orders it among the other
        // missing ones.
        if (!subject)
            keys.append({index, false, 0, 0});
        else
            keys.append({index, true, attentionWeight(attentionReasons(*subject, now)), quietDays(subject->snapshot, today)});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        // Known subjects sort before missing ones whatever their weight.
        if (a.known != b.known)
            return a.known;
        return a.weight != b.weight ? a.weight > b.weight : a.quiet > b.quiet;
    });
    QList<int> order;
    order.reserve(keys.size());
    for (const Key& key : keys)
        order.append(key.index);
    return order;
}

std::optional<AttentionBadge> attentionBadge(const QList<AttentionReason>& reasons)
{
    if (reasons.isEmpty())
        return std::nullopt;
    // For example, PlanEnding alone gives a plan-ending badge with its days; PlanEnding together
    // with NoLog gives the general attention badge.
    if (reasons.size() == 1 && reasons.first().kind == AttentionKind::PlanEnding)
        return AttentionBadge{AttentionBadge::Kind::PlanEnding, reasons.first().days};
    return AttentionBadge{AttentionBadge::Kind::Attention, {}};
}

} // namespace sapor
