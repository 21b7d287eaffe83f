/*
 * Tests of the plan form helpers: loading a stored plan into a PlanForm, validating typed text,
 * editing days and meals, saving through savePlanForm, and keeping drafts. Store-backed tests use
 * the seeded mirror of MealPlanScreenFixture. loadForm reloads a plan as the builder would, and
 * save writes a form either as new or over the plan currently loaded in the store, so a save with
 * existing set needs loadForm first. The validation and editing tests build forms directly,
 * without a store.
 */
#include "MealPlanScreenFixture.h"

#include "store/Database.h"
#include "ui/mealplans/PlanForm.h"
#include "ui/mealplans/PlanSave.h"

using namespace sapor;
using namespace sapor::testing;
using sapor::test::tableFoods;

namespace {

// A fixed timestamp passed to addDay, addMeal, addFood and draftFromForm, so results do not depend
// on the real clock; the draft test reads it back as savedAt.
const qint64 kNow = 1'760'000'000'000;

class PlanFormTest : public MealPlanScreenFixture
{
protected:
    PlanForm loadForm(const QString& planId)
    {
        plans.store().loadMealPlanWithDetails(planId);
        // Dereferences the loaded detail, so the plan must exist in the store.
        return formFromPlan(*plans.store().state().currentPlan, QStringLiteral("en"));
    }

    QString save(const PlanForm& form, bool existing)
    {
        // Passing the loaded detail tells savePlanForm which rows already exist; an empty optional
        // saves the whole form as a new plan.
        return savePlanForm(plans.store(), form,
                            existing ? plans.store().state().currentPlan : std::optional<MealPlanDetail>(),
                            test::kNutritionist);
    }
};

} // namespace

TEST_F(PlanFormTest, ALoadedPlanRecomputesToItsStoredNutrients)
{
    const QString planId = plans.plan(QStringLiteral("Week"), std::nullopt, {2, 3, 3});
    const PlanForm form = loadForm(planId);
    const MealPlanDetail& stored = *plans.store().state().currentPlan;

    for (int d = 0; d < form.days.size(); ++d)
        for (int m = 0; m < form.days[d].meals.size(); ++m)
            for (int i = 0; i < form.days[d].meals[m].items.size(); ++i) {
                const MealItem& item = stored.meal_plan_days[d].meals[m].meal_items[i];
                // itemNutrients recomputes from the form's fields, so this checks the round trip
                // from the stored row to the form and back to the same numbers.
                EXPECT_EQ(itemNutrients(form.days[d].meals[m].items[i]),
                          (Nutrients{item.calories, item.protein, item.carbs, item.fat}));
            }
    EXPECT_EQ(form.days[0].meals[0].items[0].food_name, tableFoods()[0].name);
    EXPECT_EQ(form.days[0].meals[0].items[0].quantity, "40");
}

TEST_F(PlanFormTest, AnItemWhoseFoodWasDeletedShowsUnknownFoodAndKeepsItsNumbers)
{
    const QString planId = plans.plan(QStringLiteral("Week"), std::nullopt, {1, 1, 1});
    // With its food row gone, the item must still keep the nutrients stored in its own row.
    plans.db().execute(QStringLiteral("DELETE FROM foods WHERE id = ?"), {plans.foodId(0)});

    const DraftItem item = loadForm(planId).days[0].meals[0].items[0];
    EXPECT_EQ(item.food_name, "Unknown food");
    EXPECT_EQ(itemNutrients(item).calories, 152);
}

TEST(PlanFormValidation, QuantitiesAndTargetsReadAsTheNutritionistTypedThem)
{
    const struct
    {
        const char* text;
        std::optional<QString> loaded;
        bool valid;
    } quantities[] = {
        {"1,5", {}, true},        {"1.5", {}, true},         {"1.234,5", {}, true}, {"", {}, true},
        {"1.5.5", {}, false},     {"-3", {}, false},         {"abc", {}, false},    {"1e309", {}, false},
        {"6000", {}, false},      {"6000", "6000", true},    {"6001", "6000", false},
    };
    // Comma decimals and dot grouping are accepted ("1,5", "1.234,5"). "1e309" overflows and
    // fails. 6000 fails unless it is the value already loaded, so an over-limit number stays valid
    // only while unchanged; 6001 against a loaded 6000 fails.
    for (const auto& c : quantities)
        EXPECT_EQ(!quantityError(c.text, c.loaded).has_value(), c.valid) << c.text;

    // Water targets must be whole numbers, so 2500.5 fails; 0 is out of range too, while "2 500"
    // is read with a space as grouping.
    EXPECT_EQ(waterTargetError("2500.5"), "Enter a number between 0 and 20000");
    EXPECT_TRUE(waterTargetError("0").has_value());
    EXPECT_FALSE(waterTargetError("2 500").has_value());
    EXPECT_EQ(targetError("10001", 10000), "Enter a number between 0 and 10000");
    // "1.800" reads as 1800, with the dot as grouping, which is within the 10000 limit.
    EXPECT_FALSE(targetError("1.800", 10000).has_value());
    // End dates must be real calendar days written as YYYY-MM-DD; spaces around the date are
    // trimmed.
    EXPECT_TRUE(endDateError("2026-02-30").has_value());
    EXPECT_TRUE(endDateError("2026-2-3").has_value());
    EXPECT_FALSE(endDateError(" 2026-02-28 ").has_value());
}

TEST(PlanFormEditing, NewDaysAndMealsTakeTheFirstNameNotUsed)
{
    PlanForm form;
    // Seven new days use up all seven day names; the two edits below swap two of them, so the set
    // stays full.
    for (int i = 0; i < 7; ++i)
        addDay(form, kNow);
    form.days[0].day_name = QStringLiteral("sunday");
    form.days[6].day_name = QStringLiteral("monday");
    EXPECT_EQ(addDay(form, kNow), 7);
    EXPECT_EQ(form.days[7].day_name, "monday"); // all seven used: position 7 % 7
    form.days.removeLast();
    // Renaming day 6 frees "monday", which the next new day takes.
    form.days[6].day_name = QStringLiteral("custom");
    addDay(form, kNow);
    EXPECT_EQ(form.days[7].day_name, "monday");

    DraftDay day;
    addMeal(day, kNow);
    addMeal(day, kNow);
    day.meals[0].meal_type = QStringLiteral("lunch");
    // Setting meals[0] to "lunch" leaves "breakfast" free, so the third meal takes it. Its order
    // equals its index, and its id stays local until saved.
    addMeal(day, kNow);
    EXPECT_EQ(day.meals[2].meal_type, "breakfast");
    EXPECT_EQ(day.meals[2].order, 2);
    EXPECT_TRUE(isLocalId(day.meals[2].id));
}

TEST(PlanFormEditing, MovingADayKeepsTheSelectionOnTheSameDay)
{
    const struct
    {
        int from, to, selected, expected;
    } cases[] = {{2, 0, 2, 0}, {0, 2, 1, 0}, {2, 0, 0, 1}, {0, 1, 3, 3}, {1, 1, 1, 1}, {0, 9, 0, 0}};
    for (const auto& c : cases) {
        PlanForm form;
        for (int i = 0; i < 4; ++i)
            addDay(form, kNow);
        const QString moved = form.days[c.from].day_name;
        EXPECT_EQ(moveDay(form, c.from, c.to, c.selected), c.expected) << c.from << "->" << c.to;
        for (int i = 0; i < form.days.size(); ++i)
            EXPECT_EQ(form.days[i].order, i);
        // The moved day's name is checked only for real moves within the four days.
        if (c.to < 4 && c.from != c.to) {
            EXPECT_EQ(form.days[c.to].day_name, moved);
        }
    }
}

TEST_F(PlanFormTest, ANewPlanIsSavedWithItsWholeTree)
{
    const QString ana = patient(QStringLiteral("Ana López"));
    PlanForm form;
    form.name = QStringLiteral("  Week 1 ");
    form.patient = ana;
    form.active = true;
    // On save, "1 800" becomes 1800 and the name is trimmed.
    form.targetCalories = QStringLiteral("1 800");
    form.waterTargetMl = QStringLiteral("2500");
    addDay(form, kNow);
    addMeal(form.days[0], kNow);
    addFood(form.days[0].meals[0], tableFood(4), "en", kNow);
    form.days[0].meals[0].items[0].quantity = QStringLiteral("150");

    const QString planId = save(form, false);

    plans.store().loadMealPlanWithDetails(planId);
    const MealPlanDetail& plan = *plans.store().state().currentPlan;
    EXPECT_EQ(plan.name, "Week 1");
    EXPECT_TRUE(plan.is_active);
    EXPECT_EQ(plan.target_calories, 1800);
    EXPECT_EQ(plan.water_target_ml, 2500);
    const MealItem& chicken = plan.meal_plan_days[0].meals[0].meal_items[0];
    EXPECT_EQ(chicken.quantity, 150);
    // 150 g at 165 kcal per 100 g is 247.5, stored as 248; protein scales by the same 150/100 to
    // 46.5.
    EXPECT_EQ(chicken.calories, 248); // 165 kcal per 100 g
    EXPECT_EQ(chicken.protein, 46.5);
}

TEST_F(PlanFormTest, SavingAMealWhoseTypeChangedWritesThatMealAlone)
{
    const QString planId = plans.plan(QStringLiteral("Week"), std::nullopt, {2, 2, 2});
    PlanForm form = loadForm(planId);
    // Clears the pending flags, so only rows written by the save below show as pending.
    plans.markAllSynced();

    form.days[1].meals[0].meal_type = QStringLiteral("dinner");
    save(form, true);

    // Only the changed meal is written; its items stay synced.
    EXPECT_EQ(plans.count("meals", "pending_sync = 1"), 1);
    EXPECT_EQ(plans.count("meals", "pending_sync = 1 AND meal_type = 'dinner'"), 1);
    EXPECT_EQ(plans.count("meal_items", "pending_sync = 1"), 0);
}

TEST_F(PlanFormTest, EditsDeletionsAndAdditionsReachTheStore)
{
    const QString planId = plans.plan(QStringLiteral("Week"), std::nullopt, {2, 2, 2});
    PlanForm form = loadForm(planId);
    form.days[0].meals[0].items[0].quantity = QStringLiteral("1,5");
    deleteItem(form.days[0].meals[1], 0);
    // Afterwards one day is left, and four live items remain, two in each of its meals.
    deleteDay(form, 1, 0);
    addFood(form.days[0].meals[1], tableFood(6), "en", kNow);

    save(form, true);

    const PlanForm saved = loadForm(planId);
    ASSERT_EQ(saved.days.size(), 1);
    // The "1,5" typed above is stored as 1.5 and shown back with a dot.
    EXPECT_EQ(saved.days[0].meals[0].items[0].quantity, "1.5");
    ASSERT_EQ(saved.days[0].meals[1].items.size(), 2);
    EXPECT_EQ(saved.days[0].meals[1].items[1].food_name, tableFoods()[6].name);
    EXPECT_EQ(plans.count("meal_items", "deleted_at IS NULL"), 4);
}

TEST_F(PlanFormTest, ARetryAfterAFailedSaveDoesNotDuplicateRows)
{
    const QString planId = plans.plan(QStringLiteral("Week"), std::nullopt, {1, 1, 1});
    PlanForm form = loadForm(planId);
    addDay(form, kNow);
    addMeal(form.days[1], kNow);
    addFood(form.days[1].meals[0], tableFood(1), "en", kNow);
    addFood(form.days[1].meals[0], tableFood(2), "en", kNow);
    // The trigger aborts any insert once meal_items holds two rows. The seeded item and the first
    // new one fit, and the second new one fails, so the first save throws part-way through.
    plans.db().execute(QStringLiteral("CREATE TEMP TRIGGER second_item BEFORE INSERT ON meal_items WHEN "
                                      "(SELECT count(*) FROM meal_items) >= 2 BEGIN SELECT RAISE(ABORT, 'full'); END"));
    EXPECT_THROW(save(form, true), std::exception);
    plans.db().execute(QStringLiteral("DROP TRIGGER second_item"));

    // The retry must not add the day, the meal or the first item a second time: afterwards there
    // are two live days and three live items.
    save(form, true);

    const PlanForm saved = loadForm(planId);
    ASSERT_EQ(saved.days.size(), 2);
    EXPECT_EQ(saved.days[1].meals.size(), 1);
    EXPECT_EQ(saved.days[1].meals[0].items.size(), 2);
    EXPECT_EQ(plans.count("meal_plan_days", "deleted_at IS NULL"), 2);
    EXPECT_EQ(plans.count("meal_items", "deleted_at IS NULL"), 3);
}

TEST(PlanFormDraft, ADraftKeepsTheFormButNotTheEndDate)
{
    PlanForm form;
    form.name = QStringLiteral("Keto");
    // "12O" ends in a letter O; the draft keeps the text exactly as typed.
    form.targetProtein = QStringLiteral("12O");
    form.endDate = QStringLiteral("2026-01-31");
    addDay(form, kNow);
    const PlanDraft draft = draftFromForm(form, kNow);
    EXPECT_EQ(draft.savedAt, kNow);
    EXPECT_FALSE(draft.endDate.has_value());

    PlanForm other;
    other.endDate = QStringLiteral("2026-05-01");
    // The end date comes from the form passed in, not from the draft.
    const PlanForm restored = formFromDraft(draft, other);
    EXPECT_EQ(restored.days, form.days);
    EXPECT_EQ(restored.targetProtein, "12O");
    EXPECT_EQ(restored.endDate, "2026-05-01");
}
