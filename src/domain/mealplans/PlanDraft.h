#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sapor {

class KeyValueStore;

// The builder's form tree, also kept in drafts. Ids of rows not saved yet begin with "local-".
// Quantities are the texts as typed; the nutrients of an item are the food's per-serving values.
struct DraftItem
{
    QString id;
    QString food_id;
    QString food_name;
    QString quantity;
    int order = 0;
    double calories = 0;
    double protein = 0;
    double carbs = 0;
    double fat = 0;
    double serving_size = 0;
    QString serving_unit = QStringLiteral("g");

    friend bool operator==(const DraftItem&, const DraftItem&) = default;
};

struct DraftMeal
{
    QString id;
    QString meal_type;
    int order = 0;
    QList<DraftItem> items;

    friend bool operator==(const DraftMeal&, const DraftMeal&) = default;
};

struct DraftDay
{
    QString id;
    QString day_name;
    int order = 0;
    QList<DraftMeal> meals;

    friend bool operator==(const DraftDay&, const DraftDay&) = default;
};

// Unsaved builder state kept on the device. Form fields are kept as typed.
struct PlanDraft
{
    QString planName;
    QString description;
    QString clientId; // empty: a template
    bool isActive = false;
    QString targetCalories;
    QString targetProtein;
    QString targetCarbs;
    QString targetFat;
    QString waterTargetMl;
    std::optional<QString> endDate;
    std::optional<bool> asTemplate;
    qint64 savedAt = 0; // epoch milliseconds
    QList<DraftDay> days;

    friend bool operator==(const PlanDraft&, const PlanDraft&) = default;
};

// "mealwright-plan-draft:<user>:@new" for a plan not saved yet, else
// "mealwright-plan-draft:<user>:plan:<plan id>".
QString planDraftKey(const QString& userId, const std::optional<QString>& planId);

// The draft under the key; nothing when there is none, or when its text is not a draft of the
// expected shape (logged and skipped).
std::optional<PlanDraft> readPlanDraft(const KeyValueStore& store, const QString& key);
// False when the store could not keep it.
bool writePlanDraft(KeyValueStore& store, const QString& key, const PlanDraft& draft);
void removePlanDraft(KeyValueStore& store, const QString& key);
// Removes the drafts of every user of the device (sign-out).
void clearAllPlanDrafts(KeyValueStore& store);

// A draft worth offering: a name that is not blank, or at least one day.
bool draftHasContent(const PlanDraft& draft);

// The drafts a save or delete makes obsolete: the plan's own, and the new-plan draft when the
// builder was opened for a new plan that now has an id.
QStringList draftKeysToClear(const QString& userId, const std::optional<QString>& planId, bool openedAsNew);

// The JSON text a draft is stored as, and back; reading checks every field's type at every
// level and gives nothing for anything else.
QString planDraftToJson(const PlanDraft& draft);
std::optional<PlanDraft> planDraftFromJson(const QString& text);

} // namespace sapor
