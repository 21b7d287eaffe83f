/*
 * Tests the meal plan store against a local database set up by PlanFixture. The tests cover
 * listing, loading the day/meal/item tree, patching, tombstoning deletes, activation, copying and
 * assigning plans. Each test builds plans with fixture.plan, whose triple sets days, meals per day
 * and items per meal, then calls store actions and checks both store().state() and the rows
 * counted with fixture.count. That way every write is seen in memory and in the tables.
 * markAllSynced clears pending flags, so later counts show only what the step under test marked
 * for push.
 */
#include "PlanFixture.h"

#include "store/Database.h"

#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Two patients, so a test can show that acting on one patient's plans leaves the other's alone.
const QString kAna = QStringLiteral("client-ana");
const QString kBruno = QStringLiteral("client-bruno");

// Plan names in state order, for order assertions.
QStringList namesOf(const QList<MealPlanSummary>& plans)
{
    QStringList names;
    for (const MealPlanSummary& plan : plans)
        names.append(plan.name);
    return names;
}

// Day names, meal types and food ids of a tree, in order, without ids: what a copy must repeat.
QStringList contentOf(const MealPlanDetail& plan)
{
    QStringList content;
    for (const MealPlanDay& day : plan.meal_plan_days) {
        content.append(day.day_name);
        for (const Meal& meal : day.meals) {
            content.append(meal.meal_type);
            for (const MealItem& item : meal.meal_items)
                content.append(QStringLiteral("%1 %2 %3").arg(item.food_id).arg(item.quantity).arg(item.calories));
        }
    }
    return content;
}

// Every id in the tree, the plan's first, so a test can check that a copy shares none of them.
QStringList idsOf(const MealPlanDetail& plan)
{
    QStringList ids{plan.id};
    for (const MealPlanDay& day : plan.meal_plan_days) {
        ids.append(day.id);
        for (const Meal& meal : day.meals) {
            ids.append(meal.id);
            for (const MealItem& item : meal.meal_items)
                ids.append(item.id);
        }
    }
    return ids;
}

class MealPlanStoreTest : public ::testing::Test
{
protected:
    // Loads the plan into currentPlan and returns it. When nothing loaded, it returns an empty
    // detail after the failed expectation instead of throwing from value().
    MealPlanDetail load(const QString& planId)
    {
        fixture.store().loadMealPlanWithDetails(planId);
        EXPECT_TRUE(fixture.store().state().currentPlan.has_value());
        return fixture.store().state().currentPlan.value_or(MealPlanDetail{});
    }

    PlanFixture fixture;
};

} // namespace

TEST_F(MealPlanStoreTest, ListsPlansNewestFirstAndTemplatesApart)
{
    // Plans are made a minute apart so their creation order differs. The newest is tombstoned, so
    // it must not be listed.
    fixture.plan(QStringLiteral("Old"), kAna);
    fixture.clock().advanceMs(60'000);
    fixture.plan(QStringLiteral("Template"), std::nullopt);
    fixture.clock().advanceMs(60'000);
    const QString deleted = fixture.plan(QStringLiteral("Deleted"), kAna);
    fixture.store().deleteMealPlan(deleted);

    fixture.store().loadMealPlans(kNutritionist);
    fixture.store().loadBacklogPlans(kNutritionist);

    // mealPlans is newest first and includes the template (no client); backlogPlans holds only the
    // plan without a client.
    EXPECT_EQ(namesOf(fixture.store().state().mealPlans), (QStringList{"Template", "Old"}));
    EXPECT_EQ(namesOf(fixture.store().state().backlogPlans), QStringList{"Template"});
    EXPECT_FALSE(fixture.store().state().isLoading);
}

TEST_F(MealPlanStoreTest, CreatesAnInactivePendingPlanWithNullTargets)
{
    // A {0,0,0} plan has no days. It loads inactive, with no targets, equal created and updated
    // times, and pending push.
    const QString planId = fixture.plan(QStringLiteral("Keto"), kAna, {0, 0, 0});

    const MealPlanDetail plan = load(planId);
    EXPECT_FALSE(plan.is_active);
    EXPECT_FALSE(plan.target_calories.has_value());
    EXPECT_FALSE(plan.water_target_ml.has_value());
    EXPECT_EQ(plan.created_at, plan.updated_at);
    EXPECT_EQ(fixture.count("meal_plans", "id = ? AND pending_sync = 1", {planId}), 1);
    EXPECT_EQ(namesOf(fixture.store().state().mealPlans), QStringList{"Keto"});
}

TEST_F(MealPlanStoreTest, LoadsTheTreeInOrderWithEachItemsFood)
{
    const QString planId = fixture.plan(QStringLiteral("Week"), kAna, {2, 2, 2});
    // A third day at position 2 is added and tombstoned, so the load must skip it.
    const QString tombstonedDay = fixture.store().addDay(planId, QStringLiteral("sunday"), 2);
    fixture.store().deleteDay(tombstonedDay);
    // A day written out of order still loads by its position.
    const QString firstDay = load(planId).meal_plan_days.at(0).id;
    // Moving the first day to position 5 puts it after the other day, so the days come back by
    // position, not by insertion.
    fixture.store().updateDay(firstDay, {std::nullopt, 5});

    const MealPlanDetail plan = load(planId);
    ASSERT_EQ(plan.meal_plan_days.size(), 2);
    EXPECT_EQ(plan.meal_plan_days.at(0).day_name, "tuesday");
    EXPECT_EQ(plan.meal_plan_days.at(1).day_name, "monday");
    const Meal& breakfast = plan.meal_plan_days.at(1).meals.at(0);
    EXPECT_EQ(breakfast.meal_type, "breakfast");
    ASSERT_EQ(breakfast.meal_items.size(), 2);
    const MealItem& oats = breakfast.meal_items.at(0);
    ASSERT_TRUE(oats.food.has_value());
    EXPECT_EQ(oats.food->name, tableFoods().at(0).name);
    EXPECT_EQ(oats.quantity, 40);
    // The 152 is kept on the item, as the missing-food test below shows by still reading 152 after
    // the food row is deleted.
    EXPECT_EQ(oats.calories, 152); // 379 kcal per 100 g, 40 g
}

TEST_F(MealPlanStoreTest, AMissingPlanLeavesNoCurrentPlanAndNoError)
{
    fixture.store().loadMealPlanWithDetails(fixture.plan(QStringLiteral("Week"), kAna));
    // Loading an unknown id clears the previous current plan and sets no error.
    fixture.store().loadMealPlanWithDetails(QStringLiteral("no-such-plan"));

    EXPECT_FALSE(fixture.store().state().currentPlan.has_value());
    EXPECT_FALSE(fixture.store().state().error.has_value());
}

TEST_F(MealPlanStoreTest, AnItemWhoseFoodIsGoneLoadsWithoutItsFood)
{
    const QString planId = fixture.plan(QStringLiteral("Week"), kAna, {1, 1, 1});
    // The food row is deleted outright rather than tombstoned, so the item's food comes back
    // empty.
    fixture.db().execute(QStringLiteral("DELETE FROM foods WHERE id = ?"), {fixture.foodId(0)});

    const MealItem item = load(planId).meal_plan_days.at(0).meals.at(0).meal_items.at(0);
    EXPECT_FALSE(item.food.has_value());
    EXPECT_EQ(item.calories, 152);
}

TEST_F(MealPlanStoreTest, UpdateWritesOnlyThePatchedFieldsAndPatchesTheState)
{
    NewMealPlan values{kNutritionist, kAna, QStringLiteral("Keto"), QStringLiteral("Low carb"), 1800, 120, 40, 140,
                       2500, QStringLiteral("2026-01-31")};
    const QString planId = fixture.plan(values, {0, 0, 0});
    load(planId);
    // Everything is marked synced and the clock moves on, so the pending flag and the timestamp
    // checked afterwards come from the update alone.
    fixture.markAllSynced();
    fixture.clock().advanceMs(5'000);

    MealPlanPatch patch;
    patch.name = QStringLiteral("Keto 2");
    // Assigning an empty inner optional clears the column. Fields never assigned, such as
    // target_protein and description, keep their stored values.
    patch.target_calories = std::optional<double>(); // cleared
    patch.end_date = std::optional<QString>();
    fixture.store().updateMealPlan(planId, patch);

    const MealPlanDetail current = *fixture.store().state().currentPlan;
    EXPECT_EQ(current.name, "Keto 2");
    EXPECT_FALSE(current.target_calories.has_value());
    EXPECT_FALSE(current.end_date.has_value());
    EXPECT_EQ(current.target_protein, 120);
    EXPECT_EQ(current.description, "Low carb");
    EXPECT_EQ(fixture.store().state().mealPlans.at(0).name, "Keto 2");
    EXPECT_EQ(load(planId), current); // what is stored is what the state shows
    EXPECT_EQ(fixture.count("meal_plans", "id = ? AND pending_sync = 1", {planId}), 1);
}

TEST_F(MealPlanStoreTest, DeletingAPlanTombstonesEveryRowBelowItWithOneTimestamp)
{
    // Two days, three meals, five items.
    const QString planId = fixture.plan(QStringLiteral("Week"), kAna, {2, 1, 2});
    const MealPlanDetail before = load(planId);
    const QString mealId = fixture.store().addMeal({before.meal_plan_days.at(1).id, "dinner", std::nullopt, 1});
    fixture.store().addMealItem({mealId, fixture.foodId(3), 30, 0});
    const QString other = fixture.plan(QStringLiteral("Other"), kBruno, {1, 1, 1});
    fixture.markAllSynced();
    // The clock moves 10 s so the deletion's timestamp differs from the creation times.
    fixture.clock().advanceMs(10'000);

    fixture.store().deleteMealPlan(planId);

    const qint64 now = fixture.clock().nowSeconds();
    int tombstoned = 0;
    // 1 plan, 2 days, 3 meals and 5 items give the 11 rows tombstoned with the same second and
    // marked for push.
    for (const QString table : {"meal_plans", "meal_plan_days", "meals", "meal_items"})
        tombstoned += fixture.count(table, "deleted_at = ? AND pending_sync = 1", {now});
    EXPECT_EQ(tombstoned, 11);
    EXPECT_EQ(fixture.count("meal_items", "deleted_at IS NULL"), 1); // the other plan's
    EXPECT_FALSE(fixture.store().state().currentPlan.has_value());
    EXPECT_EQ(namesOf(fixture.store().state().mealPlans), QStringList{"Other"});
    // A tombstoned plan no longer loads.
    fixture.store().loadMealPlanWithDetails(planId);
    EXPECT_FALSE(fixture.store().state().currentPlan.has_value());
    EXPECT_EQ(load(other).meal_plan_days.size(), 1);
}

TEST_F(MealPlanStoreTest, ActivationLeavesExactlyOneActivePlanOfThePatient)
{
    const QString first = fixture.plan(QStringLiteral("First"), kAna, {0, 0, 0});
    const QString second = fixture.plan(QStringLiteral("Second"), kAna, {0, 0, 0});
    const QString bruno = fixture.plan(QStringLiteral("Bruno's"), kBruno, {0, 0, 0});
    // Activation is per patient: Ana's first plan and Bruno's plan are both active after these
    // calls.
    fixture.store().activateMealPlan(first, kAna);
    fixture.store().activateMealPlan(bruno, kBruno);
    // The plan switched off as a side effect had been given up on by the push: it is revived
    // with its attempt count kept.
    fixture.markAllSynced();
    fixture.db().execute(QStringLiteral("INSERT INTO sync_dead_letters (table_name, row_id, attempts, dead_at) "
                                        "VALUES ('meal_plans', ?, 10, 1)"),
                         {first});
    // The list is reloaded so the is_active flags in the state can be checked after the next
    // activation.
    fixture.store().loadMealPlans(kNutritionist);

    // Activating second switches first off and marks it for push. Bruno's plan stays active and
    // synced, untouched.
    fixture.store().activateMealPlan(second, kAna);

    EXPECT_EQ(fixture.count("meal_plans", "client_id = ? AND is_active = 1", {kAna}), 1);
    EXPECT_EQ(fixture.count("meal_plans", "id = ? AND is_active = 1 AND pending_sync = 1", {second}), 1);
    EXPECT_EQ(fixture.count("meal_plans", "id = ? AND is_active = 0 AND pending_sync = 1", {first}), 1);
    EXPECT_EQ(fixture.count("meal_plans", "id = ? AND is_active = 1 AND pending_sync = 0", {bruno}), 1);
    EXPECT_EQ(fixture.db().queryValue(QStringLiteral("SELECT attempts FROM sync_dead_letters WHERE row_id = ? AND "
                                                     "dead_at IS NULL"),
                                      {first}),
              10);
    for (const MealPlanSummary& plan : fixture.store().state().mealPlans)
        EXPECT_EQ(plan.is_active, plan.id == second || plan.id == bruno) << plan.name.toStdString();

    fixture.markAllSynced();
    // Activating a plan that is already active marks only the plan itself, since no other plan of
    // the patient is switched off.
    fixture.store().activateMealPlan(second, kAna);
    EXPECT_EQ(fixture.count("meal_plans", "pending_sync = 1"), 1); // only the plan itself
}

TEST_F(MealPlanStoreTest, ACopyIsAnIndependentInactiveOpenEndedTree)
{
    NewMealPlan values{kNutritionist, kAna, QStringLiteral("Keto"), std::nullopt, 1800, 120, 40, 140, 2500,
                       QStringLiteral("2026-01-31")};
    const QString sourceId = fixture.plan(values, {2, 2, 2});
    // The source is made active and has an end date, so the copy can be shown to drop both.
    fixture.store().activateMealPlan(sourceId, kAna);
    const MealPlanDetail source = load(sourceId);

    // The last argument is the patient; nullopt gives a template with no client.
    const QString copyId = fixture.store().copyMealPlan(sourceId, {kNutritionist, "Keto (template)", std::nullopt});

    const MealPlanDetail copy = load(copyId);
    EXPECT_EQ(copy.name, "Keto (template)");
    EXPECT_FALSE(copy.client_id.has_value());
    EXPECT_FALSE(copy.is_active);
    EXPECT_FALSE(copy.end_date.has_value());
    EXPECT_EQ(copy.target_calories, 1800);
    EXPECT_EQ(copy.water_target_ml, 2500);
    EXPECT_EQ(contentOf(copy), contentOf(source));
    for (const QString& id : idsOf(copy))
        EXPECT_FALSE(idsOf(source).contains(id));
    // The source was never marked synced: its 8 items plus the 8 copied ones make 16 pending.
    EXPECT_EQ(fixture.count("meal_items", "pending_sync = 1"), 16);
    EXPECT_TRUE(namesOf(fixture.store().state().mealPlans).contains("Keto (template)"));

    // Editing the copy leaves the source as it was.
    fixture.store().deleteDay(copy.meal_plan_days.at(0).id);
    EXPECT_EQ(load(sourceId), source);
}

TEST_F(MealPlanStoreTest, CopyingAMissingPlanFailsWithItsOwnMessage)
{
    // A missing source throws and sets the error to a message with the id. isLoading is cleared on
    // failure too.
    EXPECT_THROW(fixture.store().copyMealPlan(QStringLiteral("gone"), {kNutritionist, "Copy", std::nullopt}),
                 std::exception);
    EXPECT_EQ(fixture.store().state().error, "Meal plan gone not found");
    EXPECT_FALSE(fixture.store().state().isLoading);
}

TEST_F(MealPlanStoreTest, ACopyThatFailsHalfwayLeavesNothingBehind)
{
    const QString sourceId = fixture.plan(QStringLiteral("Week"), kAna, {2, 2, 2});
    fixture.markAllSynced();
    // A temp trigger aborts every meal_items insert, so the copy fails after its plan, days and
    // meals would be written. The counts stay at the source's own rows with nothing pending, so
    // the copy's writes are undone together and the error is recorded.
    fixture.db().execute(QStringLiteral(
        "CREATE TEMP TRIGGER full_disk BEFORE INSERT ON meal_items BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));

    EXPECT_THROW(fixture.store().copyMealPlan(sourceId, {kNutritionist, "Copy", kBruno}), std::exception);

    EXPECT_EQ(fixture.count("meal_plans"), 1);
    EXPECT_EQ(fixture.count("meal_plan_days"), 2);
    EXPECT_EQ(fixture.count("meals"), 4);
    EXPECT_EQ(fixture.count("meal_plans", "pending_sync = 1"), 0);
    EXPECT_TRUE(fixture.store().state().error.has_value());
}

TEST_F(MealPlanStoreTest, AssigningToSeveralPatientsGivesTheFirstThePlanAndTheOthersCopies)
{
    const QString templateId = fixture.plan(QStringLiteral("Mediterranean"), std::nullopt, {1, 2, 2});
    // The template has no client, so it sits in the backlog before the assignment.
    fixture.store().loadBacklogPlans(kNutritionist);

    // The repeated kAna is dropped: two results, in first-seen order. The first patient takes the
    // template itself, which empties the backlog. Each other patient gets an inactive copy with
    // the same name and content.
    const QList<AssignResult> results =
        fixture.store().assignMealPlanToClients(templateId, {kAna, kBruno, kAna}, kNutritionist, "Mediterranean");

    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.at(0).client_id, kAna);
    EXPECT_EQ(results.at(1).client_id, kBruno);
    EXPECT_TRUE(results.at(0).success && results.at(1).success);
    EXPECT_TRUE(fixture.store().state().backlogPlans.isEmpty());
    EXPECT_EQ(load(templateId).client_id, kAna);
    const QString copyId = fixture.db()
                               .queryValue(QStringLiteral("SELECT id FROM meal_plans WHERE client_id = ?"), {kBruno})
                               .toString();
    const MealPlanDetail copy = load(copyId);
    EXPECT_EQ(copy.name, "Mediterranean");
    EXPECT_FALSE(copy.is_active);
    EXPECT_EQ(contentOf(copy), contentOf(load(templateId)));
}

TEST_F(MealPlanStoreTest, AFailedAssignmentIsReportedAndTheOthersGoAhead)
{
    const QString templateId = fixture.plan(QStringLiteral("Mediterranean"), std::nullopt, {1, 1, 1});
    // The trigger refuses only plan inserts for Bruno. His copy fails while Ana (who takes the
    // template, with no insert) and Carla's copy succeed, and each patient still gets a result.
    fixture.db().execute(QStringLiteral("CREATE TEMP TRIGGER refuse_bruno BEFORE INSERT ON meal_plans WHEN "
                                        "NEW.client_id = 'client-bruno' BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    const QList<AssignResult> results = fixture.store().assignMealPlanToClients(
        templateId, {kAna, kBruno, QStringLiteral("client-carla")}, kNutritionist, "Mediterranean");

    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results.at(0).success);
    EXPECT_FALSE(results.at(1).success);
    EXPECT_TRUE(results.at(1).error.has_value());
    EXPECT_TRUE(results.at(2).success);
    EXPECT_EQ(fixture.count("meal_plans", "client_id = 'client-bruno'"), 0);
}

TEST_F(MealPlanStoreTest, TreeEditsWriteTheRowsAndPatchTheCurrentPlan)
{
    const QString planId = fixture.plan(QStringLiteral("Week"), kAna, {1, 1, 1});
    const MealPlanDetail loaded = load(planId);
    const QString dayId = loaded.meal_plan_days.at(0).id;
    const QString mealId = loaded.meal_plan_days.at(0).meals.at(0).id;
    const QString itemId = loaded.meal_plan_days.at(0).meals.at(0).meal_items.at(0).id;
    fixture.markAllSynced();

    // After markAllSynced, each table ends with two pending rows: one added and one updated. For
    // items, the added item counts through its delete.
    const QString newDay = fixture.store().addDay(planId, "friday", 1);
    const QString newMeal = fixture.store().addMeal({newDay, "dinner", QStringLiteral("light"), 0});
    const QString newItem = fixture.store().addMealItem({newMeal, fixture.foodId(4), 150, 0, 100, {}, 248, 46.5, 0, 5.4});
    fixture.store().updateDay(dayId, {QStringLiteral("wednesday"), std::nullopt});
    fixture.store().updateMeal(mealId, {QStringLiteral("lunch"), std::nullopt, std::nullopt});
    fixture.store().updateMealItem(itemId, {80, std::nullopt, std::nullopt, 303, 10.5, 54.2, 5.2});
    fixture.store().deleteMealItem(newItem);

    const MealPlanDetail patched = *fixture.store().state().currentPlan;
    EXPECT_EQ(patched, load(planId));
    ASSERT_EQ(patched.meal_plan_days.size(), 2);
    EXPECT_EQ(patched.meal_plan_days.at(0).day_name, "wednesday");
    EXPECT_EQ(patched.meal_plan_days.at(0).meals.at(0).meal_type, "lunch");
    EXPECT_EQ(patched.meal_plan_days.at(0).meals.at(0).meal_items.at(0).quantity, 80);
    EXPECT_EQ(patched.meal_plan_days.at(1).meals.at(0).notes, "light");
    EXPECT_TRUE(patched.meal_plan_days.at(1).meals.at(0).meal_items.isEmpty());
    // The deleted item stays as a row with deleted_at set, not removed.
    EXPECT_EQ(fixture.count("meal_items", "id = ? AND serving_unit = 'g' AND deleted_at IS NOT NULL", {newItem}), 1);
    EXPECT_EQ(fixture.count("meal_plan_days", "pending_sync = 1"), 2);
    EXPECT_EQ(fixture.count("meals", "pending_sync = 1"), 2);
    EXPECT_EQ(fixture.count("meal_items", "pending_sync = 1"), 2);

    // Deleting a meal or a day also tombstones what lies below it, so no live items remain.
    fixture.store().deleteMeal(mealId);
    fixture.store().deleteDay(newDay);
    EXPECT_TRUE(fixture.store().state().currentPlan->meal_plan_days.at(0).meals.isEmpty());
    EXPECT_EQ(fixture.store().state().currentPlan->meal_plan_days.size(), 1);
    EXPECT_EQ(fixture.count("meal_items", "deleted_at IS NULL"), 0);
}

TEST_F(MealPlanStoreTest, WritingARowThatIsNotThereFails)
{
    // Updating an unknown item throws, records an error and creates no row.
    EXPECT_THROW(fixture.store().updateMealItem(QStringLiteral("nope"), {1}), std::exception);
    EXPECT_TRUE(fixture.store().state().error.has_value());
    EXPECT_EQ(fixture.count("meal_items"), 0);
}

TEST_F(MealPlanStoreTest, ResetReturnsToTheInitialState)
{
    load(fixture.plan(QStringLiteral("Week"), kAna));
    // Reset empties the lists and clears the current plan.
    fixture.store().reset();

    EXPECT_TRUE(fixture.store().state().mealPlans.isEmpty());
    EXPECT_FALSE(fixture.store().state().currentPlan.has_value());
}
