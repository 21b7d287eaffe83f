#pragma once

#include "domain/patients/MetricTrend.h"

#include <QString>
#include <optional>

namespace sapor {

enum class Goal { Lose, Maintain, Gain };

// "lose", "maintain" or "gain"; anything else is no goal.
std::optional<Goal> parseGoal(const std::optional<QString>& text);

enum class GoalDirection { Toward, Away, Neutral };

// Whether a change of a body metric (Weight, BodyFat, SumSkinfolds or Muscle) moves toward the
// patient's goal.
GoalDirection goalDirection(const std::optional<QString>& goal, BodyMetric metric, std::optional<double> delta);

enum class TrendStyle { Success, Warning, Muted };

// How a metric's change is shown against the goal; a neutral change carries no label.
struct GoalTrendView
{
    GoalDirection tone;
    std::optional<GoalDirection> label;
    TrendStyle style;
    bool operator==(const GoalTrendView&) const = default;
};

// Nothing without a valid goal or for a stable change; lean mass is judged as muscle.
std::optional<GoalTrendView> goalTrendView(const std::optional<QString>& goal, BodyMetric metric,
                                           std::optional<double> delta, std::optional<TrendVerdict> verdict);

} // namespace sapor
