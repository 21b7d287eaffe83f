/*
 * Pure functions over the builder's PlanForm: turning a stored plan into editable text and back
 * through a saved draft, checking each typed field, totalling nutrients, and editing the day, meal
 * and item tree. Stored item nutrients are already scaled to the quantity, so formFromPlan divides
 * them back to per-serving values, which itemNutrients scales again from the typed quantity. New
 * rows get "local-" ids from newLocalId, and each list edit renumbers order to the element's
 * index. The caller passes in the time and language; nothing here reads a clock or the store.
 */
#include "ui/mealplans/PlanForm.h"

#include "core/DecimalInput.h"
#include "export/PlainDecimal.h"
#include "i18n/Translator.h"

#include <QDate>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace sapor {
namespace {

// An absent number becomes empty text, which every validator here accepts as valid.
QString decimalText(const std::optional<double>& value)
{
    return value ? plainDecimal(*value) : QString();
}

template <typename T>
void renumber(QList<T>& list)
{
    // Keeps each order equal to its position, 0 to size-1, so removals and moves never leave gaps
    // or duplicate orders.
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i].order = int(i);
}

std::optional<QString> betweenMessage(double max)
{
    // The message range always starts at 0; only the upper bound changes from field to field.
    return translate(QStringLiteral("errors.numberBetween"),
                     {.values = {{QStringLiteral("min"), QStringLiteral("0")}, {QStringLiteral("max"), plainDecimal(max)}}});
}

// Per-serving value of a stored item nutrient, divided back by the quantity's ratio.
double perServing(double stored, double ratio)
{
    // A ratio of 0 or below, as from a zero quantity, would divide by zero or flip the sign, so
    // the stored value passes through unchanged.
    return ratio > 0 ? stored / ratio : stored;
}

} // namespace

PlanForm formFromPlan(const MealPlanDetail& plan, const QString& language)
{
    PlanForm form;
    form.name = plan.name;
    form.description = plan.description.value_or(QString());
    form.patient = plan.client_id.value_or(QString());
    form.active = plan.is_active;
    form.targetCalories = decimalText(plan.target_calories);
    form.targetProtein = decimalText(plan.target_protein);
    form.targetCarbs = decimalText(plan.target_carbs);
    form.targetFat = decimalText(plan.target_fat);
    form.waterTargetMl = plan.water_target_ml ? QString::number(*plan.water_target_ml) : QString();
    form.endDate = plan.end_date.value_or(QString());
    for (const MealPlanDay& day : plan.meal_plan_days) {
        DraftDay formDay{day.id, day.day_name, day.order, {}};
        for (const Meal& meal : day.meals) {
            DraftMeal formMeal{meal.id, meal.meal_type, meal.order, {}};
            for (const MealItem& item : meal.meal_items) {
                double serving = item.serving_size;
                // The negated test also catches NaN. Fallbacks in order: the item's serving size,
                // then the food's if positive, then 100.
                if (!(serving > 0))
                    serving = item.food && item.food->serving_size > 0 ? item.food->serving_size : 100;
                // Example: quantity 150 at serving 100 gives ratio 1.5, so stored calories of 300
                // become 200 per serving.
                const double ratio = serving > 0 ? item.quantity / serving : 1;
                DraftItem formItem;
                formItem.id = item.id;
                formItem.food_id = item.food_id;
                formItem.food_name = item.food ? localizedFoodName(*item.food, language)
                                               : translate(QStringLiteral("food.unknownFood"));
                formItem.quantity = plainDecimal(item.quantity);
                formItem.order = item.order;
                formItem.calories = perServing(item.calories, ratio);
                formItem.protein = perServing(item.protein, ratio);
                formItem.carbs = perServing(item.carbs, ratio);
                formItem.fat = perServing(item.fat, ratio);
                formItem.serving_size = serving;
                // Unit fallbacks: the item's own unit, then the food's unit (which may be empty),
                // then grams when there is no food.
                formItem.serving_unit = !item.serving_unit.isEmpty()
                    ? item.serving_unit
                    : (item.food ? item.food->serving_unit : QStringLiteral("g"));
                formMeal.items.append(formItem);
            }
            formDay.meals.append(formMeal);
        }
        form.days.append(formDay);
    }
    return form;
}

QHash<QString, QString> loadedQuantities(const PlanForm& form)
{
    // The map feeds quantityError's `loaded` argument, so a stored quantity outside the range can
    // stay until the user edits it.
    QHash<QString, QString> quantities;
    for (const DraftDay& day : form.days)
        for (const DraftMeal& meal : day.meals)
            for (const DraftItem& item : meal.items)
                quantities.insert(item.id, item.quantity);
    return quantities;
}

PlanDraft draftFromForm(const PlanForm& form, qint64 savedAtMs)
{
    // endDate has no draft field here, so a restored draft depends on formFromDraft keeping it
    // from the live form.
    PlanDraft draft;
    draft.planName = form.name;
    draft.description = form.description;
    draft.clientId = form.patient;
    draft.isActive = form.active;
    draft.targetCalories = form.targetCalories;
    draft.targetProtein = form.targetProtein;
    draft.targetCarbs = form.targetCarbs;
    draft.targetFat = form.targetFat;
    draft.waterTargetMl = form.waterTargetMl;
    draft.savedAt = savedAtMs;
    draft.days = form.days;
    return draft;
}

PlanForm formFromDraft(const PlanDraft& draft, const PlanForm& form)
{
    // Starting from a copy of `form` is what keeps endDate and any other field the draft does not
    // carry.
    PlanForm restored = form;
    restored.name = draft.planName;
    restored.description = draft.description;
    restored.patient = draft.clientId;
    restored.active = draft.isActive;
    restored.targetCalories = draft.targetCalories;
    restored.targetProtein = draft.targetProtein;
    restored.targetCarbs = draft.targetCarbs;
    restored.targetFat = draft.targetFat;
    restored.waterTargetMl = draft.waterTargetMl;
    restored.days = draft.days;
    return restored;
}

QString newLocalId(qint64 nowMs)
{
    // There are 36 characters, so bounded(36) can pick each of them.
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString suffix;
    for (int i = 0; i < 7; ++i)
        suffix.append(QLatin1Char(digits[QRandomGenerator::global()->bounded(36)]));
    // Example: nowMs 1000 gives "local-1000-" followed by seven random characters; the random tail
    // keeps ids made in the same millisecond apart.
    return QStringLiteral("local-%1-%2").arg(nowMs).arg(suffix);
}

bool isLocalId(const QString& id)
{
    // Checks only the prefix that newLocalId writes; the time and the suffix are not checked.
    return id.startsWith(QLatin1String("local-"));
}

std::optional<QString> targetError(const QString& text, double max)
{
    // Blank or whitespace-only text means no target and is never an error.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const std::optional<double> value = parseDecimalInput(text);
    // Unparsable text, negatives and values above max all give the same range message. With max
    // 10000 for calories, "10000" passes and "10001" fails.
    return value && *value >= 0 && *value <= max ? std::nullopt : betweenMessage(max);
}

std::optional<QString> waterTargetError(const QString& text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const std::optional<double> value = parseDecimalInput(text);
    // Only whole millilitres from 1 to 20000 pass; "0" and "250.5" both fail.
    const bool valid = value && *value == std::floor(*value) && *value >= 1 && *value <= 20000;
    return valid ? std::nullopt : betweenMessage(20000);
}

std::optional<QString> endDateError(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // The pattern forces the YYYY-MM-DD shape. QDate then rejects well-shaped but impossible
    // values, such as month 13 or day 32.
    const bool valid = shape.match(trimmed).hasMatch() && QDate::fromString(trimmed, Qt::ISODate).isValid();
    return valid ? std::nullopt : std::optional(translate(QStringLiteral("mealPlan.endsOnInvalid")));
}

std::optional<QString> quantityError(const QString& text, const std::optional<QString>& loaded)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const std::optional<double> value = parseDecimalInput(text);
    if (value && *value >= 0 && *value <= 5000)
        return std::nullopt;
    // The value must still parse. Example: a loaded "6000" left untouched passes, but changing it
    // to "6001" fails until it is back within 0 to 5000.
    if (value && loaded && *loaded == text) // stored above the range: kept until edited
        return std::nullopt;
    return betweenMessage(5000);
}

bool targetsValid(const PlanForm& form)
{
    return !targetError(form.targetCalories, 10000) && !targetError(form.targetProtein, 1000)
        && !targetError(form.targetCarbs, 1000) && !targetError(form.targetFat, 1000)
        && !waterTargetError(form.waterTargetMl) && !endDateError(form.endDate);
}

std::optional<ItemProblem> firstItemProblem(const PlanForm& form, const QHash<QString, QString>& loaded)
{
    for (int d = 0; d < form.days.size(); ++d) {
        const DraftDay& day = form.days.at(d);
        for (int m = 0; m < day.meals.size(); ++m) {
            const DraftMeal& meal = day.meals.at(m);
            for (int i = 0; i < meal.items.size(); ++i) {
                const DraftItem& item = meal.items.at(i);
                // The blank check must come first because quantityError accepts blank text; here a
                // blank quantity is a problem of its own, flagged with `empty` set.
                if (item.quantity.trimmed().isEmpty())
                    return ItemProblem{d, m, i, true};
                const auto loadedText = loaded.constFind(item.id);
                // Only items that came from the stored plan have an entry, so newly added items
                // get no allowance above the range.
                if (quantityError(item.quantity, loadedText != loaded.constEnd() ? std::optional(*loadedText)
                                                                                : std::nullopt))
                    return ItemProblem{d, m, i, false};
            }
        }
    }
    return std::nullopt;
}

Nutrients itemNutrients(const DraftItem& item)
{
    // The item holds per-serving values, so the helper also gets the parsed quantity and the
    // serving size to scale them.
    return computeItemNutrients({item.calories, item.protein, item.carbs, item.fat}, parseItemQuantity(item.quantity),
                                item.serving_size);
}

Nutrients dayTotals(const DraftDay& day)
{
    QList<Nutrients> items;
    for (const DraftMeal& meal : day.meals)
        for (const DraftItem& item : meal.items)
            items.append(itemNutrients(item));
    return sumNutrients(items);
}

int addDay(PlanForm& form, qint64 nowMs)
{
    // This default name cycles by day count. The loop replaces it with the first DAY_NAMES entry
    // no day uses, so the default sticks only when every name is taken, and then a name repeats.
    QString name = QLatin1String(DAY_NAMES[form.days.size() % DAY_NAMES.size()]);
    for (const char* candidate : DAY_NAMES) {
        const bool used = std::any_of(form.days.cbegin(), form.days.cend(),
                                      [&](const DraftDay& day) { return day.day_name == QLatin1String(candidate); });
        if (!used) {
            name = QLatin1String(candidate);
            break;
        }
    }
    // The new day's order equals its index, which matches renumber; the day starts with no meals.
    form.days.append({newLocalId(nowMs), name, int(form.days.size()), {}});
    return int(form.days.size()) - 1;
}

int moveDay(PlanForm& form, int from, int to, int selected)
{
    const int count = int(form.days.size());
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return selected;
    form.days.move(from, to);
    renumber(form.days);
    // The selection follows the moved day or shifts with the days it passes. Example: from 1, to
    // 3, selected 2: day 2 slides down to index 1, so 1 is returned.
    if (selected == from)
        return to;
    if (from < selected && selected <= to)
        return selected - 1;
    if (to <= selected && selected < from)
        return selected + 1;
    return selected;
}

int deleteDay(PlanForm& form, int index, int selected)
{
    if (index < 0 || index >= form.days.size())
        return selected;
    form.days.removeAt(index);
    renumber(form.days);
    // Only the end is clamped. Example: 3 days with selected 2, deleting index 2, returns 1; a
    // list that becomes empty returns 0.
    return selected >= form.days.size() ? std::max(0, int(form.days.size()) - 1) : selected;
}

QString addMeal(DraftDay& day, qint64 nowMs)
{
    // The same naming scheme as addDay, using MEAL_TYPES and the day's meal count.
    QString type = QLatin1String(MEAL_TYPES[day.meals.size() % MEAL_TYPES.size()]);
    for (const char* candidate : MEAL_TYPES) {
        const bool used = std::any_of(day.meals.cbegin(), day.meals.cend(),
                                      [&](const DraftMeal& meal) { return meal.meal_type == QLatin1String(candidate); });
        if (!used) {
            type = QLatin1String(candidate);
            break;
        }
    }
    const QString id = newLocalId(nowMs);
    day.meals.append({id, type, int(day.meals.size()), {}});
    return id;
}

void deleteMeal(DraftDay& day, int index)
{
    if (index < 0 || index >= day.meals.size())
        return;
    day.meals.removeAt(index);
    renumber(day.meals);
}

void addFood(DraftMeal& meal, const FoodSummary& food, const QString& language, qint64 nowMs)
{
    DraftItem item;
    item.id = newLocalId(nowMs);
    item.food_id = food.id;
    item.food_name = localizedFoodName(food, language);
    // A new item starts at one serving, written as decimal text that the quantity validators can
    // read, and carries the food's per-serving nutrients.
    item.quantity = plainDecimal(food.serving_size);
    item.calories = food.calories;
    item.protein = food.protein;
    item.carbs = food.carbs;
    item.fat = food.fat;
    item.serving_size = food.serving_size;
    // An empty unit falls back to grams, as in formFromPlan.
    item.serving_unit = food.serving_unit.isEmpty() ? QStringLiteral("g") : food.serving_unit;
    meal.items.append(item);
    // Renumbering after the append sets the new item's order to its index.
    renumber(meal.items);
}

void deleteItem(DraftMeal& meal, int index)
{
    // Indices out of range are ignored, as in deleteMeal and deleteDay.
    if (index < 0 || index >= meal.items.size())
        return;
    meal.items.removeAt(index);
    renumber(meal.items);
}

} // namespace sapor
