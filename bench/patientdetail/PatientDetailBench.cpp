// Prints the latency of opening the patient detail screen for the busiest patient of a large
// practice (building the widgets, loading every card from the mirror and drawing the whole
// page into an image) beside the store reads alone that the screen makes, measured in the
// same run: p50 and p99, in wall time and in this thread's CPU time.

#include "domain/anthropometry/MeasurementFixtures.h"

#include "domain/anthropometry/AnthropometryStore.h"
#include "domain/mealplans/MealPlanStore.h"
#include "domain/patients/FoodLogStore.h"
#include "domain/patients/PatientStore.h"
#include "domain/patients/WaterLogStore.h"
#include "host/fakes/FakeHostServices.h"
#include "store/LocalDatabase.h"
#include "ui/patientdetail/PatientDetailScreen.h"
#include "ui/shell/Routes.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "support/Latency.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace sapor;

namespace {

// Shape of the generated practice. Only patient-1 also gets logs and measurements.
constexpr int patients = 250;
constexpr int templates = 40;
// 365 days times 8 food logs gives 2920 food logs, and times 10 water logs gives 3650 water logs;
// these are the counts printed at the end.
constexpr int daysOfLogs = 365;
constexpr int foodLogsPerDay = 8;
constexpr int waterLogsPerDay = 10;
// 104 weekly measurements cover two years.
constexpr int weeklyMeasurements = 104;
// Each latency is taken over this many runs.
constexpr int runs = 60;
// This professional owns every relation, plan and template that is generated, and the screen reads
// as this professional.
const QString professional = QStringLiteral("bench-nutritionist");
const QString busiest = QStringLiteral("patient-1");

// Latency fields are in microseconds; dividing by 1000 prints milliseconds.
void print(const char* label, const bench::Latency& latency)
{
    std::printf("  %-44s wall p50 %8.2f ms p99 %8.2f ms | cpu p50 %8.2f ms p99 %8.2f ms\n", label, latency.wall.p50Us / 1000,
                latency.wall.p99Us / 1000, latency.cpu.p50Us / 1000, latency.cpu.p99Us / 1000);
}

// 250 active patients with a plan each and 40 templates; patient-1 logs eight foods and ten
// glasses of water a day for a year and is measured weekly with the full ISAK profile for two.
void generatePractice(LocalDatabase& local, AnthropometryStore& anthropometry)
{
    Database& db = local.database();
    const QDate today = QDate::currentDate();
    // Local noon today as Unix seconds; every log time is an offset from it.
    const qint64 todayNoon = QDateTime(today, QTime(12, 0)).toSecsSinceEpoch();
    // Recursive CTE yielding i = 1..N, where N is the first bound parameter. Because it is
    // prepended to each insert, N must come first in that insert's bind list.
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ");
    // Yields day = 0..N and slot = 1..M. Crossed in FROM d, k they give (N+1)*M rows: with N = 364
    // and 8 slots, 365 * 8 = 2920 food logs.
    const QString days = QStringLiteral("WITH RECURSIVE d(day) AS (SELECT 0 UNION ALL SELECT day + 1 FROM d WHERE day < ?), "
                                        "k(slot) AS (SELECT 1 UNION ALL SELECT slot + 1 FROM k WHERE slot < ?) ");
    Transaction transaction(db);
    db.execute(numbers + QStringLiteral("INSERT INTO profiles (id, email, full_name, role, sex, birth_date, created_at) "
                                        "SELECT 'patient-' || i, 'patient' || i || '@example.test', 'Patient ' || i, "
                                        "'client', 'female', '1991-06-14', 0 FROM n"),
               {patients});
    db.execute(numbers + QStringLiteral("INSERT INTO professional_clients (id, professional_id, client_id, status, "
                                        "service_type, invited_at, goal) SELECT 'relation-' || i, ?, 'patient-' || i, "
                                        "'active', 'nutrition', 0, 'lose' FROM n"),
               {patients, professional});
    // Each patient gets one active plan with targets. The templates inserted next have no client
    // and is_active 0.
    db.execute(numbers + QStringLiteral("INSERT INTO meal_plans (id, professional_id, client_id, name, is_active, "
                                        "target_calories, target_protein, target_carbs, target_fat, water_target_ml, "
                                        "created_at, updated_at) SELECT 'plan-' || i, ?, 'patient-' || i, 'Plan ' || i, "
                                        "1, 1800, 120, 200, 60, 2200, 0, 0 FROM n"),
               {patients, professional});
    db.execute(numbers + QStringLiteral("INSERT INTO meal_plans (id, professional_id, name, is_active, created_at, "
                                        "updated_at) SELECT 'template-' || i, ?, 'Template ' || i, 0, 0, 0 FROM n"),
               {templates, professional});
    // Meal type cycles with slot % 4. logged_at is noon minus day days plus slot half-hours: day
    // 2, slot 3 is noon two days ago plus 90 minutes. logged_date is today moved back day days by
    // SQLite's date().
    db.execute(days + QStringLiteral("INSERT INTO food_logs (id, client_id, meal_type, logged_at, logged_date, quantity, "
                                     "serving_size, serving_unit, calories, protein, carbs, fat) "
                                     "SELECT 'food-' || day || '-' || slot, ?, "
                                     "CASE slot % 4 WHEN 0 THEN 'breakfast' WHEN 1 THEN 'lunch' WHEN 2 THEN 'dinner' "
                                     "ELSE 'afternoon_snack' END, ? - day * 86400 + slot * 1800, "
                                     "date(?, '-' || day || ' days'), 1.5, 100, 'g', 150 + slot, 8, 20, 5 FROM d, k"),
               {daysOfLogs - 1, foodLogsPerDay, busiest, todayNoon, today.toString(Qt::ISODate)});
    // Water uses the same day-and-slot grid, with 10 glasses of 250 ml per day.
    db.execute(days + QStringLiteral("INSERT INTO water_logs (id, client_id, amount_ml, logged_date, logged_at) "
                                     "SELECT 'water-' || day || '-' || slot, ?, 250, date(?, '-' || day || ' days'), "
                                     "? - day * 86400 + slot * 1800 FROM d, k"),
               {daysOfLogs - 1, waterLogsPerDay, busiest, today.toString(Qt::ISODate), todayNoon});
    transaction.commit();
    // Counts weeks down from 103 to 0, so measurements are added oldest first and week 0 is dated
    // today. The three values passed drift by 0.05, 0.02 and 0.01 per week and reach 70, 78 and 20
    // in the latest week.
    for (int week = weeklyMeasurements - 1; week >= 0; --week) {
        MeasurementRecord record = sapor::testing::demoMeasurement(today.addDays(-7 * week).toString(Qt::ISODate),
                                                                   70 - week * 0.05, 78 - week * 0.02, 20 - week * 0.01);
        record.client_id = busiest;
        anthropometry.addMeasurement(record);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is set only when the caller has not chosen one, so the bench can also
    // run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The appearance is applied before any screen is built.
    appearance().apply(false);
    QTemporaryDir dir;
    LocalDatabase local(dir.filePath(QStringLiteral("mealwright.db")));
    if (!local.initializeDatabase()) {
        std::fprintf(stderr, "patientdetail_bench: the local database could not be set up\n");
        return 1;
    }
    try {
        // Every store works on the same LocalDatabase, and so on the same file that
        // generatePractice filled.
        PatientStore patientStore(local, {});
        AnthropometryStore anthropometry(local);
        FoodLogStore foodLogs(local);
        WaterLogStore water(local);
        MealPlanStore mealPlans(local);
        generatePractice(local, anthropometry);

        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Baseline: the same store reads the screen makes, for the same professional, patient and
        // day, with no widgets involved.
        const bench::Latency reads = bench::measure([&] {
            patientStore.loadPatients(professional);
            mealPlans.loadMealPlans(professional);
            mealPlans.loadBacklogPlans(professional);
            anthropometry.getHistory(busiest);
            foodLogs.loadDailyLogs(busiest, today);
            foodLogs.loadDailySummary(busiest, today);
            water.loadRecent(busiest, today, 7);
        }, runs, 3);

        Toasts toasts;
        fakes::FakeHtmlPrinter printer;
        Router router;
        router.setSignedIn(true);
        // A training source whose three coroutines return an empty array or no value, so the
        // screen gets no training data.
        const CrossTrainingSource noTraining{
            [](QString) -> QCoro::Task<QJsonArray> { co_return QJsonArray(); },
            [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
            [](QString) -> QCoro::Task<QJsonArray> { co_return QJsonArray(); },
        };
        const QSize window(1280, 900);
        QImage page;
        // Each run constructs a fresh screen inside the lambda, so building, loading and drawing
        // are all timed. The screen is destroyed when each run ends.
        const bench::Latency render = bench::measure([&] {
            PatientDetailScreen screen({patientStore, anthropometry, foodLogs, water, mealPlans, noTraining, toasts,
                                        printer, router, [] { return professional; }, {},
                                        [&dir] { return dir.path(); }},
                                       busiest);
            screen.resize(window);
            screen.show();
            // Lets the shown screen handle its pending events before the page is grabbed.
            QCoreApplication::processEvents();
            // Only the child named pageBackground is drawn, so the page size printed below is that
            // widget's, which can differ from the 1280 x 900 window.
            page = screen.findChild<QWidget*>(QStringLiteral("pageBackground"))->grab().toImage();
        }, runs, 3);

        std::printf("patient detail of the busiest patient: %d patients, %d templates; %d food logs, %d water logs, "
                    "%d measurements; %d runs each\n",
                    patients, templates, daysOfLogs * foodLogsPerDay, daysOfLogs * waterLogsPerDay, weeklyMeasurements,
                    runs);
        // SAPOR_BENCH_PAGE=<file.png> keeps the last drawn page for a look.
        if (!qEnvironmentVariableIsEmpty("SAPOR_BENCH_PAGE"))
            page.save(qEnvironmentVariable("SAPOR_BENCH_PAGE"));
        print("baseline: the screen's store reads", reads);
        print("screen built, loaded and drawn (full page)", render);
        // Both ratios divide the full screen's p50 by the reads' p50, wall and CPU time kept
        // apart.
        std::printf("  page %d x %d px; the full screen takes %.1f times the bare reads (wall p50), %.1f (cpu p50)\n",
                    page.width(), page.height(), render.wall.p50Us / reads.wall.p50Us, render.cpu.p50Us / reads.cpu.p50Us);
    } catch (const std::exception& error) {
        // Any exception from generating data or from the runs ends with a message and exit code 1.
        std::fprintf(stderr, "patientdetail_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
