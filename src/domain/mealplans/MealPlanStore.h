#pragma once

#include "domain/mealplans/MealPlanTree.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sapor {

class LocalDatabase;

// A patch field of a nullable column: absent leaves the column as it is; present and empty
// writes NULL.
template <typename T>
using NullablePatch = std::optional<std::optional<T>>;

struct NewMealPlan
{
    QString professional_id;
    std::optional<QString> client_id;
    QString name;
    std::optional<QString> description;
    std::optional<double> target_calories;
    std::optional<double> target_protein;
    std::optional<double> target_carbs;
    std::optional<double> target_fat;
    std::optional<int> water_target_ml;
    std::optional<QString> end_date;
};

struct MealPlanPatch
{
    std::optional<QString> name;
    NullablePatch<QString> description;
    std::optional<bool> is_active;
    NullablePatch<double> target_calories;
    NullablePatch<double> target_protein;
    NullablePatch<double> target_carbs;
    NullablePatch<double> target_fat;
    NullablePatch<int> water_target_ml;
    NullablePatch<QString> end_date;
    NullablePatch<QString> client_id;
};

// Whose copy a deep copy becomes.
struct PlanCopyTarget
{
    QString professional_id;
    QString name;
    std::optional<QString> client_id; // absent: a template
};

struct DayPatch
{
    std::optional<QString> day_name;
    std::optional<int> order;
};

struct NewMeal
{
    QString meal_plan_day_id;
    QString meal_type;
    std::optional<QString> notes;
    int order = 0;
};

struct MealPatch
{
    std::optional<QString> meal_type;
    NullablePatch<QString> notes;
    std::optional<int> order;
};

// An item to add; the nutrients are already scaled to the quantity.
struct NewMealItem
{
    QString meal_id;
    QString food_id;
    double quantity = 0;
    int order = 0;
    double serving_size = 0;
    QString serving_unit = QStringLiteral("g");
    double calories = 0;
    double protein = 0;
    double carbs = 0;
    double fat = 0;
};

struct MealItemPatch
{
    std::optional<double> quantity;
    std::optional<int> order;
    std::optional<double> serving_size;
    std::optional<double> calories;
    std::optional<double> protein;
    std::optional<double> carbs;
    std::optional<double> fat;
};

// The outcome of giving a plan to one patient.
struct AssignResult
{
    QString client_id;
    bool success = false;
    std::optional<QString> error;
};

// The nutritionist's meal plans: the lists, the tree the builder edits, and every write of a
// plan, day, meal or item. Reads and writes the local mirror only; each written row is marked
// pending in the same transaction (LocalWrite). Every operation clears `error` on entry and,
// when it fails, sets it to the user's message and rethrows.
class MealPlanStore final : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QList<MealPlanSummary> mealPlans;
        QList<MealPlanSummary> backlogPlans; // templates
        std::optional<MealPlanDetail> currentPlan;
        bool isLoading = false;
        std::optional<QString> error;
    };

    explicit MealPlanStore(LocalDatabase& local, QObject* parent = nullptr);

    const State& state() const { return m_state; }

    void loadMealPlans(const QString& professionalId);
    void loadBacklogPlans(const QString& professionalId);
    // currentPlan = the plan with its tree; empty, without an error, when there is no such plan.
    void loadMealPlanWithDetails(const QString& planId);

    // A new inactive plan; returns its id.
    QString createMealPlan(const NewMealPlan& plan);
    void updateMealPlan(const QString& planId, const MealPlanPatch& patch);
    // Tombstones the plan and everything below it.
    void deleteMealPlan(const QString& planId);
    // Makes the plan the patient's only active plan.
    void activateMealPlan(const QString& planId, const QString& clientId);
    void deactivateMealPlan(const QString& planId);
    void assignMealPlanToClient(const QString& planId, const QString& clientId);
    // The first distinct patient receives the plan itself, every other one an inactive copy
    // named `name`; one result per distinct patient, in the given order.
    QList<AssignResult> assignMealPlanToClients(const QString& planId, const QStringList& clientIds,
                                                const QString& professionalId, const QString& name);
    // A deep copy with fresh ids, inactive and open-ended; returns its id. Fails for a plan that
    // is missing or deleted; a failed copy leaves nothing behind.
    QString copyMealPlan(const QString& planId, const PlanCopyTarget& target);

    QString addDay(const QString& planId, const QString& dayName, int order);
    void updateDay(const QString& dayId, const DayPatch& patch);
    void deleteDay(const QString& dayId);
    QString addMeal(const NewMeal& meal);
    void updateMeal(const QString& mealId, const MealPatch& patch);
    void deleteMeal(const QString& mealId);
    QString addMealItem(const NewMealItem& item);
    void updateMealItem(const QString& itemId, const MealItemPatch& patch);
    void deleteMealItem(const QString& itemId);

    // Sign-out: back to the initial state.
    void reset();

Q_SIGNALS:
    void changed();

private:
    // Runs one operation: isLoading while it runs, error cleared on entry and set on failure.
    template <typename Work>
    auto run(Work&& work);

    QString copyPlanTree(const MealPlanDetail& source, const PlanCopyTarget& target);
    void updatePlanRow(const QString& planId, const QVariantMap& columns);
    void patchPlan(const QString& planId, const std::function<void(MealPlanSummary&)>& apply);
    MealPlanDay* currentDay(const QString& dayId);
    Meal* currentMeal(const QString& mealId);

    LocalDatabase& m_local;
    State m_state;
    int m_running = 0; // operations in progress, nested ones included
};

inline const MealPlanStore::State initialMealPlanState{};

// The process-wide store, installed by the application at start-up.
MealPlanStore& useMealPlanStore();
void installMealPlanStore(MealPlanStore* store);

} // namespace sapor
