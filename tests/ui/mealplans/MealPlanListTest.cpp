/*
 * Widget tests for the meal plan list screen: its filters, sorting by the header, opening a plan
 * from a row, and the per-plan actions menu for duplicate, save as template, assign and delete.
 * open() builds a MealPlanListScreen from the fixture's services. Helpers read one column of the
 * table's model, set a filter value and signal it as a change, run one actions-menu entry by its
 * translated text, and find the visible modal dialog among the top-level widgets. Each test first
 * adds patients and plans through the fixture, then checks the shown cells, router paths, database
 * row counts and toast texts.
 */
#include "MealPlanScreenFixture.h"

#include "i18n/Translator.h"
#include "store/Database.h"
#include "ui/mealplans/AssignPlanDialog.h"
#include "ui/mealplans/MealPlanListScreen.h"
#include "ui/mealplans/MealPlanTableModel.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/ModalDialog.h"
#include "ui/widgets/SegmentedControl.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

using namespace sapor;
using namespace sapor::testing;

namespace {

class MealPlanListTest : public MealPlanScreenFixture
{
protected:
    MealPlanListScreen& open()
    {
        // Assigning the new screen destroys the old one only after the new one is built.
        screen = std::make_unique<MealPlanListScreen>(services());
        screen->resize(1100, 640);
        screen->show();
        settle();
        return *screen;
    }

    // The shown cells of a column, top to bottom.
    QStringList column(int column) const
    {
        QStringList cells;
        const QAbstractItemModel* model = screen->table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            cells.append(model->index(row, column).data().toString());
        return cells;
    }

    void chooseFilter(const QString& value)
    {
        screen->filter()->setValue(value);
        // valueChanged is emitted by hand, so the screen reacts the same way as after a user's
        // choice, whatever setValue itself signals.
        Q_EMIT screen->filter()->valueChanged(value);
        settle();
    }

    void runMenuEntry(const QString& planId, const QString& entryKey)
    {
        // actionsMenu hands back a menu that the caller deletes, here before settle() in both the
        // found and the not-found cases.
        QMenu* menu = screen->actionsMenu(planId);
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == translate(entryKey)) {
                action->trigger();
                delete menu;
                settle();
                return;
            }
        }
        delete menu;
        // FAIL() returns from this void helper; the test goes on with a failure recorded.
        FAIL() << "no menu entry " << entryKey.toStdString();
    }

    static ModalDialog* openDialog()
    {
        // Only top-level widgets are searched, and the first visible ModalDialog is returned, or
        // null.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<ModalDialog*>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    std::unique_ptr<MealPlanListScreen> screen;
};

} // namespace

TEST_F(MealPlanListTest, FiltersKeepTheirPlansAndTheCountCountsAll)
{
    const QString ana = patient(QStringLiteral("Ana López"));
    const QString activeTemplate = plans.plan(QStringLiteral("Active template"), std::nullopt, {0, 0, 0});
    // A plan with no patient is a template; making it active gives an active template, which both
    // the active and the templates filters must show.
    plans.store().updateMealPlan(activeTemplate, {.is_active = true});
    plans.plan(QStringLiteral("Template"), std::nullopt, {0, 0, 0});
    plans.store().activateMealPlan(plans.plan(QStringLiteral("Ana active"), ana, {0, 0, 0}), ana);
    // An assigned plan that was never activated is the only one the inactive filter shows; the
    // inactive template is not.
    plans.plan(QStringLiteral("Ana old"), ana, {0, 0, 0});
    open();

    const struct
    {
        const char* filter;
        QStringList names;
    } cases[] = {{"all", {"Active template", "Template", "Ana active", "Ana old"}},
                 {"active", {"Active template", "Ana active"}},
                 {"templates", {"Active template", "Template"}},
                 {"inactive", {"Ana old"}}};
    for (const auto& c : cases) {
        chooseFilter(c.filter);
        QStringList shown = column(MealPlanTableModel::Name);
        // Both lists are sorted, because only which plans are shown is tested here, not their
        // order.
        shown.sort();
        QStringList expected = c.names;
        expected.sort();
        EXPECT_EQ(shown, expected) << c.filter;
    }
    // The count stays at 4 under the last filter, inactive, which shows one row.
    EXPECT_EQ(screen->countLabel()->text(), "4 meal plans");
}

TEST_F(MealPlanListTest, CaloriesSortWithMissingTargetsLastAndPatientsByName)
{
    const QString ana = patient(QStringLiteral("Ana López"));
    for (const auto& [name, kcal] : {std::pair{"Low", 1500.0}, std::pair{"None", 0.0}, std::pair{"High", 2400.0}}) {
        NewMealPlan values{test::kNutritionist, ana, name};
        // The "None" plan keeps no calorie target and shows "-".
        if (kcal > 0)
            values.target_calories = kcal;
        plans.plan(values, {0, 0, 0});
    }
    // The plan's patient id matches no added patient, so the Patient column shows its first 8
    // characters followed by "...".
    plans.plan(QStringLiteral("Stranger's"), QStringLiteral("0123456789abcdef"), {0, 0, 0});
    open();
    QHeaderView* header = screen->table()->horizontalHeader();

    const QStringList screenOrder = column(MealPlanTableModel::Calories);
    // Plans without a target stay last in both the ascending and the descending order.
    const QStringList ascending{"1500 kcal", "2400 kcal", "-", "-"};
    // From the keyboard: the header takes the focus, Right moves from "Plan Name" to "Calories",
    // and Enter or Space cycles ascending, descending, unsorted.
    header->setFocus();
    QTest::keyClick(header, Qt::Key_Right);
    QTest::keyClick(header, Qt::Key_Return);
    EXPECT_EQ(column(MealPlanTableModel::Calories), ascending);
    QTest::keyClick(header, Qt::Key_Space);
    EXPECT_EQ(column(MealPlanTableModel::Calories), (QStringList{"2400 kcal", "1500 kcal", "-", "-"}));
    QTest::keyClick(header, Qt::Key_Enter);
    // The third key press clears the sort indicator, section -1, and restores the screen's own
    // order.
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    EXPECT_EQ(column(MealPlanTableModel::Calories), screenOrder);
    // A click starts the same cycle.
    const QPoint calories(header->sectionViewportPosition(MealPlanTableModel::Calories) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, calories);
    EXPECT_EQ(column(MealPlanTableModel::Calories), ascending);

    EXPECT_TRUE(column(MealPlanTableModel::Patient).contains("01234567..."));
    EXPECT_TRUE(column(MealPlanTableModel::Patient).contains("Ana López"));
}

TEST_F(MealPlanListTest, AnEmptyFilterShowsTheEmptyStateWhichLeadsToANewPlan)
{
    plans.plan(QStringLiteral("Ana's"), patient(QStringLiteral("Ana López")), {0, 0, 0});
    open();
    // The only plan belongs to a patient, so the templates filter shows no rows.
    chooseFilter(QStringLiteral("templates"));

    ASSERT_TRUE(screen->emptyState()->isVisible());
    QTest::mouseClick(screen->emptyState()->action(), Qt::LeftButton);
    EXPECT_EQ(router.current().path, "/meal-plans/new");
}

TEST_F(MealPlanListTest, ClickingOrPressingEnterOnARowOpensThePlan)
{
    const QString planId = plans.plan(QStringLiteral("Keto"), std::nullopt, {0, 0, 0});
    open();
    QTableView* table = screen->table();
    // A click on the Name cell opens the plan; Enter works from any column, here Calories.
    const QRect cell = table->visualRect(table->model()->index(0, MealPlanTableModel::Name));

    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(router.current().path, "/meal-plans/" + planId);

    // The router goes back to the list so that the second navigation can be seen.
    router.navigate(QStringLiteral("/meal-plans"));
    table->setCurrentIndex(table->model()->index(0, MealPlanTableModel::Calories));
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(router.current().path, "/meal-plans/" + planId);
}

TEST_F(MealPlanListTest, DuplicateAndSaveAsTemplateNameTheirCopies)
{
    const QString ana = patient(QStringLiteral("Ana López"));
    // One day, one meal, two items; the plan is activated so that the duplicate's is_active = 0
    // shows that copies start inactive.
    const QString keto = plans.plan(QStringLiteral("Keto"), ana, {1, 1, 2});
    plans.store().activateMealPlan(keto, ana);
    open();

    runMenuEntry(keto, QStringLiteral("planActions.duplicate"));
    runMenuEntry(keto, QStringLiteral("planActions.saveAsTemplate"));

    EXPECT_EQ(plans.count("meal_plans", "name = 'Keto (copy)' AND client_id = ? AND is_active = 0", {ana}), 1);
    EXPECT_EQ(plans.count("meal_plans", "name = 'Keto (template)' AND client_id IS NULL"), 1);
    // 2 original items + 2 in the copy + 2 in the template = 6 live items.
    EXPECT_EQ(plans.count("meal_items", "deleted_at IS NULL"), 6);
    EXPECT_EQ(toastTexts(), (QStringList{"Plan duplicated", "Saved as a template"}));
    EXPECT_EQ(column(MealPlanTableModel::Name).size(), 3);
}

TEST_F(MealPlanListTest, OnlyTemplatesOfferAssignment)
{
    const QString templateId = plans.plan(QStringLiteral("Template"), std::nullopt, {0, 0, 0});
    const QString assigned = plans.plan(QStringLiteral("Ana's"), patient(QStringLiteral("Ana López")), {0, 0, 0});
    open();

    const auto entries = [this](const QString& planId) {
        std::unique_ptr<QMenu> menu(screen->actionsMenu(planId));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.append(action->text());
        return texts;
    };
    // Assign to patient appears only for the plan without a patient.
    EXPECT_EQ(entries(templateId), (QStringList{"Duplicate", "Assign to patient…", "Save as template", "Delete"}));
    EXPECT_EQ(entries(assigned), (QStringList{"Duplicate", "Save as template", "Delete"}));
}

TEST_F(MealPlanListTest, DeletingAfterConfirmationTombstonesThePlan)
{
    const QString planId = plans.plan(QStringLiteral("Keto"), std::nullopt, {1, 1, 1});
    open();

    runMenuEntry(planId, QStringLiteral("common.delete"));
    auto* confirm = qobject_cast<ConfirmDialog*>(openDialog());
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    settle();

    EXPECT_EQ(plans.count("meal_plans", "deleted_at IS NOT NULL"), 1);
    // Deleting sets deleted_at on the plan and on its single item instead of removing the rows.
    EXPECT_EQ(plans.count("meal_items", "deleted_at IS NOT NULL"), 1);
    EXPECT_TRUE(screen->emptyState()->isVisible());
    EXPECT_EQ(toastTexts(), QStringList{"Meal plan deleted successfully"});
}

TEST_F(MealPlanListTest, AssigningToThreeWhereTheSecondFailsReportsThePartialResult)
{
    const QString ana = patient(QStringLiteral("Ana López"));
    patient(QStringLiteral("Bruno Díaz"));
    patient(QStringLiteral("Carla Ruiz"));
    patient(QStringLiteral("Pending Person"), QStringLiteral("pending"));
    const QString templateId = plans.plan(QStringLiteral("Mediterranean"), std::nullopt, {1, 1, 1});
    const QString bruno = plans.db()
                              .queryValue(QStringLiteral("SELECT id FROM profiles WHERE full_name = 'Bruno Díaz'"))
                              .toString();
    // A temporary trigger aborts every insert into meal_plans for Bruno, so exactly one of the
    // three assignments fails.
    plans.db().execute(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON meal_plans WHEN NEW.client_id = ? "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                           .replace("?", "'" + bruno + "'"));
    open();

    runMenuEntry(templateId, QStringLiteral("planActions.assign"));
    QPointer<AssignPlanDialog> dialog = qobject_cast<AssignPlanDialog*>(openDialog());
    ASSERT_NE(dialog, nullptr);
    // Three active patients are offered, and the button stays disabled until one is checked.
    ASSERT_EQ(dialog->checkBoxes().size(), 3); // the pending patient is not offered
    EXPECT_FALSE(dialog->assignButton()->isEnabled());
    // Clicked out of order, kept in list order.
    dialog->checkBoxes().at(2)->setChecked(true);
    dialog->checkBoxes().at(0)->setChecked(true);
    dialog->checkBoxes().at(1)->setChecked(true);
    // The button text counts the checked boxes.
    EXPECT_EQ(dialog->assignButton()->text(), "Assign to 3");
    QTest::mouseClick(dialog->assignButton(), Qt::LeftButton);
    settle();

    EXPECT_EQ(toastTexts(), QStringList{"Assigned to 2 of 3. Couldn't assign to: Bruno Díaz."});
    // QPointer becomes null if the dialog is deleted, so this check covers both a closed and a
    // deleted dialog.
    EXPECT_FALSE(dialog && dialog->isVisible());
    chooseFilter(QStringLiteral("templates"));
    EXPECT_TRUE(screen->emptyState()->isVisible());
    // The template's own row now belongs to Ana, which is why the templates filter shows no rows.
    EXPECT_EQ(plans.count("meal_plans", "id = ? AND client_id = ?", {templateId, ana}), 1);
}

TEST_F(MealPlanListTest, Screenshot)
{
    const QString ana = patient(QStringLiteral("Ana López"));
    const QString lucia = patient(QStringLiteral("Lucía Fernández"));
    NewMealPlan week{test::kNutritionist, ana, QStringLiteral("Week 1 — Mediterranean"), std::nullopt, 1800, 120, 200,
                     60};
    plans.store().activateMealPlan(plans.plan(week, {0, 0, 0}), ana);
    plans.plan({test::kNutritionist, lucia, QStringLiteral("High protein, cutting phase"), std::nullopt, 2200}, {0, 0, 0});
    plans.plan({test::kNutritionist, std::nullopt, QStringLiteral("Vegetarian starter"), std::nullopt, 2000}, {0, 0, 0});
    // A patient id matching no added patient, so the screenshot shows a truncated id.
    plans.plan(QStringLiteral("Low FODMAP trial"), QStringLiteral("7f3c2a91-0000-4000-8000-000000000000"), {0, 0, 0});
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    for (const bool dark : {false, true}) {
        appearance().apply(dark);
        for (const char* language : {"en", "es", "it"}) {
            appTranslator().setLanguage(QLatin1String(language));
            QWidget page;
            page.setObjectName(QStringLiteral("pageBackground"));
            page.setAttribute(Qt::WA_StyledBackground);
            auto* layout = new QVBoxLayout(&page);
            layout->setContentsMargins(0, 0, 0, 0);
            open();
            layout->addWidget(screen.get());
            page.resize(1100, 640);
            page.show();
            settle();
            EXPECT_TRUE(page.grab().save(
                QStringLiteral(SCREENSHOT_DIR "/plan-list-%1-%2.png").arg(language, dark ? "dark" : "light")));
            layout->removeWidget(screen.get());
            // The screen is detached before the stack page is destroyed; otherwise the page would
            // delete a widget that the unique_ptr also owns.
            screen->setParent(nullptr);
        }
    }
    appTranslator().setLanguage(QStringLiteral("en"));
    appearance().apply(false);
}
