/*
 * Turns the meal-plan builder's form into store writes. A new plan is created first, then
 * activated, then its days, meals and items are written in form order. For an existing plan, the
 * plan is patched and each level is reconciled. Stored ids absent from the form are deleted first.
 * Each form row with a local id or no stored match is then added with its whole subtree, and a
 * matched row is updated before its children are reconciled the same way. Meals and items are
 * written only when a compared field changed, while matched days are always rewritten.
 */
#include "ui/mealplans/PlanSave.h"

#include "core/DecimalInput.h"
#include "domain/mealplans/MealPlanStore.h"
#include "ui/mealplans/PlanForm.h"

#include <QSet>

namespace sapor {
namespace {

// Blank or whitespace-only text becomes nullopt, so an emptied field clears the stored value;
// other text is stored trimmed.
std::optional<QString> textOrNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

// The conversion truncates toward zero: a parsed 250.9 is stored as 250 and -0.5 as 0. Text that
// fails to parse gives nullopt.
std::optional<int> wholeOrNone(const QString& text)
{
    const std::optional<double> value = parseDecimalInput(text);
    return value ? std::optional(int(*value)) : std::nullopt;
}

// Returns the ids of stored rows that no form row shares. Both row types need an `id` field, and
// the result feeds the delete loops.
template <typename Rows, typename FormRows>
QSet<QString> idsMissingFrom(const Rows& stored, const FormRows& form)
{
    QSet<QString> formIds;
    for (const auto& row : form)
        formIds.insert(row.id);
    QSet<QString> missing;
    for (const auto& row : stored) {
        if (!formIds.contains(row.id))
            missing.insert(row.id);
    }
    return missing;
}

// Linear search by id. The returned pointer points into `list` and stays valid only while that
// list is unchanged.
template <typename List>
const typename List::value_type* findRow(const List& list, const QString& id)
{
    for (const auto& row : list) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// A quantity that fails to parse is stored as 0. The nutrient figures come from itemNutrients over
// the whole draft item.
NewMealItem newItem(const QString& mealId, const DraftItem& item)
{
    const Nutrients n = itemNutrients(item);
    return {mealId, item.food_id, parseDecimalInput(item.quantity).value_or(0), item.order, item.serving_size,
            item.serving_unit, n.calories, n.protein, n.carbs, n.fat};
}

void addTree(MealPlanStore& store, const QString& mealId, const DraftMeal& meal)
{
    for (const DraftItem& item : meal.items)
        store.addMealItem(newItem(mealId, item));
}

QString addMealWithItems(MealPlanStore& store, const QString& dayId, const DraftMeal& meal)
{
    // The store's new meal id becomes the parent of every item added next; the third field of the
    // new meal is left empty.
    const QString mealId = store.addMeal({dayId, meal.meal_type, std::nullopt, meal.order});
    addTree(store, mealId, meal);
    return mealId;
}

void syncItems(MealPlanStore& store, const Meal& stored, const DraftMeal& meal)
{
    // Deletes run before adds and updates, so a removed item is gone before anything else under
    // this meal is written.
    for (const QString& id : idsMissingFrom(stored.meal_items, meal.items))
        store.deleteMealItem(id);
    for (const DraftItem& item : meal.items) {
        // A local id is never looked up. Both a local id and an id the stored meal lacks lead to a
        // fresh add under the stored meal's id.
        const MealItem* storedItem = isLocalId(item.id) ? nullptr : findRow(stored.meal_items, item.id);
        if (!storedItem) {
            store.addMealItem(newItem(stored.id, item));
            continue;
        }
        const double quantity = parseDecimalInput(item.quantity).value_or(0);
        // Only quantity and order decide whether the item is written. When either differs, serving
        // size and freshly computed nutrients go out with them.
        if (quantity == storedItem->quantity && item.order == storedItem->order)
            continue;
        const Nutrients n = itemNutrients(item);
        store.updateMealItem(item.id, {quantity, item.order, item.serving_size, n.calories, n.protein, n.carbs, n.fat});
    }
}

void syncMeals(MealPlanStore& store, const MealPlanDay& stored, const DraftDay& day)
{
    for (const QString& id : idsMissingFrom(stored.meals, day.meals))
        store.deleteMeal(id);
    for (const DraftMeal& meal : day.meals) {
        const Meal* storedMeal = isLocalId(meal.id) ? nullptr : findRow(stored.meals, meal.id);
        if (!storedMeal) {
            addMealWithItems(store, stored.id, meal);
            continue;
        }
        // The patch carries only the changed fields. With neither changed, no update call is made,
        // but the meal's items are still reconciled.
        MealPatch patch;
        if (meal.meal_type != storedMeal->meal_type)
            patch.meal_type = meal.meal_type;
        if (meal.order != storedMeal->order)
            patch.order = meal.order;
        if (patch.meal_type || patch.order)
            store.updateMeal(meal.id, patch);
        syncItems(store, *storedMeal, meal);
    }
}

} // namespace

QString savePlanForm(MealPlanStore& store, const PlanForm& form, std::optional<MealPlanDetail> stored,
                     const QString& professionalId)
{
    // Blank patient text means no patient, and that choice decides below how the active flag is
    // written.
    const std::optional<QString> patient = textOrNone(form.patient);
    const auto target = [](const QString& text) { return parseDecimalInput(text); };

    if (!stored) {
        const QString planId = store.createMealPlan({professionalId, patient, form.name.trimmed(),
                                                     textOrNone(form.description), target(form.targetCalories),
                                                     target(form.targetProtein), target(form.targetCarbs),
                                                     target(form.targetFat), wholeOrNone(form.waterTargetMl),
                                                     textOrNone(form.endDate)});
        // A new plan is activated only when it has a patient and the form asks for it; without a
        // patient the active box has no effect here.
        if (patient && form.active)
            store.activateMealPlan(planId, *patient);
        for (const DraftDay& day : form.days) {
            const QString dayId = store.addDay(planId, day.day_name, day.order);
            for (const DraftMeal& meal : day.meals)
                addMealWithItems(store, dayId, meal);
        }
        return planId;
    }

    const QString planId = stored->id;
    MealPlanPatch patch;
    patch.name = form.name.trimmed();
    patch.description = textOrNone(form.description);
    patch.client_id = patient;
    patch.target_calories = target(form.targetCalories);
    patch.target_protein = target(form.targetProtein);
    patch.target_carbs = target(form.targetCarbs);
    patch.target_fat = target(form.targetFat);
    patch.water_target_ml = wholeOrNone(form.waterTargetMl);
    patch.end_date = textOrNone(form.endDate);
    // Without a patient the active flag goes into the patch. With one, it is set below through
    // activate or deactivate, which take the patient id.
    if (!patient)
        patch.is_active = form.active;
    store.updateMealPlan(planId, patch);
    if (patient)
        form.active ? store.activateMealPlan(planId, *patient) : store.deactivateMealPlan(planId);

    // Stored days missing from the form are deleted before any day is added or updated.
    for (const QString& id : idsMissingFrom(stored->meal_plan_days, form.days))
        store.deleteDay(id);
    for (const DraftDay& day : form.days) {
        const MealPlanDay* storedDay = isLocalId(day.id) ? nullptr : findRow(stored->meal_plan_days, day.id);
        if (!storedDay) {
            const QString dayId = store.addDay(planId, day.day_name, day.order);
            for (const DraftMeal& meal : day.meals)
                addMealWithItems(store, dayId, meal);
            continue;
        }
        // A matched day is always written with its name and order, changed or not, and then its
        // meals are reconciled.
        store.updateDay(day.id, {day.day_name, day.order});
        syncMeals(store, *storedDay, day);
    }
    return planId;
}

} // namespace sapor
