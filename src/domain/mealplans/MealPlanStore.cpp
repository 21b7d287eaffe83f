/*
 * Holds the nutritionist's meal plans in memory as the plan list, the client-less plans in
 * backlogPlans and one fully loaded currentPlan, and changes them through LocalWrite on the local
 * database. Each load and change runs inside run(), which raises isLoading, clears the last error,
 * emits changed(), and on an exception records a friendly message and rethrows. Changes write the
 * database first and only then patch the in-memory copies, so a failed write leaves memory as it
 * was. Creating and copying reload the plan list from the database instead of patching it.
 */
#include "domain/mealplans/MealPlanStore.h"

#include "backend/ErrorRules.h"
#include "core/AppError.h"
#include "core/Clock.h"
#include "core/TimeColumns.h"
#include "core/Uuid.h"
#include "domain/mealplans/MealPlanReads.h"
#include "store/LocalDatabase.h"
#include "store/LocalWrite.h"

#include <QSet>

namespace sapor {
namespace {

// The store handed out by useMealPlanStore; null until installMealPlanStore runs.
MealPlanStore* processStore = nullptr;

template <typename T>
QVariant nullable(const std::optional<T>& value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Adds the column to `columns` when the patch carries it.
template <typename T>
void putPatch(QVariantMap& columns, const char* column, const std::optional<T>& field)
{
    if (field)
        columns.insert(QLatin1String(column), QVariant::fromValue(*field));
}

// A NullablePatch holds an inner optional: absent leaves the column out, present but empty writes
// a null QVariant, present with a value writes that value.
template <typename T>
void putPatch(QVariantMap& columns, const char* column, const NullablePatch<T>& field)
{
    if (field)
        columns.insert(QLatin1String(column), nullable(*field));
}

template <typename T>
void applyPatch(T& target, const std::optional<T>& field)
{
    if (field)
        target = *field;
}

// Same three cases for the in-memory field: left alone, reset to empty, or set.
template <typename T>
void applyPatch(std::optional<T>& target, const NullablePatch<T>& field)
{
    if (field)
        target = *field;
}

template <typename List, typename Id>
void removeById(List& list, const Id& id)
{
    list.removeIf([&](const auto& element) { return element.id == id; });
}

// Pointer into the list, or nullptr when no element has the id; it stays usable only until the
// list changes.
template <typename List, typename Id>
auto* findById(List& list, const Id& id)
{
    for (auto& element : list) {
        if (element.id == id)
            return &element;
    }
    return static_cast<typename List::value_type*>(nullptr);
}

} // namespace

MealPlanStore::MealPlanStore(LocalDatabase& local, QObject* parent) : QObject(parent), m_local(local) {}

template <typename Work>
auto MealPlanStore::run(Work&& work)
{
    // m_running counts nested runs. assignMealPlanToClients calls assignMealPlanToClient and
    // copyMealPlan inside its own run, so with the outer run at 1 an inner one goes to 2 and back
    // to 1. isLoading stays true until the outermost run leaves.
    ++m_running;
    m_state.isLoading = true;
    // Every run, nested ones included, clears the previous error when it starts.
    m_state.error.reset();
    Q_EMIT changed();
    const auto leave = [this] {
        m_state.isLoading = --m_running > 0;
        Q_EMIT changed();
    };
    try {
        // Void work has no result to return; any other result type is passed back to the caller.
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            leave();
        } else {
            auto result = work();
            leave();
            return result;
        }
    } catch (const std::exception& failure) {
        // The message is kept for the view, and the exception still reaches the caller.
        m_state.error = friendlyErrorMessage(failure);
        leave();
        throw;
    }
}

void MealPlanStore::loadMealPlans(const QString& professionalId)
{
    run([&] { m_state.mealPlans = readMealPlanSummaries(m_local.database(), professionalId, false); });
}

void MealPlanStore::loadBacklogPlans(const QString& professionalId)
{
    run([&] { m_state.backlogPlans = readMealPlanSummaries(m_local.database(), professionalId, true); });
}

void MealPlanStore::loadMealPlanWithDetails(const QString& planId)
{
    // Cleared before reading so that a failed read leaves no earlier plan in place for the new
    // request.
    m_state.currentPlan.reset();
    run([&] { m_state.currentPlan = readMealPlanDetail(m_local.database(), planId); });
}

QString MealPlanStore::createMealPlan(const NewMealPlan& plan)
{
    return run([&] {
        const QString id = newUuid();
        const qint64 now = appClock().nowSeconds();
        // New plans always start inactive; activateMealPlan is what makes a plan active and also
        // deactivates the client's other plans.
        LocalWrite(m_local).insert(QStringLiteral("meal_plans"),
                                   {{"id", id},
                                    {"professional_id", plan.professional_id},
                                    {"client_id", nullable(plan.client_id)},
                                    {"name", plan.name},
                                    {"description", nullable(plan.description)},
                                    {"is_active", 0},
                                    {"target_calories", nullable(plan.target_calories)},
                                    {"target_protein", nullable(plan.target_protein)},
                                    {"target_carbs", nullable(plan.target_carbs)},
                                    {"target_fat", nullable(plan.target_fat)},
                                    {"water_target_ml", nullable(plan.water_target_ml)},
                                    {"end_date", nullable(plan.end_date)},
                                    {"created_at", now},
                                    {"updated_at", now}});
        // Reloaded rather than inserted by hand so the list keeps the database's ordering;
        // backlogPlans is not reloaded here.
        m_state.mealPlans = readMealPlanSummaries(m_local.database(), plan.professional_id, false);
        return id;
    });
}

void MealPlanStore::updatePlanRow(const QString& planId, const QVariantMap& columns)
{
    QVariantMap row = columns;
    // Every plan-level change refreshes updated_at, in epoch seconds.
    row.insert(QStringLiteral("updated_at"), appClock().nowSeconds());
    // update answers false when no row has the id; the AppError then becomes run()'s error
    // message.
    if (!LocalWrite(m_local).update(QStringLiteral("meal_plans"), planId, row))
        throw AppError(QStringLiteral("Meal plan %1 not found").arg(planId));
}

void MealPlanStore::patchPlan(const QString& planId, const std::function<void(MealPlanSummary&)>& apply)
{
    // Only currentPlan and the matching entry in mealPlans are patched, each with an ISO
    // updated_at taken from the clock now.
    const QString updatedAt = isoFromSeconds(appClock().nowSeconds());
    const auto patchOne = [&](MealPlanSummary& plan) {
        apply(plan);
        plan.updated_at = updatedAt;
    };
    if (m_state.currentPlan && m_state.currentPlan->id == planId)
        patchOne(*m_state.currentPlan);
    if (MealPlanSummary* listed = findById(m_state.mealPlans, planId))
        patchOne(*listed);
}

void MealPlanStore::updateMealPlan(const QString& planId, const MealPlanPatch& patch)
{
    run([&] {
        QVariantMap columns;
        putPatch(columns, "name", patch.name);
        putPatch(columns, "description", patch.description);
        // is_active is stored as 1 or 0, so it is converted here rather than passed through
        // putPatch.
        if (patch.is_active)
            columns.insert(QStringLiteral("is_active"), *patch.is_active ? 1 : 0);
        putPatch(columns, "target_calories", patch.target_calories);
        putPatch(columns, "target_protein", patch.target_protein);
        putPatch(columns, "target_carbs", patch.target_carbs);
        putPatch(columns, "target_fat", patch.target_fat);
        putPatch(columns, "water_target_ml", patch.water_target_ml);
        putPatch(columns, "end_date", patch.end_date);
        putPatch(columns, "client_id", patch.client_id);
        // The row is written first; if that throws, the in-memory plans stay untouched.
        updatePlanRow(planId, columns);
        patchPlan(planId, [&](MealPlanSummary& plan) {
            applyPatch(plan.name, patch.name);
            applyPatch(plan.description, patch.description);
            applyPatch(plan.is_active, patch.is_active);
            applyPatch(plan.target_calories, patch.target_calories);
            applyPatch(plan.target_protein, patch.target_protein);
            applyPatch(plan.target_carbs, patch.target_carbs);
            applyPatch(plan.target_fat, patch.target_fat);
            applyPatch(plan.water_target_ml, patch.water_target_ml);
            applyPatch(plan.end_date, patch.end_date);
            applyPatch(plan.client_id, patch.client_id);
        });
    });
}

void MealPlanStore::deleteMealPlan(const QString& planId)
{
    // The tombstone's result is ignored, and the plan leaves all three in-memory views either way.
    // Its days and meals are not tombstoned, but detail reads reach them only through a surviving
    // plan.
    run([&] {
        (void)LocalWrite(m_local).tombstone(QStringLiteral("meal_plans"), planId);
        removeById(m_state.mealPlans, planId);
        removeById(m_state.backlogPlans, planId);
        if (m_state.currentPlan && m_state.currentPlan->id == planId)
            m_state.currentPlan.reset();
    });
}

void MealPlanStore::activateMealPlan(const QString& planId, const QString& clientId)
{
    run([&] {
        const qint64 now = appClock().nowSeconds();
        LocalWrite write(m_local);
        // Turning off the client's other active plans and activating this one share one
        // transaction, so a missing plan id (the throw below) leaves the other plans active.
        write.transaction([&](LocalWrite& tx) {
            const QList<Row> active = m_local.database().query(
                QStringLiteral("SELECT id FROM meal_plans WHERE client_id = ? AND is_active = 1 AND id <> ?"),
                {clientId, planId});
            for (const Row& row : active)
                (void)tx.update(QStringLiteral("meal_plans"), row.value(QStringLiteral("id")).toString(),
                                {{"is_active", 0}, {"updated_at", now}}, LocalWrite::Mark::SideEffect);
            if (!tx.update(QStringLiteral("meal_plans"), planId, {{"is_active", 1}, {"updated_at", now}}))
                throw AppError(QStringLiteral("Meal plan %1 not found").arg(planId));
        });
        const QString updatedAt = isoFromSeconds(now);
        // Mirrors the transaction in memory: with plans A (active) and B for the same client,
        // activating B sets B active and A inactive, both with the new updated_at.
        for (MealPlanSummary& plan : m_state.mealPlans) {
            if (plan.id == planId) {
                plan.is_active = true;
                plan.updated_at = updatedAt;
            } else if (plan.client_id == clientId && plan.is_active) {
                plan.is_active = false;
                plan.updated_at = updatedAt;
            }
        }
        if (m_state.currentPlan && m_state.currentPlan->id == planId) {
            m_state.currentPlan->is_active = true;
            m_state.currentPlan->updated_at = updatedAt;
        }
    });
}

void MealPlanStore::deactivateMealPlan(const QString& planId)
{
    run([&] {
        updatePlanRow(planId, {{"is_active", 0}});
        patchPlan(planId, [](MealPlanSummary& plan) { plan.is_active = false; });
    });
}

void MealPlanStore::assignMealPlanToClient(const QString& planId, const QString& clientId)
{
    run([&] {
        updatePlanRow(planId, {{"client_id", clientId}});
        // A plan with a client is no longer a template, so it leaves the backlog list.
        removeById(m_state.backlogPlans, planId);
        patchPlan(planId, [&](MealPlanSummary& plan) { plan.client_id = clientId; });
    });
}

QList<AssignResult> MealPlanStore::assignMealPlanToClients(const QString& planId, const QStringList& clientIds,
                                                           const QString& professionalId, const QString& name)
{
    return run([&] {
        // Duplicates are removed first: clients [a, b, a] become [a, b], where a receives the plan
        // itself and b a copy named `name`.
        QStringList distinct = clientIds;
        distinct.removeDuplicates();
        QList<AssignResult> results;
        for (qsizetype i = 0; i < distinct.size(); ++i) {
            const QString& clientId = distinct.at(i);
            // Each client's failure is caught and recorded in its result, so later clients are
            // still handled and the call does not throw because of them.
            try {
                if (i == 0)
                    assignMealPlanToClient(planId, clientId);
                else
                    copyMealPlan(planId, {professionalId, name, clientId});
                results.append({clientId, true, std::nullopt});
            } catch (const std::exception& failure) {
                results.append({clientId, false, friendlyErrorMessage(failure)});
            }
        }
        return results;
    });
}

QString MealPlanStore::copyMealPlan(const QString& planId, const PlanCopyTarget& target)
{
    return run([&] {
        // Reads from the database, not from currentPlan, so any plan can be copied whether it is
        // loaded or not.
        const std::optional<MealPlanDetail> source = readMealPlanDetail(m_local.database(), planId);
        if (!source)
            throw AppError(QStringLiteral("Meal plan %1 not found").arg(planId));
        const QString copyId = copyPlanTree(*source, target);
        m_state.mealPlans = readMealPlanSummaries(m_local.database(), target.professional_id, false);
        return copyId;
    });
}

// Writes the whole copy in one transaction, so a failure leaves no part of it behind.
QString MealPlanStore::copyPlanTree(const MealPlanDetail& source, const PlanCopyTarget& target)
{
    // Every row of the copy gets a new UUID, and each child's parent column points at the new
    // parent's id.
    const QString planId = newUuid();
    const qint64 now = appClock().nowSeconds();
    LocalWrite(m_local).transaction([&](LocalWrite& tx) {
        // The copy starts inactive and takes the target's name and client; end_date is not carried
        // over.
        tx.insert(QStringLiteral("meal_plans"), {{"id", planId},
                                                 {"professional_id", target.professional_id},
                                                 {"client_id", nullable(target.client_id)},
                                                 {"name", target.name},
                                                 {"description", nullable(source.description)},
                                                 {"is_active", 0},
                                                 {"target_calories", nullable(source.target_calories)},
                                                 {"target_protein", nullable(source.target_protein)},
                                                 {"target_carbs", nullable(source.target_carbs)},
                                                 {"target_fat", nullable(source.target_fat)},
                                                 {"water_target_ml", nullable(source.water_target_ml)},
                                                 {"created_at", now},
                                                 {"updated_at", now}});
        for (const MealPlanDay& day : source.meal_plan_days) {
            const QString dayId = newUuid();
            tx.insert(QStringLiteral("meal_plan_days"),
                      {{"id", dayId}, {"meal_plan_id", planId}, {"day_name", day.day_name}, {"order", day.order}});
            for (const Meal& meal : day.meals) {
                const QString mealId = newUuid();
                tx.insert(QStringLiteral("meals"), {{"id", mealId},
                                                    {"meal_plan_day_id", dayId},
                                                    {"meal_type", meal.meal_type},
                                                    {"notes", nullable(meal.notes)},
                                                    {"order", meal.order}});
                // Items keep the source's food ids and stored nutrient values.
                for (const MealItem& item : meal.meal_items)
                    tx.insert(QStringLiteral("meal_items"), {{"id", newUuid()},
                                                             {"meal_id", mealId},
                                                             {"food_id", item.food_id},
                                                             {"quantity", item.quantity},
                                                             {"serving_size", item.serving_size},
                                                             {"serving_unit", item.serving_unit},
                                                             {"calories", item.calories},
                                                             {"protein", item.protein},
                                                             {"carbs", item.carbs},
                                                             {"fat", item.fat},
                                                             {"order", item.order}});
            }
        }
    });
    return planId;
}

MealPlanDay* MealPlanStore::currentDay(const QString& dayId)
{
    // Searches only currentPlan. nullptr when no plan is loaded or the id is not in it; callers
    // then still write the database but patch nothing in memory.
    return m_state.currentPlan ? findById(m_state.currentPlan->meal_plan_days, dayId) : nullptr;
}

Meal* MealPlanStore::currentMeal(const QString& mealId)
{
    if (!m_state.currentPlan)
        return nullptr;
    for (MealPlanDay& day : m_state.currentPlan->meal_plan_days) {
        if (Meal* meal = findById(day.meals, mealId))
            return meal;
    }
    return nullptr;
}

QString MealPlanStore::addDay(const QString& planId, const QString& dayName, int order)
{
    return run([&] {
        MealPlanDay day;
        day.id = newUuid();
        day.meal_plan_id = planId;
        day.day_name = dayName;
        day.order = order;
        LocalWrite(m_local).insert(QStringLiteral("meal_plan_days"),
                                   {{"id", day.id}, {"meal_plan_id", planId}, {"day_name", dayName}, {"order", order}});
        // The new day is appended at the end whatever its order value; the database order applies
        // on the next detail load.
        if (m_state.currentPlan && m_state.currentPlan->id == planId)
            m_state.currentPlan->meal_plan_days.append(day);
        return day.id;
    });
}

void MealPlanStore::updateDay(const QString& dayId, const DayPatch& patch)
{
    run([&] {
        QVariantMap columns;
        putPatch(columns, "day_name", patch.day_name);
        putPatch(columns, "order", patch.order);
        // Only the columns the patch carries are written.
        if (!LocalWrite(m_local).update(QStringLiteral("meal_plan_days"), dayId, columns))
            throw AppError(QStringLiteral("Meal plan day %1 not found").arg(dayId));
        if (MealPlanDay* day = currentDay(dayId)) {
            applyPatch(day->day_name, patch.day_name);
            applyPatch(day->order, patch.order);
        }
    });
}

void MealPlanStore::deleteDay(const QString& dayId)
{
    // Only the day row gets a tombstone; its meals and items drop out of detail reads because
    // those are looked up through surviving day and meal ids.
    run([&] {
        (void)LocalWrite(m_local).tombstone(QStringLiteral("meal_plan_days"), dayId);
        if (m_state.currentPlan)
            removeById(m_state.currentPlan->meal_plan_days, dayId);
    });
}

QString MealPlanStore::addMeal(const NewMeal& newMeal)
{
    return run([&] {
        Meal meal;
        meal.id = newUuid();
        meal.meal_plan_day_id = newMeal.meal_plan_day_id;
        meal.meal_type = newMeal.meal_type;
        meal.notes = newMeal.notes;
        meal.order = newMeal.order;
        LocalWrite(m_local).insert(QStringLiteral("meals"), {{"id", meal.id},
                                                             {"meal_plan_day_id", meal.meal_plan_day_id},
                                                             {"meal_type", meal.meal_type},
                                                             {"notes", nullable(meal.notes)},
                                                             {"order", meal.order}});
        // Added to memory only when its day belongs to the loaded plan.
        if (MealPlanDay* day = currentDay(meal.meal_plan_day_id))
            day->meals.append(meal);
        return meal.id;
    });
}

void MealPlanStore::updateMeal(const QString& mealId, const MealPatch& patch)
{
    run([&] {
        QVariantMap columns;
        putPatch(columns, "meal_type", patch.meal_type);
        putPatch(columns, "notes", patch.notes);
        putPatch(columns, "order", patch.order);
        if (!LocalWrite(m_local).update(QStringLiteral("meals"), mealId, columns))
            throw AppError(QStringLiteral("Meal %1 not found").arg(mealId));
        if (Meal* meal = currentMeal(mealId)) {
            applyPatch(meal->meal_type, patch.meal_type);
            applyPatch(meal->notes, patch.notes);
            applyPatch(meal->order, patch.order);
        }
    });
}

void MealPlanStore::deleteMeal(const QString& mealId)
{
    // As with days, the meal's items are left in the database and vanish from reads with their
    // meal.
    run([&] {
        (void)LocalWrite(m_local).tombstone(QStringLiteral("meals"), mealId);
        if (m_state.currentPlan) {
            for (MealPlanDay& day : m_state.currentPlan->meal_plan_days)
                removeById(day.meals, mealId);
        }
    });
}

QString MealPlanStore::addMealItem(const NewMealItem& newItem)
{
    return run([&] {
        MealItem item;
        item.id = newUuid();
        item.meal_id = newItem.meal_id;
        item.food_id = newItem.food_id;
        item.quantity = newItem.quantity;
        item.serving_size = newItem.serving_size;
        // An empty serving unit is stored as "g".
        item.serving_unit = newItem.serving_unit.isEmpty() ? QStringLiteral("g") : newItem.serving_unit;
        item.calories = newItem.calories;
        item.protein = newItem.protein;
        item.carbs = newItem.carbs;
        item.fat = newItem.fat;
        item.order = newItem.order;
        LocalWrite(m_local).insert(QStringLiteral("meal_items"), {{"id", item.id},
                                                                  {"meal_id", item.meal_id},
                                                                  {"food_id", item.food_id},
                                                                  {"quantity", item.quantity},
                                                                  {"serving_size", item.serving_size},
                                                                  {"serving_unit", item.serving_unit},
                                                                  {"calories", item.calories},
                                                                  {"protein", item.protein},
                                                                  {"carbs", item.carbs},
                                                                  {"fat", item.fat},
                                                                  {"order", item.order}});
        if (Meal* meal = currentMeal(item.meal_id)) {
            // The food summary is read only for an item that joins the loaded plan, so the view
            // can show its food.
            item.food = readFoodSummary(m_local.database(), item.food_id);
            meal->meal_items.append(item);
        }
        return item.id;
    });
}

void MealPlanStore::updateMealItem(const QString& itemId, const MealItemPatch& patch)
{
    run([&] {
        QVariantMap columns;
        putPatch(columns, "quantity", patch.quantity);
        putPatch(columns, "order", patch.order);
        putPatch(columns, "serving_size", patch.serving_size);
        putPatch(columns, "calories", patch.calories);
        putPatch(columns, "protein", patch.protein);
        putPatch(columns, "carbs", patch.carbs);
        putPatch(columns, "fat", patch.fat);
        if (!LocalWrite(m_local).update(QStringLiteral("meal_items"), itemId, columns))
            throw AppError(QStringLiteral("Meal item %1 not found").arg(itemId));
        if (!m_state.currentPlan)
            return;
        // Searches every meal of every day, because the item's meal is not known here.
        for (MealPlanDay& day : m_state.currentPlan->meal_plan_days) {
            for (Meal& meal : day.meals) {
                if (MealItem* item = findById(meal.meal_items, itemId)) {
                    applyPatch(item->quantity, patch.quantity);
                    applyPatch(item->order, patch.order);
                    applyPatch(item->serving_size, patch.serving_size);
                    applyPatch(item->calories, patch.calories);
                    applyPatch(item->protein, patch.protein);
                    applyPatch(item->carbs, patch.carbs);
                    applyPatch(item->fat, patch.fat);
                }
            }
        }
    });
}

void MealPlanStore::deleteMealItem(const QString& itemId)
{
    run([&] {
        (void)LocalWrite(m_local).tombstone(QStringLiteral("meal_items"), itemId);
        if (!m_state.currentPlan)
            return;
        for (MealPlanDay& day : m_state.currentPlan->meal_plan_days) {
            for (Meal& meal : day.meals)
                removeById(meal.meal_items, itemId);
        }
    });
}

void MealPlanStore::reset()
{
    // Back to the initial state with the nesting counter at zero.
    m_state = initialMealPlanState;
    m_running = 0;
    Q_EMIT changed();
}

MealPlanStore& useMealPlanStore()
{
    // Q_ASSERT_X checks only in debug builds; callers must come after installMealPlanStore.
    Q_ASSERT_X(processStore, "useMealPlanStore", "the application installs the meal plan store at start-up");
    return *processStore;
}

void installMealPlanStore(MealPlanStore* store)
{
    // Stores the pointer only; nothing here deletes the store.
    processStore = store;
}

} // namespace sapor
