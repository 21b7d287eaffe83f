#include "MealPlanScreenFixture.h"

#include "support/FakeTransport.h"
#include "backend/BackendClient.h"
#include "core/KeyValueStore.h"
#include "domain/foods/FoodStore.h"
#include "i18n/Translator.h"
#include "support/PdfText.h"
#include "support/TempDir.h"
#include "ui/mealplans/MealPlanBuilderScreen.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/TextField.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace sapor;
using namespace sapor::testing;
using sapor::test::tableFoods;

namespace {

class MealPlanBuilderTest : public MealPlanScreenFixture
{
protected:
    MealPlanBuilderScreen& open(std::optional<QString> planId)
    {
        builder.reset();
        builder = std::make_unique<MealPlanBuilderScreen>(
            BuilderServices{services(), foods, drafts, guard, [this] { return downloads.path(); }}, planId);
        builder->resize(1280, 1400);
        builder->show();
        settle();
        return *builder;
    }

    QLineEdit* quantityField(const QString& itemId) const
    {
        return builder->findChild<QLineEdit*>(QStringLiteral("quantity:") + itemId);
    }

    // Clicks the first button of the builder the test accepts.
    void click(const std::function<bool(const QPushButton*)>& which)
    {
        for (QPushButton* button : builder->findChildren<QPushButton*>()) {
            if (button->isVisible() && which(button)) {
                QTest::mouseClick(button, Qt::LeftButton);
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no such button";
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
        NewMealPlan values{test::kNutritionist, ana, QStringLiteral("Week 1 — Mediterranean"),
                           QStringLiteral("Balanced week, more fish and legumes"), 1800, 120, 200, 60, 2500};
        return plans.plan(values, {days, 6, 3});
    }

    test::FakeTransport transport;
    BackendClient backend{BackendSettings{QUrl("http://backend.test"), "anon-key"}, transport};
    FoodStore foods{plans.local(), backend, [] { return QStringLiteral("en"); }};
    MemoryKeyValueStore drafts;
    test::TempDir downloads;
    std::unique_ptr<MealPlanBuilderScreen> builder;
};

} // namespace

TEST_F(MealPlanBuilderTest, ANewPlanIsBuiltAndSavedWithItsTotalsFollowingTheTyping)
{
    open(std::nullopt);
    auto* name = builder->findChildren<TextField*>().at(0);
    QTest::keyClicks(name->input(), "Cutting week");
    // Add Day, Add Meal, then chicken and rice.
    click([](const QPushButton* button) { return button->accessibleName() == "Add Day"; });
    click([](const QPushButton* button) { return button->text() == "Add Meal"; });
    builder->addFoodToMeal(0, tableFood(4));
    const DraftItem chicken = builder->form().days[0].meals[0].items[0];
    QLineEdit* quantity = quantityField(chicken.id);
    ASSERT_NE(quantity, nullptr);
    quantity->selectAll();
    QTest::keyClicks(quantity, "1,5");
    EXPECT_EQ(builder->form().days[0].meals[0].items[0].quantity, "1,5");
    quantity->selectAll();
    QTest::keyClicks(quantity, "150");
    EXPECT_TRUE(showsLabel("248 kcal")); // the day's total, as typed
    EXPECT_TRUE(showsLabel("46.5 g"));
    EXPECT_TRUE(builder->isUnsaved());
    EXPECT_TRUE(guard.isDirty());

    QTest::keyClick(quantity, Qt::Key_S, Qt::ControlModifier);
    settle();

    EXPECT_EQ(plans.count("meal_plans", "name = 'Cutting week' AND pending_sync = 1"), 1);
    EXPECT_EQ(plans.count("meal_items", "quantity = 150 AND calories = 248"), 1);
    EXPECT_TRUE(router.current().path.startsWith("/meal-plans/"));
    EXPECT_FALSE(guard.isDirty());
    EXPECT_TRUE(drafts.keys().isEmpty());
}

TEST_F(MealPlanBuilderTest, InvalidTargetsAndEmptyQuantitiesAreRefusedWithTheirMessages)
{
    const QString planId = weekPlan(2);
    open(planId);
    auto* water = builder->findChildren<TextField*>().at(5);
    ASSERT_EQ(water->input()->text(), "2500");
    water->input()->selectAll();
    QTest::keyClicks(water->input(), "2500.5");
    EXPECT_FALSE(builder->save());
    EXPECT_EQ(toastTexts().last(), "Some targets don't read as numbers — check the fields in red");
    water->input()->selectAll();
    QTest::keyClicks(water->input(), "2500");

    // Empty the first item of Tuesday's lunch while Monday is selected.
    const DraftItem item = builder->form().days[1].meals[2].items[0];
    ASSERT_EQ(builder->selectedDay(), 0);
    click([](const QPushButton* button) { return button->text().startsWith("Tuesday"); });
    click([](const QPushButton* toggle) { return toggle->accessibleName() == "Lunch"; });
    settle();
    QLineEdit* quantity = quantityField(item.id);
    ASSERT_NE(quantity, nullptr);
    quantity->selectAll();
    QTest::keyClick(quantity, Qt::Key_Delete);
    click([](const QPushButton* button) { return button->text().startsWith("Monday"); });

    EXPECT_FALSE(builder->save());
    EXPECT_EQ(toastTexts().last(), "Enter an amount for " + item.food_name + " — Lunch, Tuesday");
    EXPECT_EQ(builder->selectedDay(), 1);
    EXPECT_TRUE(builder->isUnsaved());
}

TEST_F(MealPlanBuilderTest, ADraftIsWrittenAfterAPauseAndOfferedWhenTheBuilderOpensAgain)
{
    const QString planId = weekPlan(1);
    open(planId);
    auto* name = builder->findChildren<TextField*>().at(0);
    QTest::keyClicks(name->input(), " (v2)");
    EXPECT_TRUE(drafts.keys().isEmpty());
    QTest::qWait(700);
    ASSERT_EQ(drafts.keys().size(), 1);
    EXPECT_TRUE(guard.leaveContext().draftSaved);

    builder.reset();
    EXPECT_FALSE(guard.isDirty());
    open(planId);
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
    drafts.setValue(planDraftKey(test::kNutritionist, planId), QStringLiteral("{\"planName\": 3, \"days\": {}}"));
    open(planId);

    EXPECT_EQ(builder->form().days.size(), 1);
    EXPECT_FALSE(builder->isUnsaved());
    EXPECT_EQ(builder->form().name, "Week 1 — Mediterranean");
}

TEST_F(MealPlanBuilderTest, AMissingPlanShowsNotFound)
{
    open(QStringLiteral("no-such-plan"));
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

TEST_F(MealPlanBuilderTest, Screenshot)
{
    const QString planId = weekPlan(7);
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    for (const bool dark : {false, true}) {
        appearance().apply(dark);
        for (const char* language : {"en", "es", "it"}) {
            appTranslator().setLanguage(QLatin1String(language));
            open(planId);
            click([](const QPushButton* toggle) { return toggle->text() == QStringLiteral("▸"); });
            QWidget page;
            page.setObjectName(QStringLiteral("pageBackground"));
            page.setAttribute(Qt::WA_StyledBackground);
            auto* layout = new QVBoxLayout(&page);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(builder.get());
            page.resize(1280, 1400);
            page.show();
            settle();
            EXPECT_TRUE(page.grab().save(
                QStringLiteral(SCREENSHOT_DIR "/builder-%1-%2.png").arg(language, dark ? "dark" : "light")));
            layout->removeWidget(builder.get());
            builder->setParent(nullptr);
        }
    }
    appTranslator().setLanguage(QStringLiteral("en"));
    appearance().apply(false);
}
