// Times loading the patient list as the dashboard and the patients screen need it, on a local
// mirror holding a large practice, against one SELECT count(*) over the food logs.

#include "core/Clock.h"
#include "domain/patients/PatientActivityStore.h"
#include "domain/patients/PatientStore.h"
#include "store/LocalDatabase.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace sapor;

// With kDaysOfLogs, these constants are also baked into the CTE texts below through arg(), not
// bound as parameters.
constexpr int kPatients = 250;
constexpr int kDaysOfLogs = 365;
// Number of runs behind each timing.
constexpr int kRuns = 15;
const QString kProfessional = QStringLiteral("bench-nutritionist");

// Patient numbers 1..250, and day numbers 0..364 back from today.
const QString kPatientNumbers = QStringLiteral(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(kPatients);
// Crosses patient numbers with day numbers, 250 * 365 rows before any filter.
const QString kPatientDays = QStringLiteral(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1), "
    "d(day) AS (SELECT 0 UNION ALL SELECT day + 1 FROM d WHERE day < %2) ").arg(kPatients).arg(kDaysOfLogs - 1);

// Every patient is active with a goal and a plan; they stopped logging 0 to 5 days ago, some
// plans have ended or end soon, and measurements are monthly.
void generatePractice(Database& db)
{
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const qint64 todayNoon = QDateTime(QDate::currentDate(), QTime(12, 0)).toSecsSinceEpoch();
    Transaction transaction(db);
    // Each insert places the CTE right after its column list, as the start of its SELECT.
    db.execute(QStringLiteral("INSERT INTO profiles (id, email, full_name, role, created_at) ") + kPatientNumbers +
               QStringLiteral("SELECT 'patient-' || i, 'patient' || i || '@example.test', 'Patient ' || i, 'client', 0 "
                              "FROM n"));
    // The goal cycles with i % 3: 0 is lose, 1 maintain and 2 gain.
    db.execute(QStringLiteral("INSERT INTO professional_clients (id, professional_id, client_id, status, "
                              "service_type, invited_at, goal) ") + kPatientNumbers +
               QStringLiteral("SELECT 'relation-' || i, ?, 'patient-' || i, 'active', 'nutrition', 0, "
                              "CASE i % 3 WHEN 0 THEN 'lose' WHEN 1 THEN 'maintain' ELSE 'gain' END FROM n"),
               {kProfessional});
    // Three meals a day. WHERE day >= i % 6 drops each patient's most recent i % 6 days: patient 6
    // logs through today, while patient 5 last logged five days ago. Patient i has 3 * (365 - i %
    // 6) rows.
    db.execute(QStringLiteral("INSERT INTO food_logs (id, client_id, meal_type, logged_at, logged_date, quantity, "
                              "calories, protein, carbs, fat) ") + kPatientDays +
               QStringLiteral(", k(meal) AS (SELECT 1 UNION ALL SELECT meal + 1 FROM k WHERE meal < 3) "
                              "SELECT 'food-' || i || '-' || day || '-' || meal, 'patient-' || i, "
                              "CASE meal WHEN 1 THEN 'breakfast' WHEN 2 THEN 'lunch' ELSE 'dinner' END, "
                              "? - day * 86400 + meal * 3600, date(?, '-' || day || ' days'), 1, "
                              "150 + 40 * meal, 10 + meal, 20 + meal, 5 + meal "
                              "FROM n, d, k WHERE day >= i % 6"),
               {todayNoon, today});
    // Two glasses a day, 250 and 500 ml, for every patient on every day, with no gaps.
    db.execute(QStringLiteral("INSERT INTO water_logs (id, client_id, amount_ml, logged_date, logged_at) ") +
                   kPatientDays +
                   QStringLiteral(", k(glass) AS (SELECT 1 UNION ALL SELECT glass + 1 FROM k WHERE glass < 2) "
                                  "SELECT 'water-' || i || '-' || day || '-' || glass, 'patient-' || i, 250 * glass, "
                                  "date(?, '-' || day || ' days'), ? - day * 86400 FROM n, d, k"),
               {today, todayNoon});
    // Twelve measurements per patient, months 0 to 11. measured_at steps back 30 days per month
    // plus i % 40 days: patient 45 at month 2 is 65 days before noon today.
    db.execute(QStringLiteral("INSERT INTO anthropometry (id, client_id, measured_by, measured_at, weight_kg, "
                              "height_cm, body_fat_pct, muscle_mass_pct, triceps_mm, subscapular_mm, "
                              "supraespinal_mm, abdominal_mm, thigh_mm, calf_mm) ") + kPatientNumbers +
               QStringLiteral(", m(month) AS (SELECT 0 UNION ALL SELECT month + 1 FROM m WHERE month < 11) "
                              "SELECT 'measurement-' || i || '-' || month, 'patient-' || i, ?, "
                              "? - (month * 30 + i % 40) * 86400, 70 + i % 30 - month * 0.2, 165 + i % 25, "
                              "25 - month * 0.1 + (i % 5) * 0.2, 40 + month * 0.1, 10, 12, 8, 20, 15, 9 FROM n, m"),
               {kProfessional, todayNoon});
    // Only every third patient's plan gets an end date, today plus (i % 20) - 5 days. That ranges
    // from 5 days ago to 14 days ahead: i = 3 ended 2 days ago and i = 6 ends tomorrow. Other
    // plans get NULL from the CASE, which has no ELSE.
    db.execute(QStringLiteral("INSERT INTO meal_plans (id, professional_id, client_id, name, is_active, "
                              "target_calories, water_target_ml, end_date, created_at, updated_at) ") + kPatientNumbers +
               QStringLiteral("SELECT 'plan-' || i, ?, 'patient-' || i, 'Plan ' || i, 1, 1800, 2000, "
                              "CASE WHEN i % 3 = 0 THEN date(?, ((i % 20) - 5) || ' days') END, 0, 0 FROM n"),
               {kProfessional, today});
    // Seven days per plan, ordered 0 to 6. "order" is quoted because it is an SQL keyword.
    db.execute(QStringLiteral("INSERT INTO meal_plan_days (id, meal_plan_id, day_name, \"order\") ") + kPatientNumbers +
               QStringLiteral(", w(day) AS (SELECT 1 UNION ALL SELECT day + 1 FROM w WHERE day < 7) "
                              "SELECT 'plan-' || i || '-day-' || day, 'plan-' || i, 'Day ' || day, day - 1 FROM n, w"));
    // Four meals per existing plan day, drawn from a JSON array with json_each: value becomes the
    // meal type and key (0 to 3) the order.
    db.execute(QStringLiteral("INSERT INTO meals (id, meal_plan_day_id, meal_type, \"order\") "
                              "SELECT day.id || '-meal-' || slot.value, day.id, slot.value, slot.key "
                              "FROM meal_plan_days AS day, "
                              "json_each('[\"breakfast\",\"lunch\",\"snack\",\"dinner\"]') AS slot"));
    // Three items for each meal row, all on food-1, with ids and orders 0 to 2. That gives 250 * 7
    // * 4 * 3 = 21000 items.
    db.execute(QStringLiteral("INSERT INTO meal_items (id, meal_id, food_id, calories, protein, carbs, fat, \"order\") "
                              "SELECT meal.id || '-item-' || item.value, meal.id, 'food-1', 200, 10, 25, 6, item.value "
                              "FROM meals AS meal, json_each('[0,1,2]') AS item"));
    transaction.commit();
}

// Median and fastest of the runs, in milliseconds.
struct Timing
{
    double medianMs;
    double fastestMs;
};

// Calls run kRuns times and sorts the times. It returns element size/2 (index 7 of 15) as the
// median and the first element as the fastest.
Timing time(const std::function<void()>& run)
{
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        runs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    return {runs[runs.size() / 2], runs.front()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    LocalDatabase local(dir.filePath(QStringLiteral("mealwright.db")));
    if (!local.initializeDatabase()) {
        std::fprintf(stderr, "patients_bench: the local database could not be set up\n");
        return 1;
    }
    try {
        Database& db = local.database();
        generatePractice(db);
        const qint64 foodLogs = db.queryValue(QStringLiteral("SELECT count(*) FROM food_logs")).toLongLong();

        PatientStore patients(local, {});
        PatientActivityStore activity(local);
        qsizetype reasons = 0;
        // The timed unit covers loading the patients, loading activity for exactly their ids, and
        // counting attention reasons for each patient against the clock's now.
        const Timing list = time([&] {
            patients.loadPatients(kProfessional);
            QStringList ids;
            for (const PatientEntry& patient : patients.state().patients)
                ids.append(patient.client_id);
            activity.load(ids);
            const QDateTime now = appClock().now();
            // Reset on every run, so after the timing it holds the last run's total only.
            reasons = 0;
            for (const PatientEntry& patient : patients.state().patients)
                reasons += attentionReasons(
                               attentionSubjectOf(patient, activity.state().byClient.value(patient.client_id)), now)
                               .size();
        });
        const Timing count = time([&] { db.queryValue(QStringLiteral("SELECT count(*) FROM food_logs")); });

        std::printf("practice              %d patients, %lld food logs\n", kPatients, foodLogs);
        std::printf("patient list          %8.2f ms median, %8.2f ms fastest (%lld patients with trends, "
                    "%lld attention reasons)\n",
                    list.medianMs, list.fastestMs, qint64(patients.state().patients.size()), qint64(reasons));
        std::printf("SELECT count(*)       %8.2f ms median, %8.2f ms fastest over the food logs\n", count.medianMs,
                    count.fastestMs);
        // Median against median, so one slow run affects neither figure.
        std::printf("the list takes %.1f count(*) times (median against median)\n", list.medianMs / count.medianMs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "patients_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
