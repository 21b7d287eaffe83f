/*
 * Judges whether a body metric's change moves toward the patient's goal and turns that judgement
 * into a display tone, label and style. goalTrendView parses the goal text and drops stable
 * verdicts. It then maps lean mass onto muscle and asks goalDirection. goalDirection treats weight
 * under a maintain goal as a band around zero, counts other small changes as neutral, and
 * otherwise compares the sign of the change with what the goal wants for that metric.
 */
#include "domain/patients/Goals.h"

#include <cmath>

namespace sapor {
namespace {

// Half a kilogram either way still counts as maintaining weight.
constexpr double kMaintainedWeightKg = 0.5;
// This lets a delta that should be exactly 0.5 but comes out a hair above through binary
// arithmetic still count as inside the band.
constexpr double kTolerance = 1e-9;
// Changes smaller than this in magnitude are neutral for every case except weight under a maintain
// goal.
constexpr double kNoChange = 0.05;

GoalDirection towardWhen(bool condition)
{
    return condition ? GoalDirection::Toward : GoalDirection::Away;
}

} // namespace

std::optional<Goal> parseGoal(const std::optional<QString>& text)
{
    if (text == QLatin1String("lose"))
        return Goal::Lose;
    if (text == QLatin1String("maintain"))
        return Goal::Maintain;
    if (text == QLatin1String("gain"))
        return Goal::Gain;
    return std::nullopt;
}

GoalDirection goalDirection(const std::optional<QString>& goalText, BodyMetric metric, std::optional<double> delta)
{
    const std::optional<Goal> goal = parseGoal(goalText);
    if (!goal || !delta || !std::isfinite(*delta))
        return GoalDirection::Neutral;
    if (metric == BodyMetric::Weight && goal == Goal::Maintain)
        return towardWhen(std::abs(*delta) <= kMaintainedWeightKg + kTolerance);
    if (std::abs(*delta) < kNoChange)
        return GoalDirection::Neutral;
    const bool rising = *delta > 0;
    switch (metric) {
    case BodyMetric::Weight:
        // Rising is toward only for gain. For example, lose with a delta of -1.2 has rising false
        // and goal==Gain false, so the two are equal and the result is Toward.
        return towardWhen(rising == (goal == Goal::Gain));
    case BodyMetric::BodyFat:
    case BodyMetric::SumSkinfolds:
        // Body fat and skinfolds are judged only against a lose goal; maintain and gain leave them
        // neutral.
        return goal == Goal::Lose ? towardWhen(!rising) : GoalDirection::Neutral;
    case BodyMetric::Muscle:
    case BodyMetric::LeanMass:
        // Muscle and lean mass are judged only against a gain goal.
        return goal == Goal::Gain ? towardWhen(rising) : GoalDirection::Neutral;
    }
    // Reached only for a value outside the enumerators.
    return GoalDirection::Neutral;
}

std::optional<GoalTrendView> goalTrendView(const std::optional<QString>& goal, BodyMetric metric,
                                           std::optional<double> delta, std::optional<TrendVerdict> verdict)
{
    // A missing verdict is not Stable, so a view is still built from the delta alone.
    if (!parseGoal(goal) || verdict == TrendVerdict::Stable)
        return std::nullopt;
    const BodyMetric judged = metric == BodyMetric::LeanMass ? BodyMetric::Muscle : metric;
    switch (goalDirection(goal, judged, delta)) {
    case GoalDirection::Toward:
        return GoalTrendView{GoalDirection::Toward, GoalDirection::Toward, TrendStyle::Success};
    case GoalDirection::Away:
        return GoalTrendView{GoalDirection::Away, GoalDirection::Away, TrendStyle::Warning};
    case GoalDirection::Neutral:
        break;
    }
    // A neutral change gets a muted style and no label.
    return GoalTrendView{GoalDirection::Neutral, std::nullopt, TrendStyle::Muted};
}

} // namespace sapor
