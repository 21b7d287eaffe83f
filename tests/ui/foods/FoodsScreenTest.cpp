/*
 * Tests the foods screen and its helpers: the pure choice of what the content area shows, the
 * custom-food form's number checks, and the screen driven with QTest over a local store plus a
 * fake transport that answers backend food searches. The fixture seeds the store from the USDA CSV
 * and one custom food owned by the signed-in user, then opens a fresh screen; tests type into the
 * search field, wait out the typing delay and read rows back through the model in their shown
 * order. Dialogs close through deleteLater, so tests flush deferred deletes before checking that
 * they are gone. Toasts, language and theme are global and are reset in SetUp and TearDown.
 */
#include "ui/foods/FoodsScreen.h"

#include "../FakeSession.h"
#include "backend/BackendClient.h"
#include "support/FakeTransport.h"
#include "i18n/Translator.h"
#include "store/StoreFixture.h"
#include "ui/foods/CustomFoodDialog.h"
#include "ui/foods/FoodDeletion.h"
#include "ui/foods/FoodTableModel.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/ModalDialog.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QMenu>

#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Foods of the USDA table (server/seed/foods), with our Spanish and Italian names.
const QHash<QString, std::pair<const char*, const char*>> kDemoFoods = {
    {"01256", {"Yogur griego natural desnatado", "Yogurt greco bianco magro"}},
    {"05064", {"Pechuga de pollo asada, solo carne", "Petto di pollo arrosto, solo carne"}},
    {"08120", {"Copos de avena", "Fiocchi d'avena"}},
    {"09040", {"Plátano crudo", "Banana cruda"}},
    {"12061", {"Almendras", "Mandorle"}},
    {"15236", {"Salmón atlántico de piscifactoría crudo", "Salmone atlantico d'allevamento crudo"}},
    {"16427", {"Tofu normal crudo, con sulfato de calcio", "Tofu normale crudo, con solfato di calcio"}},
    {"20045", {"Arroz blanco de grano largo cocido, enriquecido", "Riso bianco a grana lunga cotto, arricchito"}},
};

// An empty CSV cell becomes a null QVariant so the nutrient stays unknown in the store instead of
// turning into 0.
QVariant numberOrNull(const QString& cell)
{
    return cell.isEmpty() ? QVariant() : QVariant(cell.toDouble());
}

// The fields of one CSV line of the USDA table (quoted fields hold commas, never quotes).
QStringList csvFields(const QString& line)
{
    // Each quote flips quoted and is dropped, and commas split only outside quotes: a,"b, c",d
    // gives a, b, c as one field, then d. The last field is appended after the loop, so "a," gives
    // "a" and "".
    QStringList fields;
    QString field;
    bool quoted = false;
    for (const QChar c : line) {
        if (c == u'"')
            quoted = !quoted;
        else if (c == u',' && !quoted)
            fields.append(std::exchange(field, QString()));
        else
            field.append(c);
    }
    fields.append(field);
    return fields;
}

class FoodsScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appTranslator().setLanguage(QStringLiteral("en"));
        installToasts(&toasts);
        session.signInAs(QStringLiteral("nutritionist"));
        // The handler reads backendRows when each request arrives, so a test can change the rows
        // between two searches.
        transport.on("GET", "rest/v1/foods", [this](const HttpRequest&) { return jsonResponse(200, backendRows); });
    }
    void TearDown() override
    {
        // The screen is destroyed before the toast host is uninstalled, and the theme is reset
        // because appearance is global.
        screen.reset();
        installToasts(nullptr);
        appearance().apply(false);
    }

    void loadDemoFoods()
    {
        QFile csv(QStringLiteral(SAPOR_FOOD_TABLE));
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly | QIODevice::Text));
        // Skips the header line.
        csv.readLine();
        while (!csv.atEnd()) {
            // trimmed() drops the line ending; only rows whose id (column 0) is a key of
            // kDemoFoods are loaded, eight in all.
            const QStringList f = csvFields(QString::fromUtf8(csv.readLine()).trimmed());
            const auto names = kDemoFoods.constFind(f.at(0));
            if (names == kDemoFoods.constEnd())
                continue;
            // Column 1 is the English name, 3 to 6 calories, protein, fat and carbs, and 7 to 9
            // the optional fiber, sugar and sodium; column 2 is not used.
            build.food({{"name", f.at(1)}, {"name_en", f.at(1)}, {"serving_size", 100}, {"name_es", QString::fromUtf8(names->first)},
                        {"name_it", QString::fromUtf8(names->second)}, {"calories", f.at(3).toDouble()},
                        {"protein", f.at(4).toDouble()}, {"fat", f.at(5).toDouble()}, {"carbs", f.at(6).toDouble()},
                        {"fiber", numberOrNull(f.at(7))}, {"sugar", numberOrNull(f.at(8))},
                        {"sodium", numberOrNull(f.at(9))}, {"source", "usda_sr28"}, {"source_id", f.at(0)}});
        }
        // The ninth food: private and created by "u-1", the id the tests later expect on foods the
        // signed-in user creates, so this is the one food the user may edit and delete.
        build.food({{"name", "House overnight oats"}, {"brand", "Clínica Marín"}, {"serving_size", 250},
                    {"serving_unit", "portion"}, {"source", "custom"}, {"created_by", "u-1"}, {"is_public", 0},
                    {"calories", 431}, {"protein", 24.1}, {"carbs", 51.1}, {"fat", 14.2}});
    }

    void open()
    {
        // Built after the store is seeded.
        screen = std::make_unique<FoodsScreen>(foods, session, toasts);
        // The shell's page behind the screen, for screenshots.
        screen->setObjectName(QStringLiteral("pageBackground"));
        screen->setAttribute(Qt::WA_StyledBackground);
        screen->resize(1100, 720);
        screen->show();
        QCoreApplication::processEvents();
    }

    void type(const QString& text)
    {
        QLineEdit* input = screen->searchField()->input();
        // Selecting first makes the typed text replace the field; for an empty text, Backspace
        // deletes the selection so the clear arrives as a user edit.
        input->selectAll();
        if (text.isEmpty())
            QTest::keyClick(input, Qt::Key_Backspace);
        else
            QTest::keyClicks(input, text);
    }

    // Waits out the typing delay and the search.
    void settleSearch()
    {
        // Waits the typing delay plus 50 ms for the search to start, then polls up to 50 × 10 ms
        // for it to finish.
        QTest::qWait(FoodsScreen::SEARCH_DELAY_MS + 50);
        for (int i = 0; i < 50 && foods.state().isSearching; ++i)
            QTest::qWait(10);
    }

    QStringList shownNames() const
    {
        QStringList names;
        // Reads names in the model's row order, which follows the current sort.
        for (int row = 0; row < screen->model()->rowCount(); ++row)
            names.append(screen->model()->index(row, FoodTableModel::Name).data().toString());
        return names;
    }

    void screenshot(QWidget* widget, const QString& name)
    {
        QDir().mkpath(SCREENSHOT_DIR);
        QCoreApplication::processEvents();
        widget->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    }

    StoreFile store;
    StoreBuilder build = store.build();
    FakeTransport transport;
    QJsonArray backendRows;
    BackendClient backend{BackendSettings{QUrl("http://backend.test"), "anon-key"}, transport};
    FoodStore foods{store.local, backend, [] { return appTranslator().currentLanguage(); }};
    sapor::testing::FakeSession session;
    Toasts toasts;
    std::unique_ptr<FoodsScreen> screen;
};

} // namespace

TEST(FoodsContent, FollowsLoadingSearchAndEmptiness)
{
    Food apple;
    apple.name = QStringLiteral("Apple");
    const QList<Food> some{apple};
    // Each case gives the store state, whether a search is active and whether it is running; a
    // running search with no results shows placeholders, one with no matches shows NoMatches, and
    // an empty store shows NoFoods even while searching.
    const struct
    {
        FoodStore::State state;
        bool active;
        bool running;
        FoodsContent expected;
    } cases[] = {
        {{.foods = some, .isLoading = true}, false, false, FoodsContent::Placeholders},
        {{}, false, false, FoodsContent::NoFoods},
        {{.foods = some}, false, false, FoodsContent::Table},
        {{.foods = some}, true, true, FoodsContent::Placeholders},
        {{.foods = some, .searchResults = some}, true, true, FoodsContent::Table},
        {{.foods = some}, true, false, FoodsContent::NoMatches},
        {{}, true, false, FoodsContent::NoFoods},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foodsContent(c.state, c.active, c.running), c.expected) << &c - cases;
}

TEST(CustomFoodFormTest, ChecksEachNumberAgainstItsRange)
{
    appTranslator().setLanguage(QStringLiteral("en"));
    const QString aboveZero = QStringLiteral("Enter a number greater than 0");
    const struct
    {
        FoodField field;
        const char* text;
        const char* error;
    } cases[] = {
        {FoodField::ServingSize, "", ""},      {FoodField::ServingSize, "0", "above"}, {FoodField::ServingSize, "-1", "above"},
        {FoodField::ServingSize, "1,5", ""},   {FoodField::ServingSize, "1.5.5", "above"},
        {FoodField::Calories, "10000", ""},    {FoodField::Calories, "10001", "Enter a number between 0 and 10000"},
        {FoodField::Calories, "1e309", "Enter a number between 0 and 10000"},
        {FoodField::Protein, "1 000", ""},     {FoodField::Protein, "1000,5", "Enter a number between 0 and 1000"},
        {FoodField::Sugar, "abc", "Enter a number between 0 and 1000"},
    };
    for (const auto& c : cases) {
        // "above" is shorthand in the table for the greater-than-zero message.
        const QString expected = QString::fromLatin1(c.error) == "above" ? aboveZero : QString::fromLatin1(c.error);
        EXPECT_EQ(CustomFoodForm::fieldError(c.field, QString::fromLatin1(c.text)), expected) << c.text;
    }

    CustomFoodForm form;
    EXPECT_FALSE(form.canSubmit());
    form.name = QStringLiteral("  Soup ");
    // Cleared serving size and unit fall back to 100 and "g" in toCustomFood.
    form.servingSize.clear();
    form.servingUnit.clear();
    form.fat = QStringLiteral("2,5");
    ASSERT_TRUE(form.canSubmit());
    const CustomFood food = form.toCustomFood();
    EXPECT_EQ(food.name, "Soup");
    EXPECT_EQ(food.serving_size, 100);
    EXPECT_EQ(food.serving_unit, "g");
    EXPECT_EQ(food.fat, 2.5);
    EXPECT_EQ(food.calories, 0);
    // Empty optional fields stay unset instead of becoming 0, unlike calories, which becomes 0.
    EXPECT_FALSE(food.fiber);
    EXPECT_FALSE(food.brand);
}

TEST_F(FoodsScreenTest, ListsTheLocalFoodsWithValuesAndBadgesAndSortsByHeader)
{
    loadDemoFoods();
    open();

    EXPECT_EQ(screen->content(), FoodsContent::Table);
    // Eight USDA foods plus the custom one.
    EXPECT_EQ(screen->countLabel()->text(), "9 foods");
    FoodTableModel* model = screen->model();
    const int salmon = shownNames().indexOf("Fish, salmon, Atlantic, farmed, raw");
    ASSERT_GE(salmon, 0);
    EXPECT_EQ(model->index(salmon, FoodTableModel::ServingSize).data().toString(), "100g");
    EXPECT_EQ(model->index(salmon, FoodTableModel::Calories).data().toString(), "208");
    EXPECT_EQ(model->index(salmon, FoodTableModel::Protein).data().toString(), "20.4g");
    EXPECT_EQ(model->index(salmon, FoodTableModel::Kind).data().toString(), "Verified");
    const int custom = shownNames().indexOf("House overnight oats");
    // Size and unit are joined with no space.
    EXPECT_EQ(model->index(custom, FoodTableModel::ServingSize).data().toString(), "250portion");
    EXPECT_EQ(model->index(custom, FoodTableModel::Kind).data().toString(), "Custom");

    QHeaderView* header = screen->table()->horizontalHeader();
    // Clicks 5 px inside the section's left edge, halfway down the header, so the click lands on
    // that column.
    const auto clickHeader = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    // The first click sorts by calories ascending, the second descending, and the third clears the
    // sort and restores the store's order.
    clickHeader(FoodTableModel::Calories);
    EXPECT_EQ(shownNames().first(), "Yogurt, Greek, plain, nonfat");
    clickHeader(FoodTableModel::Calories);
    EXPECT_EQ(shownNames().first(), "Nuts, almonds");
    clickHeader(FoodTableModel::Calories);
    EXPECT_FALSE(model->sortColumn());
    EXPECT_EQ(shownNames().first(), "Bananas, raw") << "the store's order again";
    clickHeader(FoodTableModel::Kind);
    EXPECT_EQ(model->index(model->rowCount() - 1, FoodTableModel::Kind).data().toString(), "Custom");
}

TEST_F(FoodsScreenTest, SearchesAfterTypingShowsTheCapNoteAndClearingShowsTheListAtOnce)
{
    loadDemoFoods();
    // FOOD_RESULT_CAP backend rows, so the answer alone reaches the cap and the cap note shows.
    for (int i = 1; i <= FOOD_RESULT_CAP; ++i)
        backendRows.append(QJsonObject{{"id", QStringLiteral("s-%1").arg(i)}, {"name", QStringLiteral("Rice cake %1").arg(i)},
                                       {"serving_size", 100}, {"calories", 387}, {"is_public", true}});
    open();

    type(QStringLiteral("rice"));
    EXPECT_EQ(screen->content(), FoodsContent::Placeholders) << "nothing shown before the search ran";
    EXPECT_TRUE(transport.requests.isEmpty()) << "the search waits for typing to pause";
    settleSearch();
    EXPECT_EQ(screen->content(), FoodsContent::Table);
    EXPECT_EQ(screen->model()->rowCount(), FOOD_RESULT_CAP);
    EXPECT_TRUE(screen->cappedNote()->isVisibleTo(screen.get()));
    EXPECT_EQ(screen->countLabel()->text(), "50 foods");

    // Two fewer backend rows leave 48; the expected 49 leaves room for one local match, below the
    // cap, so the note hides.
    backendRows.removeLast();
    backendRows.removeLast();
    type(QStringLiteral("rice "));
    settleSearch();
    EXPECT_EQ(screen->model()->rowCount(), FOOD_RESULT_CAP - 1) << "49 backend rows and the local rice";
    EXPECT_FALSE(screen->cappedNote()->isVisibleTo(screen.get()));

    // Delays the answer so the search is still running when the field is cleared.
    transport.setLatencyMs(200);
    type(QStringLiteral("ric"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return foods.state().isSearching; }, 2000));
    type({});
    EXPECT_EQ(screen->countLabel()->text(), "9 foods") << "the local list at once";
    QTest::qWait(250);
    // After 250 ms the 200 ms answer has arrived, but the list still shows the 9 local foods.
    EXPECT_EQ(screen->model()->rowCount(), 9) << "the late answer is not shown";
}

TEST_F(FoodsScreenTest, ASearchWithoutMatchesOffersToCreateTheFoodAndCreatesItPending)
{
    loadDemoFoods();
    open();
    // Spaces at both ends, quotes and an ampersand check that the text is trimmed and shown as
    // typed.
    type(QStringLiteral("  Aunt Rosa's \"flan\" & co  "));
    settleSearch();
    ASSERT_EQ(screen->content(), FoodsContent::NoMatches);
    EmptyState* empty = screen->emptyState();
    EXPECT_EQ(empty->findChildren<QLabel*>().at(1)->text(), "No foods match \"Aunt Rosa's \"flan\" & co\"");
    // The ampersand is doubled in the button text because Qt treats a single & in button text as a
    // shortcut marker.
    EXPECT_EQ(empty->action()->text(), "Add \"Aunt Rosa's \"flan\" && co\"");
    screenshot(screen.get(), "foods-no-matches");

    QTest::mouseClick(empty->action(), Qt::LeftButton);
    CustomFoodDialog* dialog = screen->dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->nameField()->text(), "Aunt Rosa's \"flan\" & co");
    EXPECT_EQ(dialog->field(FoodField::ServingSize)->text(), "100");
    EXPECT_EQ(dialog->unitBox()->currentData().toString(), "g");
    // The fourth item, at index 4, is the tablespoon unit, showing units carry a spelled-out name.
    EXPECT_EQ(dialog->unitBox()->count(), 9);
    EXPECT_EQ(dialog->unitBox()->itemText(4), "tbsp (tablespoon)");

    TextField* servingSize = dialog->field(FoodField::ServingSize);
    servingSize->input()->selectAll();
    // Typing 0 shows the range error and disables submit; clearing the field again is allowed
    // because an empty size means 100.
    QTest::keyClicks(servingSize->input(), QStringLiteral("0"));
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    EXPECT_EQ(servingSize->error(), "Enter a number greater than 0");
    servingSize->input()->selectAll();
    QTest::keyClick(servingSize->input(), Qt::Key_Backspace);
    QTest::keyClicks(dialog->field(FoodField::Calories)->input(), QStringLiteral("230"));
    QTest::keyClicks(dialog->field(FoodField::Fat)->input(), QStringLiteral("9,5"));
    screenshot(dialog, "foods-create-dialog");
    ASSERT_TRUE(dialog->submitButton()->isEnabled());
    // Return in a field submits the dialog.
    QTest::keyClick(dialog->field(FoodField::Fat)->input(), Qt::Key_Return);
    // The dialog closes with deleteLater; flushing deferred deletes lets screen->dialog() return
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(screen->dialog());
    ASSERT_EQ(toasts.visible().size(), 1);
    EXPECT_EQ(toasts.visible().first().message, "Create Food");
    // A new food is not added to the open results; it appears only when searched again.
    EXPECT_EQ(screen->content(), FoodsContent::NoMatches) << "not in the results until the next search";
    const QList<Row> rows = store.db().query(
        "SELECT serving_size, calories, fat, pending_sync, is_public, created_by FROM foods WHERE name = ?",
        {QStringLiteral("Aunt Rosa's \"flan\" & co")});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("serving_size").toDouble(), 100);
    EXPECT_EQ(rows.first().value("calories").toDouble(), 230);
    EXPECT_EQ(rows.first().value("fat").toDouble(), 9.5);
    // Saved locally with pending_sync set, private and owned by the signed-in user.
    EXPECT_EQ(rows.first().value("pending_sync").toInt(), 1);
    EXPECT_EQ(rows.first().value("is_public").toInt(), 0);
    EXPECT_EQ(rows.first().value("created_by").toString(), "u-1");

    // The secondary action clears the search, and the full list now counts the new food: 10.
    QTest::mouseClick(empty->secondaryAction(), Qt::LeftButton);
    EXPECT_EQ(screen->searchField()->text(), "");
    EXPECT_EQ(screen->countLabel()->text(), "10 foods");
}

TEST_F(FoodsScreenTest, EnterOnOwnCustomFoodOpensItForEditingAndSavesItPending)
{
    loadDemoFoods();
    open();
    QTableView* table = screen->table();
    const int salmon = shownNames().indexOf("Fish, salmon, Atlantic, farmed, raw");
    table->setCurrentIndex(screen->model()->index(salmon, FoodTableModel::Name));
    QTest::keyClick(table, Qt::Key_Return);
    // Return on a catalogue food opens nothing.
    EXPECT_FALSE(screen->dialog()) << "catalogue foods are read-only";

    const int custom = shownNames().indexOf("House overnight oats");
    table->setCurrentIndex(screen->model()->index(custom, FoodTableModel::Name));
    QTest::keyClick(table, Qt::Key_Return);
    CustomFoodDialog* dialog = screen->dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->submitButton()->text(), "Save");
    EXPECT_EQ(dialog->nameField()->text(), "House overnight oats");
    EXPECT_EQ(dialog->field(FoodField::ServingSize)->text(), "250");
    EXPECT_EQ(dialog->field(FoodField::Protein)->text(), "24.1");
    EXPECT_EQ(dialog->unitBox()->currentData().toString(), "portion");
    // A fiber value the store never had shows as an empty field, not as 0.
    EXPECT_EQ(dialog->field(FoodField::Fiber)->text(), "");

    QLineEdit* calories = dialog->field(FoodField::Calories)->input();
    calories->selectAll();
    QTest::keyClicks(calories, QStringLiteral("415"));
    // Return in the calories field saves; the row is updated in place and marked pending again.
    QTest::keyClick(calories, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(screen->dialog());
    EXPECT_EQ(toasts.visible().last().message, "Food updated");
    const int row = shownNames().indexOf("House overnight oats");
    EXPECT_EQ(screen->model()->index(row, FoodTableModel::Calories).data().toString(), "415");
    EXPECT_EQ(screen->model()->index(row, FoodTableModel::ServingSize).data().toString(), "250portion");
    EXPECT_EQ(store.db().queryValue("SELECT pending_sync FROM foods WHERE name = 'House overnight oats'").toInt(), 1);
}

TEST_F(FoodsScreenTest, TheOwnCustomFoodIsDeletedAfterConfirmationFromItsMenuOrTheDeleteKey)
{
    loadDemoFoods();
    open();
    QTableView* table = screen->table();
    const int custom = shownNames().indexOf("House overnight oats");
    // Only the custom food's row has an action widget in the Actions column.
    for (int row = 0; row < screen->model()->rowCount(); ++row)
        EXPECT_EQ(table->indexWidget(screen->model()->index(row, FoodTableModel::Actions)) != nullptr, row == custom)
            << "only the user's own food has actions: " << shownNames().at(row).toStdString();
    auto* actions = table->indexWidget(screen->model()->index(custom, FoodTableModel::Actions))->findChild<QToolButton*>();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->accessibleName(), "Actions for House overnight oats");
    EXPECT_FALSE(table->isColumnHidden(FoodTableModel::Actions));

    // The catalogue food under the cursor: the Delete key does nothing.
    table->setCurrentIndex(screen->model()->index(shownNames().indexOf("Bananas, raw"), FoodTableModel::Name));
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_FALSE(screen->findChild<ConfirmDialog*>());

    // From the menu, cancelled: nothing changes.
    actions->menu()->actions().last()->trigger();
    ConfirmDialog* confirm = screen->findChild<ConfirmDialog*>();
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
    // Flushing deletes removes the cancelled dialog before checking the list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shownNames().contains("House overnight oats"));

    // With the Delete key, confirmed.
    table->setCurrentIndex(screen->model()->index(custom, FoodTableModel::Name));
    QTest::keyClick(table, Qt::Key_Delete);
    confirm = screen->findChild<ConfirmDialog*>();
    ASSERT_TRUE(confirm);
    QStringList texts;
    for (const QLabel* label : confirm->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains("Delete \"House overnight oats\" from your food library? This can't be undone."))
        << texts.join(" | ").toStdString();
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(shownNames().contains("House overnight oats"));
    // With no deletable row left, the Actions column is hidden.
    EXPECT_TRUE(table->isColumnHidden(FoodTableModel::Actions)) << "no row has actions now";
    EXPECT_EQ(screen->countLabel()->text(), "8 foods");
    EXPECT_EQ(toasts.visible().last().message, "Food deleted");
    // Deletion sets deleted_at on the row instead of removing it.
    EXPECT_FALSE(store.db().queryValue("SELECT deleted_at FROM foods WHERE name = 'House overnight oats'").isNull());
}

TEST_F(FoodsScreenTest, AFoodThatMealPlansUseIsNotDeletedAndThePlansAreNamed)
{
    loadDemoFoods();
    const QString oats = store.db().queryValue("SELECT id FROM foods WHERE name = 'House overnight oats'").toString();
    // Each plan tree gets its first meal item pointed at the custom food, so two plans use it.
    for (const char* plan : {"Weekly plan for Ana <b>", "Template: high protein"}) {
        const PlanTree tree = build.planTree({{"name", plan}});
        store.db().execute("UPDATE meal_items SET food_id = ? WHERE id = ?", {oats, tree.itemIds.first()});
    }
    open();
    const int custom = shownNames().indexOf("House overnight oats");
    screen->table()->setCurrentIndex(screen->model()->index(custom, FoodTableModel::Name));
    QTest::keyClick(screen->table(), Qt::Key_Delete);

    EXPECT_FALSE(screen->findChild<ConfirmDialog*>()) << "no offer to delete";
    auto* dialog = screen->findChild<ModalDialog*>();
    ASSERT_TRUE(dialog);
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        // Every label must be plain text, so a plan name containing "<b>" shows as written instead
        // of as markup.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains("This food is in use"));
    // The plans are listed in name order, one bullet per line.
    EXPECT_TRUE(texts.contains(QStringLiteral("• Template: high protein\n• Weekly plan for Ana <b>"))) << texts.join(" | ").toStdString();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen->findChild<ModalDialog*>());
    EXPECT_TRUE(shownNames().contains("House overnight oats"));
    EXPECT_TRUE(store.db().queryValue("SELECT deleted_at FROM foods WHERE id = ?", {oats}).isNull());
}

TEST_F(FoodsScreenTest, AFailedCreationKeepsTheDialogAndItsValues)
{
    open();
    EXPECT_EQ(screen->content(), FoodsContent::NoFoods);
    QTest::mouseClick(screen->emptyState()->action(), Qt::LeftButton);
    CustomFoodDialog* dialog = screen->dialog();
    ASSERT_TRUE(dialog);
    dialog->nameField()->input()->insert(QString(10'000, QLatin1Char('x')));
    // Dropping the table makes the save fail after the dialog is already filled.
    store.db().execute("DROP TABLE foods");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);

    ASSERT_TRUE(screen->dialog());
    // The failed save keeps the dialog and its 10,000-char name and raises one error toast.
    EXPECT_EQ(dialog->nameField()->text().size(), 10'000);
    ASSERT_EQ(toasts.visible().size(), 1);
    EXPECT_EQ(toasts.visible().first().variant, ToastVariant::Error);

    QTest::keyClick(dialog, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen->dialog());
}

TEST_F(FoodsScreenTest, Screenshots)
{
    loadDemoFoods();
    // A fresh screen per language and theme, so each set of screenshots starts from the unfiltered
    // list.
    for (const char* language : {"en", "es", "it"}) {
        appTranslator().setLanguage(QString::fromLatin1(language));
        for (const bool dark : {false, true}) {
            appearance().apply(dark);
            open();
            const QString suffix = QStringLiteral("-%1-%2").arg(QString::fromLatin1(language), dark ? "dark" : "light");
            screenshot(screen.get(), "foods-list" + suffix);
            type(QStringLiteral("o"));
            settleSearch();
            screenshot(screen.get(), "foods-search" + suffix);
            QTest::mouseClick(screen->addButton(), Qt::LeftButton);
            screenshot(screen->dialog(), "foods-dialog" + suffix);
            screen->dialog()->close();
            type({});
            const Food oats = screen->model()->foodAt(shownNames().indexOf("House overnight oats"));
            // Opens the delete confirmation directly, since the oats are not yet in any plan.
            ModalDialog* confirm = askToDeleteFood(screen.get(), foods, toasts, oats, [] {});
            screenshot(confirm, "foods-delete-confirm" + suffix);
            confirm->close();
            const PlanTree plan = build.planTree({{"name", "Semana 1 — Ana Martínez"}});
            // Puts the oats into a plan so the same call now shows the in-use dialog.
            store.db().execute("UPDATE meal_items SET food_id = ? WHERE id = ?", {oats.id, plan.itemIds.first()});
            ModalDialog* inUse = askToDeleteFood(screen.get(), foods, toasts, oats, [] {});
            screenshot(inUse, "foods-delete-in-use" + suffix);
            inUse->close();
            // Removes the plans so the next round starts with the oats unused, and the screen is
            // dropped before the next open() builds a new one.
            store.db().execute("DELETE FROM meal_plans");
            screen.reset();
        }
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(SCREENSHOT_DIR "/foods-search-it-dark.png")));
}
