/*
 * Stores an unsaved meal-plan builder draft in a key-value store as compact JSON text, and reads
 * it back. Writing walks the tree top-down through dayJson, mealJson and itemJson, joined by
 * arrayOf. Reading walks it through readDraft, readDay, readMeal and readItem, each taking its
 * fields from a FieldReader. The reader throws BadField at the first field that is missing or of
 * the wrong type. planDraftFromJson catches that throw, logs the field's name and returns nothing,
 * so a half-read draft is never handed out. Keys combine the shared prefix, the user id, and the
 * plan id or "@new".
 */
#include "domain/mealplans/PlanDraft.h"

#include "core/KeyValueStore.h"
#include "core/SettingKeys.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace sapor {
namespace {

// A field of a stored draft that is missing or of the wrong type.
struct BadField
{
    // The JSON key that failed, carried up to planDraftFromJson for its log line.
    QString name;
};

// Reads the fields of one JSON object of a stored draft, refusing any of the wrong type.
class FieldReader
{
public:
    // The object is held by value, so a reader does not depend on the lifetime of the object it
    // was built from.
    explicit FieldReader(const QJsonObject& object) : m_object(object) {}

    // A missing key yields an undefined QJsonValue, which is not a string, so a missing key and a
    // mistyped value both throw.
    QString text(const QString& name) const
    {
        const QJsonValue value = m_object.value(name);
        if (!value.isString())
            throw BadField{name};
        return value.toString();
    }

    // Only an absent key gives nullopt; a key that is present with a non-string value, JSON null
    // included, still throws.
    std::optional<QString> optionalText(const QString& name) const
    {
        return m_object.contains(name) ? std::optional(text(name)) : std::nullopt;
    }

    // Only JSON numbers are accepted: a number written as the string "12" throws, as does any
    // non-finite value.
    double number(const QString& name) const
    {
        const QJsonValue value = m_object.value(name);
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            throw BadField{name};
        return value.toDouble();
    }

    // A list position: a whole number that fits an int.
    int position(const QString& name) const
    {
        // For example, 2.5 fails the whole-number check and 3e10 fails the range check; negative
        // whole numbers within range pass.
        const double value = number(name);
        if (value != std::floor(value) || std::abs(value) > std::numeric_limits<int>::max())
            throw BadField{name};
        return int(value);
    }

    // JSON true and false only; the numbers 0 and 1 are refused.
    bool boolean(const QString& name) const
    {
        const QJsonValue value = m_object.value(name);
        if (!value.isBool())
            throw BadField{name};
        return value.toBool();
    }

    std::optional<bool> optionalBoolean(const QString& name) const
    {
        return m_object.contains(name) ? std::optional(boolean(name)) : std::nullopt;
    }

    // Each element of a list of objects, read by `readOne`.
    template <typename Read>
    auto list(const QString& name, Read&& readOne) const
    {
        // The value must be an array and every element an object; a single bad element rejects the
        // whole list under the list's own name.
        const QJsonValue value = m_object.value(name);
        if (!value.isArray())
            throw BadField{name};
        // The element type is taken from readOne's return type in an unevaluated decltype, so no
        // read runs here.
        QList<decltype(readOne(FieldReader(QJsonObject())))> elements;
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isObject())
                throw BadField{name};
            elements.append(readOne(FieldReader(element.toObject())));
        }
        return elements;
    }

private:
    QJsonObject m_object;
};

// The fields are read in DraftItem's member order, and a braced list is evaluated left to right,
// so the first bad field in that order is the one reported. The quantity stays text, as typed.
DraftItem readItem(const FieldReader& in)
{
    return {in.text(QStringLiteral("id")),          in.text(QStringLiteral("food_id")),
            in.text(QStringLiteral("food_name")),   in.text(QStringLiteral("quantity")),
            in.position(QStringLiteral("order")),   in.number(QStringLiteral("calories")),
            in.number(QStringLiteral("protein")),   in.number(QStringLiteral("carbs")),
            in.number(QStringLiteral("fat")),       in.number(QStringLiteral("serving_size")),
            in.text(QStringLiteral("serving_unit"))};
}

// The items are read through the same reader rules, one FieldReader per element.
DraftMeal readMeal(const FieldReader& in)
{
    return {in.text(QStringLiteral("id")), in.text(QStringLiteral("meal_type")), in.position(QStringLiteral("order")),
            in.list(QStringLiteral("items"), readItem)};
}

DraftDay readDay(const FieldReader& in)
{
    return {in.text(QStringLiteral("id")), in.text(QStringLiteral("day_name")), in.position(QStringLiteral("order")),
            in.list(QStringLiteral("meals"), readMeal)};
}

// Only endDate and asTemplate may be absent; every other key is required. savedAt comes back
// through a double and is truncated to qint64, which keeps epoch milliseconds exact.
PlanDraft readDraft(const FieldReader& in)
{
    PlanDraft draft;
    draft.planName = in.text(QStringLiteral("planName"));
    draft.description = in.text(QStringLiteral("description"));
    draft.clientId = in.text(QStringLiteral("clientId"));
    draft.isActive = in.boolean(QStringLiteral("isActive"));
    draft.targetCalories = in.text(QStringLiteral("targetCalories"));
    draft.targetProtein = in.text(QStringLiteral("targetProtein"));
    draft.targetCarbs = in.text(QStringLiteral("targetCarbs"));
    draft.targetFat = in.text(QStringLiteral("targetFat"));
    draft.waterTargetMl = in.text(QStringLiteral("waterTargetMl"));
    draft.endDate = in.optionalText(QStringLiteral("endDate"));
    draft.asTemplate = in.optionalBoolean(QStringLiteral("asTemplate"));
    draft.savedAt = qint64(in.number(QStringLiteral("savedAt")));
    draft.days = in.list(QStringLiteral("days"), readDay);
    return draft;
}

// These keys must match readItem's exactly; renaming one on a single side makes every stored draft
// unreadable.
QJsonObject itemJson(const DraftItem& item)
{
    return {{"id", item.id},
            {"food_id", item.food_id},
            {"food_name", item.food_name},
            {"quantity", item.quantity},
            {"order", item.order},
            {"calories", item.calories},
            {"protein", item.protein},
            {"carbs", item.carbs},
            {"fat", item.fat},
            {"serving_size", item.serving_size},
            {"serving_unit", item.serving_unit}};
}

// Elements are appended in list order, so the order of days, meals and items survives the round
// trip.
template <typename T, typename Write>
QJsonArray arrayOf(const QList<T>& elements, Write&& write)
{
    QJsonArray array;
    for (const T& element : elements)
        array.append(write(element));
    return array;
}

QJsonObject mealJson(const DraftMeal& meal)
{
    return {{"id", meal.id}, {"meal_type", meal.meal_type}, {"order", meal.order}, {"items", arrayOf(meal.items, itemJson)}};
}

QJsonObject dayJson(const DraftDay& day)
{
    return {{"id", day.id}, {"day_name", day.day_name}, {"order", day.order}, {"meals", arrayOf(day.meals, mealJson)}};
}

} // namespace

// For example, user "u1" with plan "p9" gives the prefix plus "u1:plan:p9"; without a plan id it
// gives the prefix plus "u1:@new".
QString planDraftKey(const QString& userId, const std::optional<QString>& planId)
{
    return SettingKeys::PLAN_DRAFT_PREFIX + userId + QLatin1Char(':')
        + (planId ? QStringLiteral("plan:") + *planId : QStringLiteral("@new"));
}

QString planDraftToJson(const PlanDraft& draft)
{
    // savedAt is written as a double because QJsonValue keeps numbers as doubles; readDraft's
    // number() reads it back.
    QJsonObject object{{"planName", draft.planName},
                       {"description", draft.description},
                       {"clientId", draft.clientId},
                       {"isActive", draft.isActive},
                       {"targetCalories", draft.targetCalories},
                       {"targetProtein", draft.targetProtein},
                       {"targetCarbs", draft.targetCarbs},
                       {"targetFat", draft.targetFat},
                       {"waterTargetMl", draft.waterTargetMl},
                       {"savedAt", double(draft.savedAt)},
                       {"days", arrayOf(draft.days, dayJson)}};
    // Optional fields are written only when set, so a reread draft keeps the difference between
    // absent and present.
    if (draft.endDate)
        object.insert(QStringLiteral("endDate"), *draft.endDate);
    if (draft.asTemplate)
        object.insert(QStringLiteral("asTemplate"), *draft.asTemplate);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Malformed JSON or a top level that is not an object is logged and gives nothing.
std::optional<PlanDraft> planDraftFromJson(const QString& text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << "[mealPlans] skipped a stored plan draft that is not a JSON object";
        return std::nullopt;
    }
    // Only BadField is caught here; the reader raises nothing else.
    try {
        return readDraft(FieldReader(document.object()));
    } catch (const BadField& bad) {
        qWarning().noquote() << "[mealPlans] skipped a stored plan draft: field" << bad.name
                             << "is missing or has the wrong type";
        return std::nullopt;
    }
}

// A missing key gives nothing without a log line; a stored text goes through the full checks of
// planDraftFromJson.
std::optional<PlanDraft> readPlanDraft(const KeyValueStore& store, const QString& key)
{
    const std::optional<QString> text = store.value(key);
    return text ? planDraftFromJson(*text) : std::nullopt;
}

// The store's success flag is passed through unchanged.
bool writePlanDraft(KeyValueStore& store, const QString& key, const PlanDraft& draft)
{
    return store.setValue(key, planDraftToJson(draft));
}

void removePlanDraft(KeyValueStore& store, const QString& key)
{
    store.remove(key);
}

// Every key with the draft prefix is removed, whichever user it belongs to.
void clearAllPlanDrafts(KeyValueStore& store)
{
    for (const QString& key : store.keys()) {
        if (key.startsWith(SettingKeys::PLAN_DRAFT_PREFIX))
            store.remove(key);
    }
}

// A name of only spaces counts as blank; a description or targets alone do not make a draft worth
// offering.
bool draftHasContent(const PlanDraft& draft)
{
    return !draft.planName.trimmed().isEmpty() || !draft.days.isEmpty();
}

// For example, a builder opened as new and since saved as "p9" gives the "plan:p9" key and the
// "@new" key. Without a plan id, only the "@new" key is given, once. When the builder was not
// opened as new, only the plan's own key is given.
QStringList draftKeysToClear(const QString& userId, const std::optional<QString>& planId, bool openedAsNew)
{
    QStringList keys{planDraftKey(userId, planId)};
    if (openedAsNew && planId)
        keys.append(planDraftKey(userId, std::nullopt));
    return keys;
}

} // namespace sapor
