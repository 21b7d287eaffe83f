#pragma once

#include "domain/mealplans/MealPlanTree.h"
#include "domain/mealplans/NutrientMath.h"
#include "domain/mealplans/PlanDraft.h"

#include <QHash>
#include <QString>

#include <optional>

namespace sapor {

// The builder's form: every field as typed, and the tree of days, meals and items.
struct PlanForm
{
    QString name;
    QString description;
    QString patient; // empty: a template
    bool active = false;
    QString targetCalories;
    QString targetProtein;
    QString targetCarbs;
    QString targetFat;
    QString waterTargetMl;
    QString endDate;
    QList<DraftDay> days;

    friend bool operator==(const PlanForm&, const PlanForm&) = default;
};

// The form of a stored plan: numbers as decimal text, each item's nutrients divided back to the
// food's per-serving values, food names in the language ("Unknown food" without the food).
PlanForm formFromPlan(const MealPlanDetail& plan, const QString& language);
// The quantity texts of a stored plan's items, by item id, as the form was filled with them.
QHash<QString, QString> loadedQuantities(const PlanForm& form);

PlanDraft draftFromForm(const PlanForm& form, qint64 savedAtMs);
// The draft's fields and days; the end date stays as it is in `form`.
PlanForm formFromDraft(const PlanDraft& draft, const PlanForm& form);

// A new row id: "local-", the time in epoch milliseconds, "-" and 7 random base-36 characters.
QString newLocalId(qint64 nowMs);
bool isLocalId(const QString& id);

// Validation; each gives the message to show under its field, or nothing when valid.
std::optional<QString> targetError(const QString& text, double max); // Daily Calories, Protein, Carbs, Fat
std::optional<QString> waterTargetError(const QString& text);
std::optional<QString> endDateError(const QString& text);
// `loaded` is the text the item had when the plan was loaded, if any.
std::optional<QString> quantityError(const QString& text, const std::optional<QString>& loaded);
// True when every target, the water target and the end date are valid.
bool targetsValid(const PlanForm& form);

// The first item, scanning days, meals and items in order, whose quantity is empty or invalid.
struct ItemProblem
{
    int day = 0;
    int meal = 0;
    int item = 0;
    bool empty = false;
};
std::optional<ItemProblem> firstItemProblem(const PlanForm& form, const QHash<QString, QString>& loaded);

// An item's nutrients at its typed quantity (0 when it does not read).
Nutrients itemNutrients(const DraftItem& item);
// The total of every item of every meal of the day.
Nutrients dayTotals(const DraftDay& day);

// Editing; each renumbers the orders of the list it changes.
// Adds the first weekday the plan lacks (or the one at days % 7); returns its index.
int addDay(PlanForm& form, qint64 nowMs);
// Moves a day; returns the selected index that follows it. Ignored when out of range or equal.
int moveDay(PlanForm& form, int from, int to, int selected);
// Removes a day; returns the selected index that stays in range.
int deleteDay(PlanForm& form, int index, int selected);
// Adds the first meal type the day lacks (or the one at meals % 6); returns the new meal's id.
QString addMeal(DraftDay& day, qint64 nowMs);
void deleteMeal(DraftDay& day, int index);
void addFood(DraftMeal& meal, const FoodSummary& food, const QString& language, qint64 nowMs);
void deleteItem(DraftMeal& meal, int index);

} // namespace sapor
