/*
 * Tests how an unsaved meal plan draft is keyed per user and plan, written as JSON into a
 * key-value store, read back, judged empty or not, and cleared. A full week draft serves as the
 * baseline. Helpers serialize it, change one JSON field, and store the altered text so each
 * malformed shape can be read through readPlanDraft. A read that meets the wrong shape must give
 * no draft and must log a line.
 */
#include "domain/mealplans/PlanDraft.h"

#include "core/KeyValueStore.h"
#include "store/StoreFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Fills the fields with values that stress the round trip: an accented name, a newline and quotes
// in the description, and targets kept as the text typed, including grouped digits and text that
// does not read as a number. The first day has one breakfast with one item, and the second day has
// no meals.
PlanDraft weekDraft()
{
    PlanDraft draft;
    draft.planName = QStringLiteral("Dieta Mediterránea");
    draft.description = QStringLiteral("Line one\nline \"two\"");
    draft.clientId = QStringLiteral("client-ana");
    draft.isActive = true;
    draft.targetCalories = QStringLiteral("1.800");
    draft.targetProtein = QStringLiteral("12O"); // kept as typed, even when it does not read
    draft.waterTargetMl = QStringLiteral("2500");
    draft.endDate = QStringLiteral("2026-01-31");
    draft.savedAt = 1'760'000'000'123;
    DraftItem oats{"local-1-abc", "food-1", "Cereals, oats", "1,5", 0, 379, 13.15, 67.7, 6.52, 100, "g"};
    draft.days = {{"day-1", "monday", 0, {{"local-2-def", "breakfast", 0, {oats}}}}, {"local-3", "tuesday", 1, {}}};
    return draft;
}

// The stored JSON of the week draft with one change made by `edit`.
QString editedJson(const std::function<void(QJsonObject&)>& edit)
{
    // Goes through planDraftToJson, so each case starts from the real stored form and differs from
    // it in one field only.
    QJsonObject object = QJsonDocument::fromJson(planDraftToJson(weekDraft()).toUtf8()).object();
    edit(object);
    return QString::fromUtf8(QJsonDocument(object).toJson());
}

QJsonObject firstItem(const QJsonObject& draft)
{
    // Follows days[0].meals[0].items[0], where the week draft holds exactly one item.
    return draft["days"].toArray()[0].toObject()["meals"].toArray()[0].toObject()["items"].toArray()[0].toObject();
}

void setFirstItem(QJsonObject& draft, const QJsonObject& item)
{
    // QJsonObject and QJsonArray are values, not references, so each level is copied out, changed
    // and written back from the item up to the root. Skipping any write-back would leave the draft
    // unchanged. The meal's items become a one-element list.
    QJsonArray days = draft["days"].toArray();
    QJsonObject day = days[0].toObject();
    QJsonArray meals = day["meals"].toArray();
    QJsonObject meal = meals[0].toObject();
    meal["items"] = QJsonArray{item};
    meals[0] = meal;
    day["meals"] = meals;
    days[0] = day;
    draft["days"] = days;
}

} // namespace

// A new plan's draft lives under the @new suffix and an existing plan's draft under plan: and its
// id. With the flag set, clearing also drops the @new key. Without a plan id, only that key is
// cleared.
TEST(PlanDraft, KeysNameTheUserAndThePlan)
{
    EXPECT_EQ(planDraftKey("u1", std::nullopt), "mealwright-plan-draft:u1:@new");
    EXPECT_EQ(planDraftKey("u1", QStringLiteral("p9")), "mealwright-plan-draft:u1:plan:p9");
    EXPECT_EQ(draftKeysToClear("u1", QStringLiteral("p9"), false), QStringList{"mealwright-plan-draft:u1:plan:p9"});
    EXPECT_EQ(draftKeysToClear("u1", QStringLiteral("p9"), true),
              (QStringList{"mealwright-plan-draft:u1:plan:p9", "mealwright-plan-draft:u1:@new"}));
    EXPECT_EQ(draftKeysToClear("u1", std::nullopt, true), QStringList{"mealwright-plan-draft:u1:@new"});
}

// The inner scope destroys the first store before a second one opens the same file, so the read
// sees only what reached the file.
TEST(PlanDraft, SurvivesARestartOfTheStore)
{
    TempDir dir;
    const QString key = planDraftKey("u1", std::nullopt);
    {
        SettingsKeyValueStore store(dir.path("settings.ini"));
        ASSERT_TRUE(writePlanDraft(store, key, weekDraft()));
    }
    SettingsKeyValueStore reopened(dir.path("settings.ini"));
    EXPECT_EQ(readPlanDraft(reopened, key), weekDraft());
}

TEST(PlanDraft, ADraftOfTheWrongShapeReadsAsNoDraftAndIsLogged)
{
    const struct
    {
        const char* label;
        QString text;
    } cases[] = {
        {"not JSON", QStringLiteral("{\"planName\": ")},
        {"a list", QStringLiteral("[]")},
        {"savedAt missing", editedJson([](QJsonObject& d) { d.remove("savedAt"); })},
        {"name a number", editedJson([](QJsonObject& d) { d["planName"] = 3; })},
        {"days not a list", editedJson([](QJsonObject& d) { d["days"] = QJsonObject(); })},
        {"endDate a number", editedJson([](QJsonObject& d) { d["endDate"] = 20260131; })},
        {"quantity a number", editedJson([](QJsonObject& d) {
             QJsonObject item = firstItem(d);
             item["quantity"] = 1.5;
             setFirstItem(d, item);
         })},
        {"calories text", editedJson([](QJsonObject& d) {
             QJsonObject item = firstItem(d);
             item["calories"] = "379";
             setFirstItem(d, item);
         })},
        {"order beyond an int", editedJson([](QJsonObject& d) {
             QJsonObject item = firstItem(d);
             // 1e300 is a valid JSON number but cannot be an int order, so the whole draft is
             // rejected.
             item["order"] = 1e300;
             setFirstItem(d, item);
         })},
        {"an item that is not an object", editedJson([](QJsonObject& d) { setFirstItem(d, QJsonObject()); })},
    };
    // Each case gets a fresh store and log capture, so a log line from one case cannot satisfy the
    // next.
    for (const auto& c : cases) {
        MemoryKeyValueStore store;
        store.setValue(QStringLiteral("k"), c.text);
        LogCapture log;
        EXPECT_FALSE(readPlanDraft(store, QStringLiteral("k")).has_value()) << c.label;
        EXPECT_TRUE(log.hasLineStartingWith(QStringLiteral("[mealPlans]"))) << c.label;
    }
}

// An absent key gives no draft. An absent endDate still reads, with the field empty, and
// asTemplate also comes back empty.
TEST(PlanDraft, OptionalFieldsMayBeAbsentAndAMissingKeyIsNoDraft)
{
    MemoryKeyValueStore store;
    EXPECT_FALSE(readPlanDraft(store, QStringLiteral("k")).has_value());
    store.setValue(QStringLiteral("k"), editedJson([](QJsonObject& d) { d.remove("endDate"); }));
    const std::optional<PlanDraft> draft = readPlanDraft(store, QStringLiteral("k"));
    ASSERT_TRUE(draft.has_value());
    EXPECT_FALSE(draft->endDate.has_value());
    EXPECT_FALSE(draft->asTemplate.has_value());
}

// A name made only of spaces does not count as content, but a single day with no meals does.
TEST(PlanDraft, HasContentWithANameOrADay)
{
    PlanDraft draft;
    draft.planName = QStringLiteral("   ");
    EXPECT_FALSE(draftHasContent(draft));
    draft.days = {{"local-1", "monday", 0, {}}};
    EXPECT_TRUE(draftHasContent(draft));
    EXPECT_TRUE(draftHasContent(weekDraft()));
}

// Every key with the draft prefix is removed, for any user and whether for a new or an existing
// plan, while an unrelated setting stays.
TEST(PlanDraft, ClearingAllRemovesTheDraftsOfEveryUserOnly)
{
    MemoryKeyValueStore store;
    writePlanDraft(store, planDraftKey("u1", std::nullopt), weekDraft());
    writePlanDraft(store, planDraftKey("u2", QStringLiteral("p")), weekDraft());
    store.setValue(QStringLiteral("mealwright-language"), QStringLiteral("es"));

    clearAllPlanDrafts(store);

    EXPECT_EQ(store.keys(), QStringList{"mealwright-language"});
}
