// The patient detail screen over a real mirror file, with screenshots of a patient measured
// monthly for half a year.
#include "domain/anthropometry/MeasurementFixtures.h"

#include "core/Clock.h"
#include "domain/anthropometry/AnthropometryStore.h"
#include "domain/mealplans/MealPlanStore.h"
#include "domain/patients/FoodLogStore.h"
#include "domain/patients/WaterLogStore.h"
#include "domain/patients/PatientStore.h"
#include "export/PatientExportFile.h"
#include "host/fakes/FakeHostServices.h"
#include "i18n/QStringPrinter.h"
#include "i18n/Translator.h"
#include "store/StoreFixture.h"
#include "TableFoods.h"
#include "ScriptedTraining.h"
#include "support/PdfText.h"
#include "ui/patientdetail/AnthropometryCard.h"
#include "ui/patientdetail/BodyMetricCards.h"
#include "ui/patientdetail/FoodLogsCard.h"
#include "ui/patientdetail/IntakeSummaryCard.h"
#include "ui/patientdetail/MealPlansCard.h"
#include "ui/widgets/SortableHeader.h"
#include "ui/patientdetail/TrainingCard.h"
#include "ui/patientdetail/WaterCard.h"
#include "ui/patientdetail/PatientDeleteDialog.h"
#include "ui/patientdetail/PatientDetailScreen.h"
#include "ui/patientdetail/WeightTrendChart.h"
#include "ui/shell/Routes.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/ModalDialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace sapor {
namespace {

// Drives the patient detail screen against a store file that the tests seed through the fixture's
// builder and the domain stores, with a manual clock fixed at 15 March 2025 noon, fakes for
// printing, training and the patient backend, and temporary downloads. Each test inserts rows
// first and then calls open(), which builds a fresh screen over the same services and processes
// events so the cards are filled before any assertion. Tests then act through QTest clicks and key
// presses or direct widget setters, and check labels, tables, toasts, the router path and database
// rows. Several tests open more than one screen on one fixture, and each screen sees every row
// added so far.
const QDateTime testNow(QDate(2025, 3, 15), QTime(12, 0));
// Professional id used for every relation, plan, template and export, and returned by the screen's
// current-professional callback.
const QString professional = QStringLiteral("pro-1");

// Members are built in declaration order, so the store file exists before the stores that take
// file.local. The clock override is built after the clock and destroyed before it.
class PatientDetailTest : public ::testing::Test
{
protected:
    // Starts at testNow in milliseconds and is never advanced here, so "today" is 15 March 2025
    // for every card.
    ManualClock clock{testNow.toMSecsSinceEpoch()};
    ScopedClockOverride useClock{clock};
    test::StoreFile file;
    // Only the backend test sets this; while false, any lookup of a patient that is not in the
    // store file fails.
    bool backendAnswers = false;
    // Patient fetch: throws an "offline" AppError unless backendAnswers is set, else returns a
    // client object with the asked id, a fixed email and no full name, which the backend test
    // expects to show as "No name".
    PatientStore patients{file.local, [this](QString clientId) -> QCoro::Task<QJsonObject> {
                              if (!backendAnswers)
                                  throw AppError(QStringLiteral("offline"));
                              co_return QJsonObject{{"id", clientId}, {"email", "remote@example.com"}, {"role", "client"}};
                          }};
    // All stores share file.local, so rows inserted through file.build() and rows written by a
    // store are read by every card alike.
    AnthropometryStore anthropometry{file.local};
    FoodLogStore foodLogs{file.local};
    WaterLogStore water{file.local};
    MealPlanStore mealPlans{file.local};
    // Tests fill its trainers, name and routines before open(), can make routine loading fail, and
    // read the calls it recorded.
    test::ScriptedTraining training;
    Toasts toasts;
    // Records each PDF and title it is asked to print; setting its result to Failed makes the next
    // print fail.
    fakes::FakeHtmlPrinter printer;
    Router router;
    // The export callback in open() writes to downloads.path() directly, while downloadsFolder is
    // a separate string read at call time, so one test can point the food log CSV at a path that
    // cannot be written.
    test::TempDir downloads;
    QString downloadsFolder = downloads.path();
    QWidget window;

    // English makes the literal strings in the assertions match; every screen is sized to the
    // 1200×1400 window.
    PatientDetailTest()
    {
        appTranslator().setLanguage(QStringLiteral("en"));
        router.setSignedIn(true);
        window.resize(1200, 1400);
    }

    // Defaults come first and the caller's profile overwrites any same keys, since
    // QVariantMap::insert replaces existing entries. The relation ties the patient to the
    // professional as an active nutrition client whose goal is to lose weight.
    QString addPatient(const QVariantMap& profile)
    {
        QVariantMap values{{"role", "client"}, {"email", "maria.ortega@example.com"}};
        values.insert(profile);
        const QString clientId = file.build().profile(values);
        file.build().relation({{"professional_id", professional}, {"client_id", clientId}, {"status", "active"},
                               {"service_type", "nutrition"}, {"goal", "lose"}});
        return clientId;
    }

    // Monthly measurements from September to March, losing weight, waist and skinfolds.
    void measureMonthly(const QString& clientId)
    {
        // Date, weight in kg, waist in cm and triceps skinfold in mm for seven visits; the last
        // one falls the day before testNow.
        const QList<std::tuple<const char*, double, double, double>> visits{
            {"2024-09-14", 66.2, 75.1, 23.0}, {"2024-10-14", 65.5, 74.0, 22.1}, {"2024-11-13", 64.9, 73.2, 21.4},
            {"2024-12-14", 64.1, 72.5, 20.6}, {"2025-01-14", 63.6, 71.9, 20.0}, {"2025-02-13", 63.0, 71.0, 19.4},
            {"2025-03-14", 62.4, 70.2, 18.5}};
        for (const auto& [date, weight, waist, triceps] : visits) {
            // demoMeasurement fills the rest of the record; the client id is set afterwards for
            // each visit.
            MeasurementRecord record = testing::demoMeasurement(QString::fromLatin1(date), weight, waist, triceps);
            record.client_id = clientId;
            anthropometry.addMeasurement(record);
        }
    }

    // Each call makes a new screen with the same services, so a screen opened after more seeding
    // shows the new rows. The screen is a child of the window but is owned by the returned
    // pointer, whose deletion removes it from the window. processEvents lets queued loads finish
    // before the caller asserts.
    std::unique_ptr<PatientDetailScreen> open(const QString& clientId)
    {
        auto screen = std::make_unique<PatientDetailScreen>(
            PatientDetailServices{patients, anthropometry, foodLogs, water, mealPlans, training.source(), toasts, printer,
                                  router, [] { return professional; },
                                  [this](const QString& clientId) {
                                      return savePatientExport(file.db(), downloads.path(), professional, clientId, testNow);
                                  },
                                  [this] { return downloadsFolder; }},
            clientId, &window);
        screen->resize(window.size());
        window.show();
        screen->show();
        QCoreApplication::processEvents();
        return screen;
    }

    // A plan of the patient with these targets; active unless told otherwise.
    QString addPlan(const QString& clientId, const QString& name, std::optional<double> calories,
                    std::optional<int> waterMl, bool active = true)
    {
        // Protein and carbs always get targets of 120 g and 200 g and fat gets none, which the
        // intake test relies on for its "no fat target" case.
        NewMealPlan plan{professional, clientId, name};
        plan.target_calories = calories;
        plan.target_protein = 120;
        plan.target_carbs = 200;
        plan.water_target_ml = waterMl;
        const QString id = mealPlans.createMealPlan(plan);
        // Creating a plan does not activate it; activation is a separate store call made only when
        // asked.
        if (active)
            mealPlans.activateMealPlan(id, clientId);
        return id;
    }

    // One 100 g serving with fixed macros and no food id; the logged date, not the logged time,
    // decides which day shows it.
    void logFood(const QString& clientId, const char* id, const char* mealType, const char* day, double calories)
    {
        file.build().insert("food_logs", {{"id", id}, {"client_id", clientId}, {"meal_type", mealType},
                                          {"logged_at", testNow.toSecsSinceEpoch()}, {"logged_date", day},
                                          {"quantity", 1}, {"serving_size", 100}, {"serving_unit", "g"},
                                          {"calories", calories}, {"protein", 12.5}, {"carbs", 40}, {"fat", 9}});
    }

    // An undone entry keeps its row but carries a deleted_at stamp, which the water totals are
    // expected to leave out.
    void logWater(const QString& clientId, const char* id, const char* day, double ml, bool undone = false)
    {
        file.build().insert("water_logs", {{"id", id}, {"client_id", clientId}, {"amount_ml", ml}, {"logged_date", day},
                                           {"logged_at", testNow.toSecsSinceEpoch()},
                                           {"deleted_at", undone ? QVariant(testNow.toSecsSinceEpoch()) : QVariant()}});
    }

    // An empty string when no toast is visible, so comparing with it fails rather than crashing.
    QString lastToast() const { return toasts.visible().isEmpty() ? QString() : toasts.visible().last().message; }
};

TEST_F(PatientDetailTest, MetricsTrendAndHistoryOfAMeasuredPatient)
{
    const QString clientId = addPatient({{"full_name", "María José Ortega"}, {"sex", "female"}, {"birth_date", "1991-06-14"}});
    measureMonthly(clientId);
    auto screen = open(clientId);

    ASSERT_EQ(screen->view(), PatientDetailScreen::View::Patient);
    EXPECT_EQ(screen->nameLabel()->text(), "María José Ortega");
    EXPECT_EQ(screen->nameLabel()->textFormat(), Qt::PlainText);
    // 63.0 → 62.4 kg a month apart, with the goal to lose weight.
    QStringList changes;
    // Collects the change lines of the metric cards, found by object name, in the order the cards
    // are built.
    for (QLabel* label : screen->metricCards()->findChildren<QLabel*>("metricChange"))
        changes << label->text();
    ASSERT_EQ(changes.size(), 5);
    // Worked value: the last two visits are 63.0 and 62.4 kg, so the change is 62.4 − 63.0 = −0.6
    // kg.
    EXPECT_EQ(changes[0], "↓ -0.6 kg · Down vs last month");
    // 0.9 mm less triceps: within the error of an anthropometrist with a TEM of 0.8 mm.
    EXPECT_TRUE(changes[4].endsWith("within measurement error")) << changes[4].toStdString();

    // Three months back from 15 March noon: the visits of January, February and March.
    EXPECT_EQ(screen->weightChart()->points().size(), 3);
    // The three points run January to March, so the name spans 63.6 kg to 62.4 kg.
    EXPECT_EQ(screen->weightChart()->accessibleName(), "Weight trend: 3 measurements, from 63.6 kg to 62.4 kg");
    // Items carry the TrendPeriod as int data; a year back from testNow reaches the September
    // visit, so all seven points show.
    screen->periodBox()->setCurrentIndex(screen->periodBox()->findData(int(TrendPeriod::oneYear)));
    EXPECT_EQ(screen->weightChart()->points().size(), 7);

    // Rows run newest first: row 0 is the 14 March visit, column 5 the formula and column 6 the
    // waist.
    QTableWidget* table = screen->anthropometryCard()->table();
    ASSERT_EQ(table->rowCount(), 7);
    EXPECT_EQ(table->item(0, 1)->text(), "62.4 kg");
    EXPECT_EQ(table->item(0, 5)->text(), "Kerr 5 (default)");
    EXPECT_EQ(table->item(0, 6)->text(), "70.2");
    EXPECT_TRUE(screen->anthropometryCard()->printButton()->isEnabled());
    // Hidden because this patient has both sex and date of birth.
    EXPECT_FALSE(screen->anthropometryCard()->reportHint()->isVisibleTo(screen.get()));
}

TEST_F(PatientDetailTest, PrintingDrawsTheFivePagesForThePrinter)
{
    // A name made of HTML checks that the title and the printed page carry it as literal text.
    const QString clientId = addPatient({{"full_name", "<img src=x onerror=alert(1)>"}, {"sex", "female"},
                                         {"birth_date", "1991-06-14"}});
    measureMonthly(clientId);
    auto screen = open(clientId);
    QTest::mouseClick(screen->anthropometryCard()->printButton(), Qt::LeftButton);
    ASSERT_EQ(printer.pdfs.size(), 1);
    EXPECT_EQ(printer.titles.first(), "Body composition report — <img src=x onerror=alert(1)>");
    const QString text = test::pdfText(printer.pdfs.first());
    EXPECT_TRUE(text.contains("<img src=x onerror=alert(1)>")) << "the name prints literally";
    // The extracted text is expected to hold five form feeds for this report.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 5);

    // From here on the fake printer fails, and the card is expected to answer with the generic
    // error toast.
    printer.result = PrintResult::Failed;
    QTest::mouseClick(screen->anthropometryCard()->printButton(), Qt::LeftButton);
    EXPECT_EQ(lastToast(), translate("errors.generic"));
}

TEST_F(PatientDetailTest, TheReportWaitsForSexAndDateOfBirth)
{
    // Only a name: no sex and no date of birth, so the report hint lists both.
    const QString clientId = addPatient({{"full_name", "Hugo Sánchez"}});
    // One basic measurement a day before testNow, inserted straight into the table so the card has
    // a row to report on.
    file.build().insert("anthropometry", {{"id", "m-1"}, {"client_id", clientId}, {"measured_at", testNow.toSecsSinceEpoch() - 86400},
                                          {"weight_kg", 80.0}, {"height_cm", 180.0}, {"formula_used", "basic"}});
    auto screen = open(clientId);
    AnthropometryCard* card = screen->anthropometryCard();
    EXPECT_FALSE(card->printButton()->isEnabled());
    EXPECT_EQ(card->reportHint()->text(), "To print the report, set the patient's Sex, Date of birth.");

    card->sexBox()->setCurrentIndex(card->sexBox()->findData("male"));
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is raised by hand to run the card's save path.
    Q_EMIT card->sexBox()->activated(card->sexBox()->currentIndex());
    EXPECT_EQ(card->reportHint()->text(), "To print the report, set the patient's Date of birth.");
    EXPECT_FALSE(card->printButton()->isEnabled());
    // The change is queued for the server and shown at once.
    EXPECT_EQ(file.db().queryValue("SELECT sex FROM profiles WHERE id = ?", {clientId}).toString(), "male");
}

TEST_F(PatientDetailTest, DeletingAMeasurementAsksFirst)
{
    const QString clientId = addPatient({{"full_name", "Ana López"}, {"sex", "female"}, {"birth_date", "1991-06-14"}});
    measureMonthly(clientId);
    auto screen = open(clientId);
    QTableWidget* table = screen->anthropometryCard()->table();
    // Column 7 holds the delete button of each row; row 0 is the newest visit.
    auto* remove = qobject_cast<QPushButton*>(table->cellWidget(0, 7));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->accessibleName(), "Delete measurement");
    QTest::mouseClick(remove, Qt::LeftButton);
    // The button opens a confirmation dialog under the screen; nothing is deleted until it is
    // confirmed.
    auto* confirm = screen->findChild<ConfirmDialog*>();
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 6);
    EXPECT_EQ(lastToast(), "Measurement deleted");
}

TEST_F(PatientDetailTest, DeletingAPatientOffersTheExportFirst)
{
    const QString gymPatient = addPatient({{"full_name", "Gym Member"}});
    // A relation with a gym id is expected to hide the delete button; the screen opened on this
    // line is destroyed at the end of the statement.
    file.db().execute("UPDATE professional_clients SET gym_id = 'gym-1' WHERE client_id = ?", {gymPatient});
    EXPECT_FALSE(open(gymPatient)->deletePatientButton()->isVisibleTo(&window));

    const QString clientId = addPatient({{"full_name", "Ana López"}, {"sex", "female"}, {"birth_date", "1991-06-14"}});
    measureMonthly(clientId);
    auto screen = open(clientId);
    ASSERT_TRUE(screen->deletePatientButton()->isVisibleTo(&window));
    PatientDeleteDialog* dialog = screen->openDeleteDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Delete Ana López?");
    EXPECT_EQ(dialog->exportNote()->text(), "You haven't exported this data. Once deleted it can't be recovered.");
    // Export writes one file into the downloads folder and the note then names it.
    QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->exportNote()->text().startsWith("Saved as ")) << dialog->exportNote()->text().toStdString();
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files).size(), 1);

    // Confirming soft-deletes the relation by setting deleted_at, shows a toast and sends the
    // router back to the patient list.
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(lastToast(), "Ana López was deleted.");
    EXPECT_EQ(router.current().path, "/patients");
    EXPECT_EQ(file.db().queryValue("SELECT COUNT(*) FROM professional_clients WHERE client_id = ? AND deleted_at IS NULL",
                                   {clientId}).toInt(), 0);
}

TEST_F(PatientDetailTest, FoodLogsOfTheChosenDay)
{
    const QString clientId = addPatient({{"full_name", "Ana López"}});
    // Like logFood, but with quantity, serving size and unit chosen per call so null servings can
    // be tested.
    const auto log = [&](const char* id, const char* mealType, double quantity, const QVariant& servingSize,
                         const QVariant& unit, const char* day) {
        file.build().insert("food_logs", {{"id", id}, {"client_id", clientId}, {"meal_type", mealType},
                                          {"logged_at", testNow.toSecsSinceEpoch()}, {"logged_date", day},
                                          {"quantity", quantity}, {"serving_size", servingSize}, {"serving_unit", unit},
                                          {"calories", 320}, {"protein", 12.5}, {"carbs", 40}, {"fat", 9}});
    };
    log("l1", "breakfast", 1.5, 100, "g", "2025-03-15");
    // No serving size or unit, and a meal type without a translation, to check both fallbacks.
    log("l2", "second_breakfast", 1.5, QVariant(), QVariant(), "2025-03-15");
    log("l3", "lunch", 2, 50, "g", "2025-03-10");
    // The card opens on today by the clock, 15 March, so the 10 March log is not shown yet.
    auto screen = open(clientId);
    QTableWidget* table = screen->foodLogsCard()->table();
    ASSERT_EQ(table->rowCount(), 2);
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << table->item(row, column)->text();
        rows << cells.join(" | ");
    }
    // Sorted because the test does not fix the order of rows within a day.
    rows.sort();
    // 1.5 servings of 100 g show as "1.5× (150 g)"; with no serving size only the multiplier is
    // shown. The unknown meal type appears as stored, and with no food id the name is "Unknown
    // food".
    EXPECT_EQ(rows, (QStringList{"Breakfast | Unknown food | 1.5× (150 g) | 320 kcal | 12.5g | 40g | 9g",
                                 "second_breakfast | Unknown food | 1.5× | 320 kcal | 12.5g | 40g | 9g"}));

    screen->foodLogsCard()->dayEdit()->setDate(QDate(2025, 3, 12));
    EXPECT_TRUE(screen->foodLogsCard()->emptyState()->isVisibleTo(screen.get()));
    // Worked value: 2 servings of 50 g give the "(100 g)" shown for 10 March.
    screen->foodLogsCard()->dayEdit()->setDate(QDate(2025, 3, 10));
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 2)->text(), "2× (100 g)");
}

TEST_F(PatientDetailTest, APatientOutsideTheMirrorComesFromTheBackendOrIsNotFound)
{
    // Not in the store file and the fetch throws "offline", so the screen shows its not-found
    // view.
    auto missing = open(QStringLiteral("nobody"));
    EXPECT_EQ(missing->view(), PatientDetailScreen::View::NotFound);

    backendAnswers = true;
    // backendAnswers is now set, so the fetch returns a client without a name and with no
    // measurements.
    auto fromBackend = open(QStringLiteral("remote-client"));
    EXPECT_EQ(fromBackend->view(), PatientDetailScreen::View::Patient);
    EXPECT_EQ(fromBackend->nameLabel()->text(), "No name");
    EXPECT_TRUE(fromBackend->anthropometryCard()->emptyState()->isVisibleTo(fromBackend.get()));
}

// Reads one column top to bottom in the table's current row order, which is what the sort checks
// compare.
QStringList columnTexts(QTableWidget* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

// findChildren searches recursively by default, so labels nested anywhere under the parent are
// included.
QStringList labelTexts(QWidget* parent)
{
    QStringList texts;
    for (QLabel* label : parent->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

TEST_F(PatientDetailTest, IntakeAndWaterOfTheChosenDayAgainstTheActivePlan)
{
    const QString clientId = addPatient({{"full_name", "Ana López"}});
    // A patient with no plan and no logs: intake is hidden and water shows zeros.
    auto bare = open(clientId);
    EXPECT_FALSE(bare->intakeCard()->isVisibleTo(bare.get())) << "no active plan and no logs";
    EXPECT_EQ(bare->waterCard()->totalLabel()->text(), "0 ml");
    EXPECT_EQ(bare->waterCard()->noteLabel()->text(), "No water target set in the active plan");
    EXPECT_TRUE(bare->waterCard()->noLogsLabel()->isVisibleTo(bare.get()));
    // The water card always lays out seven day bars ending on the chosen day, even with no logs.
    EXPECT_EQ(bare->waterCard()->dayBars().size(), 7) << "seven days, zero-filled";

    logFood(clientId, "l1", "breakfast", "2025-03-15", 320);
    logFood(clientId, "l2", "lunch", "2025-03-15", 580);
    auto logsOnly = open(clientId);
    IntakeSummaryCard* intake = logsOnly->intakeCard();
    ASSERT_TRUE(intake->isVisibleTo(logsOnly.get())) << "logs without a plan show totals";
    // Worked value: 320 + 580 = 900 kcal; with no plan there is no target, so the bar stays at 0.
    EXPECT_EQ(intake->valueLabel(0)->text(), "900 kcal");
    EXPECT_EQ(intake->bar(0)->value(), 0);

    // From here on Spring is the active plan, with 1800 kcal and 2500 ml targets.
    addPlan(clientId, "Spring", 1800, 2500);
    logWater(clientId, "w1", "2025-03-15", 1500);
    logWater(clientId, "w2", "2025-03-15", 1100);
    logWater(clientId, "w3", "2025-03-15", 500, true);  // taken back on the phone
    logWater(clientId, "w4", "2025-03-09", 2000);
    auto screen = open(clientId);
    intake = screen->intakeCard();
    EXPECT_EQ(intake->valueLabel(0)->text(), "900 / 1800 kcal");
    // Worked values: 900 / 1800 = 50%; protein is 2 × 12.5 = 25.0 g against 120 g; fat is 2 × 9 =
    // 18.0 g with no target, so its bar stays 0.
    EXPECT_EQ(intake->bar(0)->value(), 50);
    EXPECT_EQ(intake->valueLabel(1)->text(), "25.0 / 120.0 g");
    EXPECT_EQ(intake->valueLabel(3)->text(), "18.0 g") << "no fat target";
    EXPECT_EQ(intake->bar(3)->value(), 0);

    WaterCard* water = screen->waterCard();
    // Worked value: 1500 + 1100 = 2600 ml, with the undone 500 ml left out. 2600 / 2500 = 104%,
    // shown in the text while the bar value is held at 100.
    EXPECT_EQ(water->totalLabel()->text(), "2600 ml of 2500 ml");
    EXPECT_EQ(water->bar()->value(), 100);
    EXPECT_EQ(water->bar()->text(), "104%");
    EXPECT_FALSE(water->noLogsLabel()->isVisibleTo(screen.get()));
    const QList<WaterDayBar*> bars = water->dayBars();
    ASSERT_EQ(bars.size(), 7);
    // Seven days ending on 15 March start on 9 March, which holds the 2000 ml entry; 10 March,
    // bars[1], has no logs.
    EXPECT_EQ(bars.first()->accessibleName(), "2025-03-09: 2000 ml");
    EXPECT_EQ(bars.last()->accessibleName(), "2025-03-15: 2600 ml");
    EXPECT_DOUBLE_EQ(bars.last()->heightPercent(), 100);
    EXPECT_DOUBLE_EQ(bars[1]->heightPercent(), 0);

    // A day without logs: nothing to export, zero intake against the plan, its own seven days.
    screen->foodLogsCard()->dayEdit()->setDate(QDate(2025, 3, 12));
    EXPECT_TRUE(screen->foodLogsCard()->emptyState()->isVisibleTo(screen.get()));
    EXPECT_FALSE(screen->foodLogsCard()->exportButton()->isVisibleTo(screen.get()));
    // Changing the day also moves intake and water: 12 March has no logs, and its seven bars start
    // on 6 March.
    EXPECT_EQ(intake->valueLabel(0)->text(), "0 / 1800 kcal");
    EXPECT_EQ(water->dayBars().first()->accessibleName(), "2025-03-06: 0 ml");
    EXPECT_EQ(water->totalLabel()->text(), "0 ml of 2500 ml");
    EXPECT_TRUE(water->noLogsLabel()->isVisibleTo(screen.get()));
}

TEST_F(PatientDetailTest, MealPlansAreAssignedToggledAndOpened)
{
    const QString clientId = addPatient({{"full_name", "Ana López"}});
    auto empty = open(clientId);
    EXPECT_TRUE(empty->mealPlansCard()->emptyState()->isVisibleTo(empty.get()));
    // Hidden because no template exists yet when this screen opens.
    EXPECT_FALSE(empty->mealPlansCard()->templateBox()->isVisibleTo(empty.get())) << "no templates to assign";
    // The empty state's action is expected to open the new meal plan route.
    QTest::mouseClick(empty->mealPlansCard()->emptyState()->action(), Qt::LeftButton);
    EXPECT_EQ(router.current().path, "/meal-plans/new");

    const QString spring = addPlan(clientId, "Spring", 1800, 2500);
    addPlan(clientId, "Winter", std::nullopt, std::nullopt, false);
    // No client id makes this a template of the professional, offered for assignment but not
    // listed as a patient plan.
    const QString keto = mealPlans.createMealPlan({professional, std::nullopt, "Keto base"});
    auto screen = open(clientId);
    MealPlansCard* card = screen->mealPlansCard();
    QTableWidget* table = card->table();
    // Only the two plans of the patient are listed, and their store order is kept to check the
    // third header click.
    ASSERT_EQ(table->rowCount(), 2);
    const QStringList storeOrder = columnTexts(table, 0);

    // Sorting by calories puts the plan without a target last in both directions.
    card->header()->cycle(1);
    EXPECT_EQ(columnTexts(table, 1).join(","), "1800 kcal,-");
    card->header()->cycle(1);
    EXPECT_EQ(columnTexts(table, 1).join(","), "1800 kcal,-");
    card->header()->cycle(1);
    EXPECT_EQ(columnTexts(table, 0), storeOrder);

    // Activating Winter deactivates Spring.
    const int winterRow = int(storeOrder.indexOf("Winter"));
    // Column 3 holds a widget whose toggle button is found by object name.
    auto* toggle = table->cellWidget(winterRow, 3)->findChild<QPushButton*>("togglePlan");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(), "Activate");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(file.db().queryValue("SELECT is_active FROM meal_plans WHERE id = ?", {spring}).toInt(), 0);
    // Exactly one plan of the patient is expected to be active afterwards, and it is marked
    // pending sync.
    EXPECT_EQ(file.db().queryValue("SELECT COUNT(*) FROM meal_plans WHERE client_id = ? AND is_active = 1 AND pending_sync = 1",
                                   {clientId}).toInt(), 1);

    EXPECT_FALSE(card->assignButton()->isEnabled()) << "nothing chosen yet";
    // findData matches the template by its id stored as item data.
    card->templateBox()->setCurrentIndex(card->templateBox()->findData(keto));
    QTest::mouseClick(card->assignButton(), Qt::LeftButton);
    EXPECT_EQ(lastToast(), "Meal plan updated successfully");
    EXPECT_EQ(table->rowCount(), 3);
    // Once assigned, the template is a plan of the patient and leaves the template box.
    EXPECT_EQ(card->templateBox()->findData(keto), -1) << "the template now belongs to the patient";

    table->setCurrentCell(0, 0);
    // Return on a selected row opens that plan's route; the exact id is not checked.
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(router.current().path.startsWith("/meal-plans/")) << router.current().path.toStdString();
}

TEST_F(PatientDetailTest, TheDaysFoodLogsAreSavedAsCsv)
{
    const QString clientId = addPatient({{"full_name", "Ana López"}});
    logFood(clientId, "l1", "breakfast", "2025-03-15", 320);
    auto screen = open(clientId);
    QPushButton* exportButton = screen->foodLogsCard()->exportButton();
    // The export button shows only for a day that has logs.
    ASSERT_TRUE(exportButton->isVisibleTo(screen.get()));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    const QStringList files = QDir(downloads.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(lastToast(), "Saved as " + files.first());
    EXPECT_TRUE(files.first().startsWith("food-logs-Ana")) << files.first().toStdString();
    QFile csv(QDir(downloads.path()).filePath(files.first()));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n');
    // Splitting on '\n' gives exactly two parts, so the file holds the header and one row with no
    // trailing newline.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Date,Meal Type,Food,Quantity (g),Calories,Protein (g),Carbs (g),Fat (g)");
    // The row starts with the date, which is not checked; quantity is the 1 serving of logFood.
    EXPECT_TRUE(lines[1].endsWith(",breakfast,Unknown food,1,320,12.5,40,9")) << lines[1].toStdString();

    // A downloads folder that cannot take the file: an error toast, nothing claimed.
    QFile blocker(QDir(downloads.path()).filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The folder callback reads this member on each call, so the next export uses the blocker
    // path.
    downloadsFolder = blocker.fileName();
    QTest::mouseClick(exportButton, Qt::LeftButton);
    EXPECT_EQ(lastToast(), translate("errors.generic"));
}

TEST_F(PatientDetailTest, TheHistorySortsByClickAndByKeyboard)
{
    const QString clientId = addPatient({{"full_name", "Ana López"}, {"sex", "female"}, {"birth_date", "1991-06-14"}});
    measureMonthly(clientId);
    // A visit with only a waist measured: no weight.
    file.build().insert("anthropometry", {{"id", "m-waist"}, {"client_id", clientId}, {"measured_at", QDateTime(QDate(2024, 12, 30), QTime(9, 0)).toSecsSinceEpoch()},
                                          {"waist_cm", 72.0}, {"formula_used", "basic"}});
    auto screen = open(clientId);
    QTableWidget* table = screen->anthropometryCard()->table();
    SortableHeader* header = screen->anthropometryCard()->historyHeader();
    const QStringList newestFirst = columnTexts(table, 1);
    ASSERT_EQ(newestFirst.size(), 8);

    // Clicks five pixels inside the weight section at mid height, which is the first step of that
    // column's cycle.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    // Ascending: the lightest weight, 62.4 kg, comes first and the row without weight last.
    EXPECT_EQ(columnTexts(table, 1).first(), "62.4 kg");
    EXPECT_EQ(columnTexts(table, 1).last(), "—") << "a missing weight sorts last";
    header->cycle(1);
    EXPECT_EQ(columnTexts(table, 1).first(), "66.2 kg");
    EXPECT_EQ(columnTexts(table, 1).last(), "—") << "last in both directions";
    header->cycle(1);
    EXPECT_EQ(columnTexts(table, 1), newestFirst) << "the third click restores the screen's order";

    // Keyboard: the header takes focus; Right moves to the weight column, Space sorts it.
    header->setFocus();
    QTest::keyClick(header, Qt::Key_Right);
    QTest::keyClick(header, Qt::Key_Space);
    EXPECT_EQ(columnTexts(table, 1).first(), "62.4 kg");
    // Space started the cycle with an ascending sort, so Enter moves it on to descending.
    QTest::keyClick(header, Qt::Key_Enter);
    EXPECT_EQ(columnTexts(table, 1).first(), "66.2 kg");
    // The delete buttons follow their rows.
    auto* remove = qobject_cast<QPushButton*>(table->cellWidget(0, 7));
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    auto* confirm = screen->findChild<ConfirmDialog*>();
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(columnTexts(table, 1).contains("66.2 kg"));
}

TEST_F(PatientDetailTest, TheTrainerShowsOnlyWithThePatientsConsent)
{
    const QString clientId = addPatient({{"full_name", "Ana López"}});
    // Scripted training data: one trainer, a name and one active routine with three days.
    training.trainers = QJsonArray{QJsonObject{{"professional_id", "t-1"}}};
    training.name = "Marco Rossi";
    training.routines = QJsonDocument::fromJson(R"([{"id": "r1", "name": "Strength", "is_active": true,
        "routine_days": [{"day_name": "Legs", "weekday": 1, "exercises": [{"id": "e1"}, {"id": "e2"}]},
                         {"day_name": "day-0", "weekday": null, "exercises": []},
                         {"day_name": "", "weekday": null, "exercises": [{"id": "e3"}]}]}])").array();
    auto withoutConsent = open(clientId);
    EXPECT_TRUE(labelTexts(withoutConsent->trainingCard()->emptyState()).contains("Data sharing disabled"));
    // Without shared data the card is expected to show its notice and not call the training source
    // at all.
    EXPECT_TRUE(training.calls.isEmpty()) << "no consent, no network";

    // Turning on share_cross_data in the relation lets the next screen load the trainer and
    // routines.
    file.db().execute("UPDATE professional_clients SET share_cross_data = 1 WHERE client_id = ?", {clientId});
    auto screen = open(clientId);
    TrainingCard* card = screen->trainingCard();
    ASSERT_FALSE(card->isLoading());
    EXPECT_EQ(card->trainerLabel()->text(), "Trainer: Marco Rossi");
    QStringList chips;
    for (QLabel* label : card->routinesBox()->findChildren<QLabel*>())
        chips << label->text();
    EXPECT_TRUE(chips.contains("Legs · Monday · 2 exercises")) << chips.join(" | ").toStdString();
    EXPECT_TRUE(chips.contains("Monday · 0 exercises"));
    EXPECT_TRUE(chips.contains("Day 3 · 1 exercises"));

    // With routine loading failing, the routine box is hidden and the card shows a load error.
    training.failRoutines = true;
    auto offline = open(clientId);
    EXPECT_FALSE(offline->trainingCard()->routinesBox()->isVisibleTo(offline.get()));
    EXPECT_TRUE(labelTexts(offline->trainingCard()->emptyState()).contains("Could not load training data"));
}

TEST_F(PatientDetailTest, Screenshots)
{
    const QString clientId = addPatient({{"full_name", "María José Ortega"}, {"sex", "female"}, {"birth_date", "1991-06-14"}});
    // Data sharing on, so the training card is filled in the screenshots.
    file.db().execute("UPDATE professional_clients SET share_cross_data = 1 WHERE client_id = ?", {clientId});
    measureMonthly(clientId);
    addPlan(clientId, "Spring recomposition", 1800, 2200);
    addPlan(clientId, "Winter maintenance", 2000, 2000, false);
    mealPlans.createMealPlan({professional, std::nullopt, "Mediterranean base"});
    // A day of logs with foods of the USDA table, each at its usual portion.
    const QList<std::pair<int, const char*>> meals{{0, "breakfast"}, {1, "breakfast"}, {2, "morning_snack"},
                                                   {4, "lunch"},     {5, "lunch"},     {6, "lunch"},
                                                   {3, "afternoon_snack"}, {8, "dinner"}, {14, "dinner"}};
    int logIndex = 0;
    for (const auto& [foodIndex, mealType] : meals) {
        // Picks foods of the table by index; each index appears once, so each food row is inserted
        // once.
        const test::TableFood& food = test::tableFoods().at(foodIndex);
        const QString foodId = QStringLiteral("food-") + food.ndbNumber;
        file.build().insert("foods", {{"id", foodId}, {"name", food.name}, {"serving_size", 100}, {"serving_unit", "g"},
                                      {"calories", food.per100g.calories}, {"protein", food.per100g.protein},
                                      {"carbs", food.per100g.carbs}, {"fat", food.per100g.fat}, {"source", "usda"}});
        // Portions are in grams against the 100 g serving, so a 150 g portion logs 1.5 servings.
        const double servings = food.portionGrams / 100;
        const Nutrients eaten = computeItemNutrients(food.per100g, food.portionGrams, 100);
        // Elements of a braced list are evaluated left to right, so the id's increment happens
        // before logged_at reads logIndex. Worked value: s1 is logged 9 hours before noon, at
        // 03:00, and s9 at 11:00.
        file.build().insert("food_logs", {{"id", QStringLiteral("s%1").arg(++logIndex)}, {"client_id", clientId},
                                          {"food_id", foodId}, {"meal_type", mealType},
                                          {"logged_at", testNow.toSecsSinceEpoch() - 3600 * (10 - logIndex)},
                                          {"logged_date", "2025-03-15"}, {"quantity", servings},
                                          {"calories", eaten.calories}, {"protein", eaten.protein},
                                          {"carbs", eaten.carbs}, {"fat", eaten.fat}});
    }
    const QList<std::pair<const char*, double>> water{{"2025-03-09", 1800}, {"2025-03-10", 2250}, {"2025-03-11", 1500},
                                                      {"2025-03-12", 2400}, {"2025-03-13", 900},  {"2025-03-14", 2100},
                                                      {"2025-03-15", 1650}};
    int waterIndex = 0;
    for (const auto& [day, ml] : water)
        logWater(clientId, QStringLiteral("w%1").arg(++waterIndex).toUtf8().constData(), day, ml);
    training.trainers = QJsonArray{QJsonObject{{"professional_id", "t-1"}}};
    training.name = "Marco Rossi";
    training.routines = QJsonDocument::fromJson(R"([{"id": "r1", "name": "Strength 3×", "is_active": true,
        "routine_days": [{"day_name": "Legs", "weekday": 1, "exercises": [{"id": "e1"}, {"id": "e2"}, {"id": "e3"}]},
                         {"day_name": "Upper body", "weekday": 3, "exercises": [{"id": "e4"}, {"id": "e5"}]},
                         {"day_name": "viernes", "weekday": 5, "exercises": [{"id": "e6"}, {"id": "e7"}, {"id": "e8"}]}]},
        {"id": "r2", "name": "Base endurance", "is_active": false,
         "routine_days": [{"day_name": "day-1", "weekday": null, "exercises": [{"id": "e9"}]}]}])").array();

    // Created first so each save has a folder to write into.
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    // Three languages in light and dark make six images, each from a freshly opened screen so
    // texts and colours come from the current settings.
    for (const QString language : {"en", "es", "it"}) {
        appTranslator().setLanguage(language);
        for (const bool dark : {false, true}) {
            appearance().apply(dark);
            auto screen = open(clientId);
            // Six months back from 15 March covers the visits from October to March.
            screen->periodBox()->setCurrentIndex(screen->periodBox()->findData(int(TrendPeriod::sixMonths)));
            QCoreApplication::processEvents();
            // The page background is grabbed rather than the window, so the image holds the screen
            // alone.
            auto* page = screen->findChild<QWidget*>("pageBackground");
            ASSERT_TRUE(page);
            EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/patient-detail-%1-%2.png")
                                                       .arg(language, dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        }
    }
    // The language and theme were changed for the loop; they are reset so tests that run
    // afterwards start in English and light mode.
    appearance().apply(false);
    appTranslator().setLanguage(QStringLiteral("en"));
}

} // namespace
} // namespace sapor
