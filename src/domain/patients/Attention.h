#pragma once

#include "domain/patients/Activity.h"
#include "domain/patients/MetricTrend.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace sapor {

enum class AttentionKind { NeverLogged, NoLog, NoPlan, PlanEnded, PlanEnding, NeverMeasured, StaleMeasurement, BodyFatUp };

struct AttentionReason
{
    AttentionKind kind;
    std::optional<qint64> days;   // NoLog, PlanEnded, PlanEnding, StaleMeasurement
    std::optional<double> delta;  // BodyFatUp
    bool operator==(const AttentionReason&) const = default;
};

// Everything the reasons of one patient are derived from.
struct AttentionSubject
{
    ActivitySnapshot snapshot;
    std::optional<QString> goal;
    MetricTrend bodyFat;
};

inline constexpr qint64 kQuietAfterDays = 3;
inline constexpr qint64 kStaleMeasurementDays = 30;
inline constexpr qint64 kPlanEndingWithinDays = 7;

// In order: logging, plan, measurement, body fat moving away from the goal.
QList<AttentionReason> attentionReasons(const AttentionSubject& subject, const QDateTime& now);

// Each reason counts 1, an ended plan 2.
int attentionWeight(const QList<AttentionReason>& reasons);

struct AttentionRow
{
    QString clientId;
    QString name;
    AttentionSubject subject;
};

struct RankedAttention
{
    AttentionRow row;
    QList<AttentionReason> reasons;
};

// The rows with at least one reason, heaviest first, then longest without a food log (never
// logged above any number of days); equal rows keep their order.
QList<RankedAttention> attentionRanking(const QList<AttentionRow>& rows, const QDateTime& now);

// Days since the subject's last food log; never logged counts as longer than any number of days.
qint64 daysWithoutLog(const ActivitySnapshot& snapshot, const QDateTime& now);

// The patient list's order, as indices into the subjects: patients with a snapshot first, then
// by attention weight and days without a food log as in the ranking; equal rows keep their order.
QList<int> patientListOrder(const QList<std::optional<AttentionSubject>>& subjects, const QDateTime& now);

struct AttentionBadge
{
    enum class Kind { PlanEnding, Attention };
    Kind kind;
    std::optional<qint64> days;  // PlanEnding
    bool operator==(const AttentionBadge&) const = default;
};

// Nothing without reasons; "plan ending" with its days when that is the only reason.
std::optional<AttentionBadge> attentionBadge(const QList<AttentionReason>& reasons);

} // namespace sapor
