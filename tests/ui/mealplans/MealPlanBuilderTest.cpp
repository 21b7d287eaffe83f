/*
 * Widget tests for the meal plan builder screen, driven through Qt Test clicks and key presses on
 * top of a shared fixture that provides patients, plans, a router, a guard and toasts. Each test
 * calls open(), which rebuilds a MealPlanBuilderScreen from the fixture's services, the food
 * store, the in-memory draft store, the guard and the temporary downloads folder. The test then
 * finds widgets by object name, accessible name or visible text. Results are read back through the
 * screen's form(), row counts in the plan database, the router's current path, the draft store,
 * the guard and the toast texts. The Screenshot test puts the same screen inside a styled page to
 * save one image per language and theme.
 */
#include "MealPlanScreenFixture.h"

#include "support/FakeTransport.h"
#include "backend/BackendClient.h"
#include "core/KeyValueStore.h"
#include "domain/foods/FoodStore.h"
#include "i18n/Translator.h"
#include "support/PdfText.h"
#include "support/TempDir.h"
#include "ui/mealplans/DayListRow.h"
#include "ui/mealplans/FoodPickerDialog.h"
#include "ui/mealplans/MealPlanBuilderScreen.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/TextField.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QScrollArea>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace sapor;
using namespace sapor::testing;
using sapor::test::tableFoods;

namespace {

// Adds to the shared fixture a fake transport behind the backend client, a food store built on
// plans.local() and that backend, an in-memory draft store and a temporary downloads folder, all
// of which open() passes to the builder.
class MealPlanBuilderTest : public MealPlanScreenFixture
{
protected:
    MealPlanBuilderScreen& open(std::optional<QString> planId, std::optional<QString> patient = std::nullopt)
    {
        // The old screen is destroyed first because make_unique runs before the assignment;
        // without the reset, the old and new screens would both exist while the new one is built.
        builder.reset();
        builder = std::make_unique<MealPlanBuilderScreen>(
            BuilderServices{services(), foods, drafts, guard, [this] { return downloads.path(); }}, planId, patient);
        // This width is the bound that the long-name test compares the content width against.
        builder->resize(1280, 1400);
        builder->show();
        settle();
        return *builder;
    }

    // Quantity fields are named "quantity:" plus the item id; findChild gives null when no such
    // field exists, for example while its meal is collapsed.
    QLineEdit* quantityField(const QString& itemId) const
    {
        return builder->findChild<QLineEdit*>(QStringLiteral("quantity:") + itemId);
    }

    // Clicks the first button of the builder the test accepts.
    void click(const std::function<bool(const QPushButton*)>& which)
    {
        // Only visible buttons count, and they are tried in findChildren order, so the predicate
        // must be strict enough to pick the intended one.
        for (QPushButton* button : builder->findChildren<QPushButton*>()) {
            if (button->isVisible() && which(button)) {
                QTest::mouseClick(button, Qt::LeftButton);
                settle();
                return;
            }
        }
        // ADD_FAILURE marks the test as failed but lets it run on, so later checks still report.
        ADD_FAILURE() << "no such button";
    }

    QStringList breadcrumbLinks() const
    {
        QStringList links;
        for (const QPushButton* link : builder->findChildren<QPushButton*>()) {
            // Breadcrumb links are the visible buttons whose "variant" property is "link"; they
            // are returned in findChildren order.
            if (link->property("variant") == "link" && link->isVisible())
                links.append(link->text());
        }
        return links;
    }

    // Whether some label shows exactly this text.
    bool showsLabel(const QString& text) const
    {
        for (const QLabel* label : builder->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == text)
                return true;
        }
        return false;
    }

    // A plan of a patient with targets: `days` days of six meals of three table foods each.
    QString weekPlan(int days)
    {
        const QString ana = patient(QStringLiteral("Lucía Fernández"));
        // The targets are 1800 kcal, 120 g protein, 200 g carbohydrate, 60 g fat and 2500 of
        // water; the export test expects the first four in the PDF, and the validation test
        // expects the water value in its field.
        NewMealPlan values{test::kNutritionist, ana, QStringLiteral("Week 1 — Mediterranean"),
                           QStringLiteral("Balanced week, more fish and legumes"), 1800, 120, 200, 60, 2500};
        // The shape is {days, meals per day, items per meal}, so weekPlan(2) gives 2 × 6 × 3 = 36
        // items.
        return plans.plan(values, {days, 6, 3});
    }

    test::FakeTransport transport;
    BackendClient backend{BackendSettings{QUrl("http://backend.test"), "anon-key"}, transport};
    // The language callable always answers "en", so food names load in English whatever the
    // translator is set to.
    FoodStore foods{plans.local(), backend, [] { return QStringLiteral("en"); }};
    MemoryKeyValueStore drafts;
    test::TempDir downloads;
    std::unique_ptr<MealPlanBuilderScreen> builder;
};

} // namespace

TEST_F(MealPlanBuilderTest, ANewPlanIsBuiltAndSavedWithItsTotalsFollowingTheTyping)
{
    // A new plan with no patient, so the first TextField holds the plan name.
    open(std::nullopt);
    auto* name = builder->findChildren<TextField*>().at(0);
    QTest::keyClicks(name->input(), "Cutting week");
    // Add Day, Add Meal, then chicken and rice.
    click([](const QPushButton* button) { return button->accessibleName() == "Add Day"; });
    click([](const QPushButton* button) { return button->text() == "Add Meal"; });
    // Adds table food 4 to meal 0 of the selected day and creates a draft item with its own id,
    // which names its quantity field.
    builder->addFoodToMeal(0, tableFood(4));
    const DraftItem chicken = builder->form().days[0].meals[0].items[0];
    QLineEdit* quantity = quantityField(chicken.id);
    ASSERT_NE(quantity, nullptr);
    quantity->selectAll();
    // The form keeps the quantity exactly as typed, comma included; it is not turned into a number
    // while typing.
    QTest::keyClicks(quantity, "1,5");
    EXPECT_EQ(builder->form().days[0].meals[0].items[0].quantity, "1,5");
    quantity->selectAll();
    QTest::keyClicks(quantity, "150");
    // The totals are recalculated from the text in the field before anything is saved.
    EXPECT_TRUE(showsLabel("248 kcal")); // the day's total, as typed
    EXPECT_TRUE(showsLabel("46.5 g"));
    EXPECT_TRUE(builder->isUnsaved());
    EXPECT_TRUE(guard.isDirty());

    // Ctrl+S pressed inside the quantity field saves the whole plan.
    QTest::keyClick(quantity, Qt::Key_S, Qt::ControlModifier);
    settle();

    // A new plan is stored locally with pending_sync = 1, waiting to go to the backend.
    EXPECT_EQ(plans.count("meal_plans", "name = 'Cutting week' AND pending_sync = 1"), 1);
    EXPECT_EQ(plans.count("meal_items", "quantity = 150 AND calories = 248"), 1);
    // After a save the router moves to the new plan's own path, and both the dirty flag and the
    // stored draft are cleared.
    EXPECT_TRUE(router.current().path.startsWith("/meal-plans/"));
    EXPECT_FALSE(guard.isDirty());
    EXPECT_TRUE(drafts.keys().isEmpty());
}

TEST_F(MealPlanBuilderTest, ANewPlanForAPatientPreselectsOnlyAnActivePatient)
{
    const QString lucia = patient(QStringLiteral("Lucía Fernández"));
    const QString pending = patient(QStringLiteral("Marco Bianchi"), QStringLiteral("pending"));
    const struct
    {
        QString asked;
        QString expected;
    } cases[] = {{lucia, lucia}, {pending, QString()}, {QStringLiteral("no-such-patient"), QString()}};
    for (const auto& c : cases) {
        open(std::nullopt, c.asked);
        EXPECT_EQ(builder->form().patient, c.expected) << c.asked.toStdString();
        for (const QComboBox* select : builder->findChildren<QComboBox*>()) {
            if (select->accessibleName() == "Select Patient") {
                EXPECT_EQ(select->currentData().toString(), c.expected);
            }
        }
        // A preselected patient alone does not count as an unsaved change.
        EXPECT_FALSE(builder->isUnsaved());
    }
}

TEST_F(MealPlanBuilderTest, InvalidTargetsAndEmptyQuantitiesAreRefusedWithTheirMessages)
{
    const QString planId = weekPlan(2);
    open(planId);
    // TextField 5 is the water target, as the check on its loaded value shows.
    auto* water = builder->findChildren<TextField*>().at(5);
    ASSERT_EQ(water->input()->text(), "2500");
    water->input()->selectAll();
    // selectAll means the typed text replaces the old value; a value with decimals is refused by
    // save() with a toast.
    QTest::keyClicks(water->input(), "2500.5");
    EXPECT_FALSE(builder->save());
    EXPECT_EQ(toastTexts().last(), "Some targets don't read as numbers — check the fields in red");
    water->input()->selectAll();
    // The water value is put back so that afterwards only the empty quantity can stop the save.
    QTest::keyClicks(water->input(), "2500");

    // Empty the first item of Tuesday's lunch while Monday is selected.
    const DraftItem item = builder->form().days[1].meals[2].items[0];
    // days[1] is Tuesday and meals[2] is Lunch; the day is selected and the meal expanded so that
    // the item's quantity field exists.
    ASSERT_EQ(builder->selectedDay(), 0);
    click([](const QPushButton* button) { return button->text().startsWith("Tuesday"); });
    click([](const QPushButton* toggle) { return toggle->accessibleName() == "Lunch"; });
    settle();
    QLineEdit* quantity = quantityField(item.id);
    ASSERT_NE(quantity, nullptr);
    quantity->selectAll();
    QTest::keyClick(quantity, Qt::Key_Delete);
    // Going back to Monday checks that a failed save jumps to the day where the error is.
    click([](const QPushButton* button) { return button->text().startsWith("Monday"); });

    EXPECT_FALSE(builder->save());
    EXPECT_EQ(toastTexts().last(), "Enter an amount for " + item.food_name + " — Lunch, Tuesday");
    // save() selects Tuesday, index 1, so the empty field can be seen, and the edits stay unsaved.
    EXPECT_EQ(builder->selectedDay(), 1);
    EXPECT_TRUE(builder->isUnsaved());
}

TEST_F(MealPlanBuilderTest, DaysMoveByDragAndDropOrByTheButtonsWithTheSelectionFollowing)
{
    open(weekPlan(3));
    click([](const QPushButton* button) { return button->text().startsWith("Wednesday"); });
    ASSERT_EQ(builder->selectedDay(), 2);

    // Wednesday's row dropped on Monday's.
    const QList<DayListRow*> rows = builder->findChildren<DayListRow*>();
    ASSERT_EQ(rows.size(), 3);
    QMimeData mime;
    // The drag payload is the source day's index as text under DayListRow's own MIME type: "2" is
    // Wednesday.
    mime.setData(DayListRow::MIME_TYPE, "2");
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Handed over as the drag manager does at the end of a drag (QApplication only lets a drop
    // through while a drag runs).
    static_cast<QObject*>(rows[0])->event(&drop);
    settle();
    QStringList order;
    for (const DraftDay& day : builder->form().days)
        order.append(day.day_name);
    // Dropping index 2 on row 0 moves Wednesday to the front and shifts the other days down, and
    // the selection follows Wednesday to index 0.
    EXPECT_EQ(order, (QStringList{"wednesday", "monday", "tuesday"}));
    EXPECT_EQ(builder->selectedDay(), 0);
    EXPECT_TRUE(showsLabel("Wednesday moved to position 1 of 3"));
    EXPECT_TRUE(builder->isUnsaved());

    // Foreign data dropped on a row changes nothing.
    QMimeData text;
    // The same "2" sent as plain text instead of the row MIME type must leave the order as it was.
    text.setText(QStringLiteral("2"));
    QDropEvent foreign(QPointF(10, 10), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(builder->findChildren<DayListRow*>().at(1))->event(&foreign);
    EXPECT_EQ(builder->form().days[0].day_name, "wednesday");

    // By button, the focus stays on the same button of the moved day.
    builder->activateWindow();
    // The window must be active, or focus changes, and the buttons shown on focus, do not happen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(builder.get()));
    // The row's buttons show once the focus is in the row.
    DayListRow* monday = builder->findChildren<DayListRow*>().at(1);
    // After the drop, row 1 is Monday; its move buttons are found by object name.
    auto* down = monday->findChild<QPushButton*>(QStringLiteral("mealPlan.moveDayDown"));
    EXPECT_FALSE(down->isVisible());
    // The row's first button is the day button; focusing it brings up the move buttons.
    monday->findChild<QPushButton*>()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(down->isVisible());
    EXPECT_EQ(down->accessibleName(), "Move Monday down");
    down->setFocus(Qt::TabFocusReason);
    QTest::keyClick(down, Qt::Key_Space);
    settle();
    // Monday goes from index 1 to the last index, 2, while the selection stays on Wednesday at
    // index 0.
    EXPECT_EQ(builder->form().days[2].day_name, "monday");
    EXPECT_EQ(builder->selectedDay(), 0);
    EXPECT_TRUE(showsLabel("Monday moved to position 3 of 3"));
    const QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // Monday's row; its down button is disabled at the end, so the day itself has the focus.
    EXPECT_EQ(focused, builder->findChildren<DayListRow*>().at(2)->findChild<QPushButton*>());
    // Moving it back up keeps the focus on the up button of its new row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "mealPlan.moveDayUp");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(builder->form().days[1].day_name, "monday");
    EXPECT_EQ(QApplication::focusWidget(),
              builder->findChildren<DayListRow*>().at(1)->findChild<QPushButton*>(QStringLiteral("mealPlan.moveDayUp")));
}

TEST_F(MealPlanBuilderTest, TheBreadcrumbLeadsToThePatientAndTheEndDateIsPicked)
{
    const QString planId = weekPlan(1);
    open(planId);
    // A plan that has a patient shows Patients then the patient's name; a new plan shows only Meal
    // Plans.
    EXPECT_EQ(breadcrumbLinks(), (QStringList{"Patients", "Lucía Fernández"}));
    EXPECT_TRUE(showsLabel("Week 1 — Mediterranean"));
    click([](const QPushButton* link) { return link->text() == "Lucía Fernández"; });
    EXPECT_TRUE(router.current().path.startsWith("/patients/"));

    // TextField 6 is the end date; its picker is a line-edit action found by its tooltip.
    auto* endDate = builder->findChildren<TextField*>().at(6);
    QAction* pick = nullptr;
    for (QAction* action : endDate->input()->actions())
        if (action->toolTip() == "Choose the end date")
            pick = action;
    ASSERT_NE(pick, nullptr);
    pick->trigger();
    auto* calendar = builder->findChild<QCalendarWidget*>(QStringLiteral("endDatePicker"));
    ASSERT_NE(calendar, nullptr);
    // Emitting activated on the named calendar stands for choosing a day; the field and the form
    // then hold it as yyyy-MM-dd.
    Q_EMIT calendar->activated(QDate(2026, 3, 31));
    settle();
    EXPECT_EQ(endDate->text(), "2026-03-31");
    EXPECT_EQ(builder->form().endDate, "2026-03-31");
    EXPECT_TRUE(builder->isUnsaved());


    open(std::nullopt);
    EXPECT_EQ(breadcrumbLinks(), (QStringList{"Meal Plans"}));
}

TEST_F(MealPlanBuilderTest, ADraftIsWrittenAfterAPauseAndOfferedWhenTheBuilderOpensAgain)
{
    const QString planId = weekPlan(1);
    open(planId);
    auto* name = builder->findChildren<TextField*>().at(0);
    QTest::keyClicks(name->input(), " (v2)");
    // The draft is not written on the keystroke itself but only after a pause shorter than the 700
    // ms wait.
    EXPECT_TRUE(drafts.keys().isEmpty());
    QTest::qWait(700);
    ASSERT_EQ(drafts.keys().size(), 1);
    // The guard reports that a draft exists for the unsaved edit.
    EXPECT_TRUE(guard.leaveContext().draftSaved);

    builder.reset();
    // With the screen destroyed, the guard is no longer dirty, but the draft is still stored.
    EXPECT_FALSE(guard.isDirty());
    open(planId);
    // On reopening, the stored plan is shown and the draft is only offered; the name changes only
    // after Restore draft.
    EXPECT_EQ(builder->form().name, "Week 1 — Mediterranean");
    click([](const QPushButton* button) { return button->text() == "Restore draft"; });
    EXPECT_EQ(builder->form().name, "Week 1 — Mediterranean (v2)");
    EXPECT_EQ(builder->findChildren<TextField*>().at(0)->text(), "Week 1 — Mediterranean (v2)");
    EXPECT_TRUE(builder->isUnsaved());
    EXPECT_EQ(toastTexts().last(), "Draft restored");
}

TEST_F(MealPlanBuilderTest, ACorruptStoredDraftIsIgnoredAndNothingIsLost)
{
    const QString planId = weekPlan(1);
    // The draft is stored under planDraftKey(nutritionist, plan) with a number as the name and an
    // object as the days, so it cannot be read as a draft.
    drafts.setValue(planDraftKey(test::kNutritionist, planId), QStringLiteral("{\"planName\": 3, \"days\": {}}"));
    open(planId);

    // The stored plan loads unchanged, with its one day and its name, and no unsaved state.
    EXPECT_EQ(builder->form().days.size(), 1);
    EXPECT_FALSE(builder->isUnsaved());
    EXPECT_EQ(builder->form().name, "Week 1 — Mediterranean");
}

TEST_F(MealPlanBuilderTest, TenThousandCharacterNamesAreKeptWholeWithoutStretchingTheScreen)
{
    // 715 × 14 characters = 10010, cut to exactly 10 000; the stew name is 834 × 12 = 10008, also
    // cut to 10 000.
    const QString longName = QStringLiteral("Mediterranean ").repeated(715).left(10'000);
    CustomFood stew;
    stew.name = QStringLiteral("Lentil stew ").repeated(834).left(10'000);
    stew.calories = 116;
    const QString stewId = foods.addFood(stew, test::kNutritionist);
    // Reloading makes the new custom food appear in the store state, where the test finds it by
    // id.
    foods.loadFoods();
    const auto food = std::find_if(foods.state().foods.begin(), foods.state().foods.end(),
                                   [&](const Food& f) { return f.id == stewId; });
    ASSERT_NE(food, foods.state().foods.end());

    open(std::nullopt, patient(QStringLiteral("Lucía Fernández")));
    // The minimum width hint of the scroll area's content; staying below the screen's 1280 shows
    // that the long names do not force the content wider.
    const auto contentWidth = [this] { return builder->findChild<QScrollArea*>()->widget()->minimumSizeHint().width(); };
    builder->findChildren<TextField*>().at(0)->input()->insert(longName);
    click([](const QPushButton* button) { return button->accessibleName() == "Add Day"; });
    click([](const QPushButton* button) { return button->text() == "Add Meal"; });
    builder->addFoodToMeal(0, *food);
    settle();
    EXPECT_EQ(builder->form().name.size(), 10'000);
    EXPECT_LT(contentWidth(), 1280); // the names are cut on screen

    ASSERT_TRUE(builder->save());
    // The saved plan's id is read from the router's planId parameter after the navigation that
    // follows a save.
    const QString planId = router.current().params.value(QStringLiteral("planId"));
    EXPECT_EQ(plans.count("meal_plans", "id = ? AND length(name) = 10000", {planId}), 1);
    open(planId);
    EXPECT_EQ(builder->form().name, longName);
    EXPECT_EQ(builder->form().days[0].meals[0].items[0].food_name, stew.name);
    EXPECT_LT(contentWidth(), 1280);

    builder->exportPdf();
    const QStringList files = QDir(downloads.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The export file name is built from the plan name, yet stays under 255 characters, a common
    // limit for one file name.
    EXPECT_LT(files.first().size(), 255); // the file name stays a file name
    QFile file(downloads.path(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // simplified() merges runs of whitespace, so words split across PDF lines still match with
    // single spaces.
    const QString text = test::pdfText(file.readAll()).simplified();
    EXPECT_TRUE(text.startsWith("Mediterranean Mediterranean"));
    EXPECT_TRUE(text.contains("Lentil stew Lentil stew"));
}

TEST_F(MealPlanBuilderTest, AMissingPlanShowsNotFound)
{
    open(QStringLiteral("no-such-plan"));
    // An unknown plan id shows the EmptyState, whose action goes back to the plan list.
    auto* empty = builder->findChild<EmptyState*>();
    ASSERT_TRUE(empty && empty->isVisible());
    QTest::mouseClick(empty->action(), Qt::LeftButton);
    EXPECT_EQ(router.current().path, "/meal-plans");
}

TEST_F(MealPlanBuilderTest, TheExportedPdfHoldsEveryDayMealFoodAndTheTargets)
{
    const QString planId = weekPlan(2);
    open(planId);
    builder->exportPdf();

    const QStringList files = QDir(downloads.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The file name begins with the plan name in lower case, with the dash and spaces collapsed
    // into single hyphens.
    EXPECT_TRUE(files.first().startsWith("week-1-mediterranean-"));
    QFile file(downloads.path(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = test::pdfText(file.readAll()).simplified();
    for (const char* expected : {"Week 1 — Mediterranean", "Lucía Fernández", "Monday", "Tuesday", "Breakfast",
                                 "Evening snack", "Targets: 1800 kcal | 120g P | 200g C | 60g F"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    for (const DraftDay& day : builder->form().days)
        for (const DraftMeal& meal : day.meals)
            for (const DraftItem& item : meal.items)
                EXPECT_TRUE(text.contains(item.food_name.left(20))) << item.food_name.toStdString();
    EXPECT_EQ(toastTexts().last(), "Plan downloaded");
}

// The builder with a full day whose totals are near two targets and over the other two, the
// food search with results, and the first page of the plan's PDF, in each language and theme.
TEST_F(MealPlanBuilderTest, Screenshot)
{
    const QString ana = patient(QStringLiteral("Lucía Fernández"));
    // Seven days of six meals of three foods, with targets larger than weekPlan's.
    const QString planId = plans.plan(NewMealPlan{test::kNutritionist, ana, QStringLiteral("Week 1 — Mediterranean"),
                                                  QStringLiteral("Balanced week, more fish and legumes"), 2450, 150,
                                                  300, 70, 2500},
                                      {7, 6, 3});
    transport.setOffline(true); // the search shows the foods of the mirror
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        appearance().apply(dark);
        for (const char* language : {"en", "es", "it"}) {
            const QString suffix = QStringLiteral("%1-%2").arg(language, dark ? "dark" : "light");
            // The language is set before open(), so the screen is built with that language's
            // texts.
            appTranslator().setLanguage(QLatin1String(language));
            open(planId);
            // Clicks the first collapsed "▸" toggle, so one day's meals are open in the
            // screenshot.
            click([](const QPushButton* toggle) { return toggle->text() == QStringLiteral("▸"); });
            QWidget page;
            page.setObjectName(QStringLiteral("pageBackground"));
            page.setAttribute(Qt::WA_StyledBackground);
            auto* layout = new QVBoxLayout(&page);
            layout->setContentsMargins(0, 0, 0, 0);
            // The page becomes the builder's parent and gives it the styled page background while
            // grabbing.
            layout->addWidget(builder.get());
            page.resize(1280, 1400);
            page.show();
            settle();
            EXPECT_TRUE(page.grab().save(folder + QStringLiteral("/builder-%1.png").arg(suffix)));

            click([](const QPushButton* button) { return button->text() == translate(QStringLiteral("mealPlan.addItem")); });
            auto* picker = builder->findChild<FoodPickerDialog*>();
            ASSERT_NE(picker, nullptr);
            QTest::keyClicks(picker->searchField(), "ra");
            // The wait gives the food search time to run on the typed text before the results are
            // counted.
            QTest::qWait(400);
            settle();
            EXPECT_GT(picker->results()->count(), 2);
            EXPECT_TRUE(picker->grab().save(folder + QStringLiteral("/food-search-%1.png").arg(suffix)));
            picker->close();
            settle();

            // The PDF is exported and drawn for each language, but only once, in the light pass.
            if (!dark) {
                builder->exportPdf();
                const QStringList files = QDir(downloads.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
                ASSERT_EQ(files.size(), 1);
                QProcess pdftoppm;
                pdftoppm.start(QStringLiteral("pdftoppm"),
                               {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("90"), QStringLiteral("-f"),
                                QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                                downloads.path(files.first()), folder + QStringLiteral("/plan-pdf-page1-%1").arg(language)});
                EXPECT_TRUE(pdftoppm.waitForFinished(60'000) && pdftoppm.exitCode() == 0);
                // The PDF is removed so the next export is the only .pdf in the folder, as the
                // file count check requires.
                QFile::remove(downloads.path(files.first()));
            }
            layout->removeWidget(builder.get());
            // The builder is detached before the stack page is destroyed; otherwise the page would
            // delete a widget that the unique_ptr also owns.
            builder->setParent(nullptr);
        }
    }
    // The language and theme go back to English and light so later tests start from the defaults.
    appTranslator().setLanguage(QStringLiteral("en"));
    appearance().apply(false);
}
