// Prints what the builder costs on a week's plan (7 days of 6 meals of 10 foods of the USDA
// table) in a real SQLite file: opening it (tree read and form), the selected day's totals after
// one typed quantity, and saving that edit; beside a baseline of the same run, a bare read of
// the plan's item rows.

#include "domain/mealplans/TableFoods.h"

#include "core/Uuid.h"
#include "domain/mealplans/MealPlanStore.h"
#include "store/Database.h"
#include "store/LocalDatabase.h"
#include "ui/mealplans/PlanForm.h"
#include "ui/mealplans/PlanSave.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace sapor;

namespace {

// One measurement's result: the median round and the 99th-percentile round, both in milliseconds.
struct Figures
{
    double p50 = 0;
    double p99 = 0;
};

// Runs work once per round and times each call on its own, then sorts the times and picks them by
// index. The median is element size/2. The p99 index is size*99/100, clamped to the last element:
// for 50 rounds it is min(49, 49) = 49, the slowest round, and for 1000 rounds it is 990. Rounds
// must be at least 1, since the vector is indexed unconditionally.
Figures measure(int rounds, const std::function<void(int round)>& work)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work(round);
        // nsecsElapsed divided by 1e6 gives milliseconds as a double.
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)]};
}

// Builds the benchmark plan through the store and returns its id. Each table food is first
// inserted as a public food with a 100 g serving. Then 7 days of 6 meals of 10 items are added,
// 420 items in all.
QString weekPlan(MealPlanStore& store, Database& db)
{
    QStringList foodIds;
    for (const test::TableFood& food : test::tableFoods()) {
        const QString id = newUuid();
        // The per-100 g values are stored as they are because the serving size is fixed at 100.
        db.execute(QStringLiteral("INSERT INTO foods (id, name, serving_size, serving_unit, calories, protein, carbs, "
                                  "fat, is_public) VALUES (?, ?, 100, 'g', ?, ?, ?, ?, 1)"),
                   {id, food.name, food.per100g.calories, food.per100g.protein, food.per100g.carbs, food.per100g.fat});
        foodIds.append(id);
    }
    const QString planId = store.createMealPlan({QStringLiteral("pro-1"), QStringLiteral("client-1"),
                                                 QStringLiteral("Week"), std::nullopt, 1800, 120, 200, 60});
    // next counts items across the whole plan and wraps round the food table with modulo, so foods
    // repeat when the table has fewer than 420 entries.
    int next = 0;
    for (int d = 0; d < 7; ++d) {
        const QString dayId = store.addDay(planId, DAY_NAMES[d], d);
        for (int m = 0; m < 6; ++m) {
            const QString mealId = store.addMeal({dayId, MEAL_TYPES[m], std::nullopt, m});
            for (int i = 0; i < 10; ++i, ++next) {
                const test::TableFood& food = test::tableFoods().at(next % test::tableFoods().size());
                // The nutrients stored on each item come from the food's per-100 g values and its
                // portion weight.
                const Nutrients n = computeItemNutrients(food.per100g, food.portionGrams, 100);
                store.addMealItem({mealId, foodIds.at(next % foodIds.size()), food.portionGrams, i, 100,
                                   QStringLiteral("g"), n.calories, n.protein, n.carbs, n.fat});
            }
        }
    }
    return planId;
}

// The ratio divides this row's median by the baseline median, so the baseline row itself always
// shows 1.0x.
void print(const char* what, const Figures& figures, const Figures& baseline)
{
    std::printf("%-34s p50 %8.3f ms  p99 %8.3f ms  (%.1fx the bare read)\n", what, figures.p50, figures.p99,
                figures.p50 / baseline.p50);
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform lets QApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The database file lives in a temporary directory, which is removed when dir is destroyed at
    // the end of main.
    QTemporaryDir dir;
    LocalDatabase local(dir.filePath(QStringLiteral("mealwright.db")));
    if (!local.initializeDatabase())
        return 1;
    MealPlanStore store(local);
    const QString planId = weekPlan(store, local.database());

    // Baseline for every row printed below: the single join that fetches all item rows of the
    // plan, run 50 times.
    const Figures bare = measure(50, [&](int) {
        local.database().query(QStringLiteral("SELECT i.* FROM meal_items i JOIN meals m ON i.meal_id = m.id JOIN "
                                              "meal_plan_days d ON m.meal_plan_day_id = d.id WHERE d.meal_plan_id = ?"),
                               {planId});
    });
    PlanForm form;
    // Each round reloads the whole plan tree and rebuilds the form. The form from the last round
    // is kept for the timings that follow.
    const Figures open = measure(50, [&](int) {
        store.loadMealPlanWithDetails(planId);
        form = formFromPlan(*store.state().currentPlan, QStringLiteral("en"));
    });
    // sink accumulates every computed total so the result is used, and it is printed as the
    // checksum.
    double sink = 0;
    const Figures totals = measure(1000, [&](int round) {
        // round % 50 gives quantities 100 to 149, so each round changes the text of the same item
        // before the day's totals are recomputed.
        form.days[3].meals[2].items[4].quantity = QString::number(100 + round % 50);
        sink += dayTotals(form.days[3]).calories;
    });
    // Each save round edits a different day (round % 7). It reloads afterwards so currentPlan
    // reflects the saved plan before the next round passes it in.
    const Figures save = measure(20, [&](int round) {
        form.days[round % 7].meals[1].items[2].quantity = QString::number(120 + round);
        savePlanForm(store, form, store.state().currentPlan, QStringLiteral("pro-1"));
        store.loadMealPlanWithDetails(planId);
    });

    std::printf("Week plan: 7 days x 6 meals x 10 items = 420 items (checksum %.0f)\n", sink);
    print("bare read of the item rows", bare, bare);
    print("open (tree read + form)", open, bare);
    print("day totals after one keystroke", totals, bare);
    print("save one edit (+ reload)", save, bare);
    return 0;
}
