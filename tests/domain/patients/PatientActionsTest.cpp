// The patient store's changes: queued server calls mirrored locally, and the deletion purge.
#include "PracticeFixture.h"

#include "backend/ServerOperations.h"
#include "core/Clock.h"
#include "domain/patients/FoodLogStore.h"
#include "domain/patients/PatientStore.h"
#include "i18n/Translator.h"
#include "store/SyncBookkeeping.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace sapor {
namespace {

// The fixture holds a store file at the fixture's time, a builder that seeds it, and a
// PatientStore. The store's remote detail reader records each requested id in remoteReads and
// answers through remoteAnswer, which a test assigns before any read falls through to it.
class PatientActions : public ::testing::Test
{
protected:
    // Reads the queue back through SyncBookkeeping on the same local database and keeps only each
    // entry's function and arguments. Tests can then compare it, in queue order, with the RpcCall
    // builders.
    QList<RpcCall> queued()
    {
        QList<RpcCall> calls;
        for (const QueuedRpc& entry : SyncBookkeeping(file.local).getQueuedRpcs())
            calls.append({entry.fn, entry.args});
        return calls;
    }
    QVariant value(const QString& sql, const QVariantList& params) { return file.db().queryValue(sql, params); }
    // The table name is spliced into the SQL with arg because it cannot be a bound parameter, so
    // only fixed table names from the tests pass through here.
    int count(const QString& table, const QString& clientId)
    {
        return value(QStringLiteral("SELECT count(*) FROM %1 WHERE client_id = ?").arg(table), {clientId}).toInt();
    }
    // Looks in the store's in-memory list, not the database, so it checks what the screen shows.
    // It throws when the client is absent, so a missing entry fails the test.
    const PatientEntry& entryOf(const QString& clientId)
    {
        for (const PatientEntry& patient : patients.state().patients)
            if (patient.client_id == clientId)
                return patient;
        throw std::runtime_error("no such entry");
    }

    // Members are built in order and destroyed in reverse, so the clock override is active before
    // the store file and store exist and outlasts both.
    ManualClock clock{test::fixtureNow().toMSecsSinceEpoch()};
    ScopedClockOverride useClock{clock};
    test::StoreFile file;
    test::PracticeBuilder practice{file.db()};
    QList<QString> remoteReads;
    std::function<QJsonObject(const QString&)> remoteAnswer;
    // The id is appended before remoteAnswer runs, so remoteReads also lists reads whose answer
    // throws.
    PatientStore patients{file.local, [this](QString clientId) -> QCoro::Task<QJsonObject> {
                              remoteReads.append(clientId);
                              co_return remoteAnswer(clientId);
                          }};
};

// Each setter queues its call, writes the same value into the mirror row with pending_sync left at
// 0, and updates the listed entry without a reload.
TEST_F(PatientActions, SettersQueueTheirCallAndShowTheChangeAtOnceWithoutAPendingRow)
{
    const QString ana = practice.patient("Ana");
    // Loading first fills the list that entryOf reads and that the setters update.
    patients.loadPatients(test::kProfessionalId);

    patients.setDefaultAnthroFormula(ana, "durnin_womersley");
    patients.setPatientDemographics(ana, QStringLiteral("female"), QStringLiteral("1990-04-02"));
    patients.setPatientGoal(ana, QStringLiteral("gain"));
    // A nullopt goal clears the goal: the queued call carries a JSON null and the relation's goal
    // becomes NULL, replacing the "gain" set just before.
    patients.setPatientGoal(ana, std::nullopt);

    // Both goal calls stay in the queue in the order they were made; the earlier one is not
    // collapsed into the later.
    EXPECT_EQ(queued(), (QList<RpcCall>{setPatientAnthroFormulaCall(ana, "durnin_womersley"),
                                        setPatientDemographicsCall(ana, "female", "1990-04-02"),
                                        setPatientGoalCall(ana, "gain"), setPatientGoalCall(ana, QJsonValue::Null)}));
    const Row profile = *file.db().queryFirst(
        "SELECT default_anthro_formula, sex, birth_date, pending_sync FROM profiles WHERE id = ?", {ana});
    EXPECT_EQ(profile["default_anthro_formula"].toString(), "durnin_womersley");
    EXPECT_EQ(profile["sex"].toString(), "female");
    EXPECT_EQ(profile["birth_date"].toString(), "1990-04-02");
    EXPECT_EQ(profile["pending_sync"].toInt(), 0);
    // The goal lives on the professional_clients relation, not the profile.
    const Row relation = *file.db().queryFirst("SELECT goal, pending_sync FROM professional_clients WHERE client_id = ?", {ana});
    EXPECT_TRUE(relation["goal"].isNull());
    EXPECT_EQ(relation["pending_sync"].toInt(), 0);

    const PatientEntry& entry = entryOf(ana);
    EXPECT_EQ(entry.profile->default_anthro_formula, "durnin_womersley");
    EXPECT_EQ(entry.profile->sex, "female");
    EXPECT_EQ(entry.profile->birth_date, "1990-04-02");
    EXPECT_EQ(entry.goal, std::nullopt);
}

// Invalid values are refused, and a failed queue insert leaves the mirror and the list as they
// were.
TEST_F(PatientActions, RefusedValuesAndAFailedQueueChangeNothing)
{
    // The seeded goal "lose" is the value each refused change must leave in place.
    const QString ana = practice.patient("Ana", {{"goal", "lose"}});
    patients.loadPatients(test::kProfessionalId);

    try {
        patients.setPatientGoal(ana, QStringLiteral("bulk"));
        FAIL() << "an unknown goal was accepted";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), "invalid patient goal: bulk");
    }
    // An unknown sex, an impossible calendar date and an overlong birth date text are each refused
    // with an exception.
    EXPECT_ANY_THROW(patients.setPatientDemographics(ana, QStringLiteral("x"), std::nullopt));
    EXPECT_ANY_THROW(patients.setPatientDemographics(ana, std::nullopt, QStringLiteral("1990-02-30")));
    EXPECT_ANY_THROW(patients.setPatientDemographics(ana, std::nullopt, QString(10000, QChar('9'))));
    {
        // While this guard lives, inserts into sync_rpc_queue fail, so both calls fail at the
        // queue step. The block ends the fault before the checks below.
        test::FailingStatement full(file.db(), "INSERT", "sync_rpc_queue");
        EXPECT_ANY_THROW(patients.setPatientGoal(ana, QStringLiteral("gain")));
        EXPECT_ANY_THROW(patients.deletePatient(ana));
    }
    // The failure is kept in the store's error state as well as thrown.
    EXPECT_TRUE(patients.state().error);
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(value("SELECT goal FROM professional_clients WHERE client_id = ?", {ana}).toString(), "lose");
    EXPECT_EQ(entryOf(ana).goal, "lose");
    // The relation row is still there, so the deletion removed nothing after its queue insert
    // failed.
    EXPECT_EQ(count("professional_clients", ana), 1);
}

// Here the queue insert succeeds and the profile mirror update fails. The change is logged and
// stays queued and listed, and no store error is set.
TEST_F(PatientActions, AFailedMirrorWriteIsLoggedWhileTheQueuedCallCarriesTheChange)
{
    const QString ana = practice.patient("Ana");
    patients.loadPatients(test::kProfessionalId);
    test::LogCapture log;
    {
        // Only UPDATE statements on profiles fail, so the queue insert goes through.
        test::FailingStatement locked(file.db(), "UPDATE", "profiles");
        patients.setPatientDemographics(ana, QStringLiteral("male"), std::nullopt);
    }
    EXPECT_TRUE(log.hasLineStartingWith("[patientStore] local profile mirror update failed:"));
    EXPECT_EQ(queued().size(), 1);
    EXPECT_EQ(entryOf(ana).profile->sex, "male");
    EXPECT_FALSE(patients.state().error);
}

// Deletion purges the patient's plans, measurements, logs, nutrition relation and dead letters. It
// keeps her profile while another relation uses it and leaves other patients untouched.
TEST_F(PatientActions, DeletingAPatientPurgesEveryLocalRowAndQueuesTheRemoval)
{
    const test::FixturePatient ana = practice.monthOfLogs();
    const QString other = practice.patient("Other");
    practice.monthOfLogs("Bruno");
    // Ana also sees a trainer: her profile stays for that relation.
    file.build().relation({{"professional_id", "trainer-1"}, {"client_id", ana.clientId}, {"service_type", "training"}});
    // A pending edit and a given-up row of Ana's go with the rest.
    file.db().execute("UPDATE anthropometry SET pending_sync = 1 WHERE client_id = ?", {ana.clientId});
    // A dead letter on Ana's plan shows that the purge also clears given-up rows tied to her.
    file.db().execute("INSERT INTO sync_dead_letters (table_name, row_id, attempts, dead_at) VALUES ('meal_plans', ?, 10, 1)",
                      {ana.planId});
    patients.loadPatients(test::kProfessionalId);

    patients.deletePatient(ana.clientId);

    EXPECT_EQ(queued(), QList<RpcCall>{deletePatientCall(ana.clientId)});
    // Each table is streamed into the failure message, so a miss names its table.
    for (const char* table : {"meal_plans", "anthropometry", "food_logs", "water_logs"})
        EXPECT_EQ(count(table, ana.clientId), 0) << table;
    EXPECT_EQ(value("SELECT count(*) FROM professional_clients WHERE client_id = ? AND service_type = 'nutrition'",
                    {ana.clientId}).toInt(), 0);
    // The trainer relation still references her, so the profile row remains.
    EXPECT_EQ(value("SELECT count(*) FROM profiles WHERE id = ?", {ana.clientId}).toInt(), 1);
    EXPECT_EQ(value("SELECT count(*) FROM sync_dead_letters", {}).toInt(), 0);
    // Only Ana's tree went: Bruno's plan keeps its days, meals and items.
    EXPECT_EQ(value("SELECT count(*) FROM meal_items", {}).toInt(), 4);
    // Two entries remain, Other and Bruno, with Other first.
    EXPECT_EQ(patients.state().patients.size(), 2);
    EXPECT_EQ(patients.state().patients[0].client_id, other);

    // Without another relation the profile goes too.
    patients.deletePatient(other);
    // Other had only the nutrition relation, so the purge drops her profile.
    EXPECT_EQ(value("SELECT count(*) FROM profiles WHERE id = ?", {other}).toInt(), 0);
}

// A failing purge step keeps the steps already done and leaves no child row without its parent.
// The patient stays listed with the error set, and a second call finishes the purge.
TEST_F(PatientActions, AFailingPurgeStepStopsWithoutOrphansAndARetryFinishesIt)
{
    const test::FixturePatient ana = practice.monthOfLogs();
    patients.loadPatients(test::kProfessionalId);
    {
        // Only DELETE on anthropometry fails. The plan tree is already gone, so plan rows are
        // removed before measurements.
        test::FailingStatement fault(file.db(), "DELETE", "anthropometry");
        EXPECT_ANY_THROW(patients.deletePatient(ana.clientId));
    }
    // Children went before their parents: no item, meal or day lost its parent.
    for (const char* orphans :
         {"SELECT count(*) FROM meal_items WHERE meal_id NOT IN (SELECT id FROM meals)",
          "SELECT count(*) FROM meals WHERE meal_plan_day_id NOT IN (SELECT id FROM meal_plan_days)",
          "SELECT count(*) FROM meal_plan_days WHERE meal_plan_id NOT IN (SELECT id FROM meal_plans)"})
        EXPECT_EQ(value(orphans, {}).toInt(), 0) << orphans;
    // Plans are gone while measurements and the relation remain, so the completed steps are not
    // rolled back.
    EXPECT_EQ(count("meal_plans", ana.clientId), 0);
    EXPECT_EQ(count("anthropometry", ana.clientId), 2);
    EXPECT_EQ(count("professional_clients", ana.clientId), 1);
    EXPECT_EQ(patients.state().patients.size(), 1);
    EXPECT_TRUE(patients.state().error);

    patients.deletePatient(ana.clientId);
    // The retry removes the rest and drops her from the list.
    EXPECT_EQ(count("anthropometry", ana.clientId), 0);
    EXPECT_EQ(count("professional_clients", ana.clientId), 0);
    EXPECT_TRUE(patients.state().patients.isEmpty());
    // The removal is queued once per attempt; replaying it twice is harmless.
    EXPECT_EQ(queued().size(), 2);
}

// A relation with a gym_id is refused with GYM_MANAGED_PATIENT before anything is queued or
// purged, and the patient stays listed.
TEST_F(PatientActions, AGymManagedPatientIsNotDeleted)
{
    const test::FixturePatient ana = practice.monthOfLogs();
    file.db().execute("UPDATE professional_clients SET gym_id = 'gym-1' WHERE client_id = ?", {ana.clientId});
    patients.loadPatients(test::kProfessionalId);
    try {
        patients.deletePatient(ana.clientId);
        FAIL() << "a gym-managed patient was deleted";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), "GYM_MANAGED_PATIENT");
    }
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(count("anthropometry", ana.clientId), 2);
    EXPECT_EQ(patients.state().patients.size(), 1);
}

// After a pull has removed the relation behind a loaded list, each setter throws the translated
// notLinked message, records it as the store's error, and queues nothing; the list then drops the
// patient.
TEST_F(PatientActions, AChangeToAPatientRemovedOnTheServerMidSessionIsRefusedClearly)
{
    const QString ana = practice.patient("Ana");
    const QString bruno = practice.patient("Bruno");
    patients.loadPatients(test::kProfessionalId);
    // The server removed Ana and a pull pruned her relation while the list still showed her.
    file.db().execute("DELETE FROM professional_clients WHERE client_id = ?", {ana});

    // All three setters go through the same refusal, so each is run and checked in turn.
    const std::function<void()> changes[] = {
        [&] { patients.setPatientGoal(ana, QStringLiteral("gain")); },
        [&] { patients.setPatientDemographics(ana, QStringLiteral("female"), QStringLiteral("1990-04-02")); },
        [&] { patients.setDefaultAnthroFormula(ana, QStringLiteral("faulkner")); },
    };
    // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining setters.
    for (const auto& change : changes) {
        try {
            change();
            ADD_FAILURE() << "a change to a patient no longer linked went through";
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), translate(QStringLiteral("patientErrors.notLinked")));
        }
        EXPECT_EQ(patients.state().error, translate(QStringLiteral("patientErrors.notLinked")));
    }
    // Nothing that could only fail on the server was queued, and the list dropped her.
    EXPECT_TRUE(queued().isEmpty());
    // The profile's sex is still unset, so the refused demographics change wrote nothing locally.
    EXPECT_EQ(value("SELECT sex FROM profiles WHERE id = ?", {ana}), QVariant());
    ASSERT_EQ(patients.state().patients.size(), 1);
    EXPECT_EQ(patients.state().patients[0].client_id, bruno);

    // Deleting her still goes through: the server's removal has nothing left to do by then.
    patients.deletePatient(ana);
    // Deletion is still queued, and with no relation left the profile goes too.
    EXPECT_EQ(queued(), QList<RpcCall>{deletePatientCall(ana)});
    EXPECT_EQ(value("SELECT count(*) FROM profiles WHERE id = ?", {ana}).toInt(), 0);
    // A refusal for one patient does not block changes to another.
    patients.setPatientGoal(bruno, QStringLiteral("lose"));
    EXPECT_EQ(entryOf(bruno).goal, "lose");
}

// Detail comes from the mirror when the profile is there, with no remote read, and otherwise from
// the backend reader. A thrown read or an answer without the row gives nullopt.
TEST_F(PatientActions, PatientDetailComesFromTheMirrorElseFromTheBackend)
{
    const QString ana = practice.patient("Ana");
    remoteAnswer = [](const QString& id) {
        return QJsonObject{{"id", id}, {"email", "new@example.com"}, {"full_name", QJsonValue::Null}, {"role", "client"},
                           {"sex", "male"}};
    };
    // waitFor runs the coroutine to completion on this thread.
    const auto local = QCoro::waitFor(patients.loadPatientDetail(ana));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->full_name, "Ana");
    // Ana is mirrored, so the backend reader was never called.
    EXPECT_TRUE(remoteReads.isEmpty());

    const auto remote = QCoro::waitFor(patients.loadPatientDetail("client-not-mirrored"));
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->email, "new@example.com");
    // A JSON null full_name becomes nullopt.
    EXPECT_EQ(remote->full_name, std::nullopt);
    EXPECT_EQ(remote->sex, "male");
    EXPECT_FALSE(patients.state().error);

    // A failed read and an answer without the row both give nothing, with the error set.
    remoteAnswer = [](const QString&) -> QJsonObject { throw NetworkError("connection refused"); };
    EXPECT_EQ(QCoro::waitFor(patients.loadPatientDetail("gone")), std::nullopt);
    EXPECT_TRUE(patients.state().error);
    // An empty object has no id, so it counts as no row.
    remoteAnswer = [](const QString&) { return QJsonObject{}; };
    EXPECT_EQ(QCoro::waitFor(patients.loadPatientDetail("gone")), std::nullopt);

    // Odd values come back as they are for the screen to show as plain text; wrong types are none.
    const QString longName = QString(10'000, QLatin1Char('x')) + QStringLiteral("\n\u0001");
    remoteAnswer = [&](const QString& id) {
        return QJsonObject{{"id", id}, {"email", 42}, {"full_name", longName}, {"sex", QJsonArray{}}};
    };
    const auto odd = QCoro::waitFor(patients.loadPatientDetail("odd"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->full_name, longName);
    // A numeric email becomes empty text and an array sex becomes nullopt, while the long name
    // with a newline and control character comes back unchanged.
    EXPECT_EQ(odd->email, "");
    EXPECT_EQ(odd->sex, std::nullopt);
}

// Daily logs take the food name in the language active at load time, are ordered by logged_at, and
// have no name for a food missing from the foods table.
TEST_F(PatientActions, DailyLogsCarryTheFoodNameInTheInterfaceLanguage)
{
    const QString ana = practice.patient("Ana");
    const QString oats = file.build().food({{"name", "Oats"}, {"name_es", "Avena"}, {"serving_size", 40}, {"serving_unit", "g"}});
    // "late" is logged 60 seconds after "early" but inserted first, so the order checked below
    // follows logged_at, not insertion.
    file.build().insert("food_logs", {{"id", "late"}, {"client_id", ana}, {"food_id", oats}, {"meal_type", "dinner"},
                                      {"logged_at", test::noonSecondsDaysAgo(0) + 60}, {"logged_date", test::daysAgo(0)},
                                      {"quantity", 2}, {"calories", 300}});
    // "early" points at a food id with no foods row and carries its own serving size and unit.
    file.build().insert("food_logs", {{"id", "early"}, {"client_id", ana}, {"food_id", "unknown-food"},
                                      {"meal_type", "breakfast"}, {"logged_at", test::noonSecondsDaysAgo(0)},
                                      {"logged_date", test::daysAgo(0)}, {"serving_size", 100}, {"serving_unit", "ml"}});
    FoodLogStore logs(file.local);
    // Spanish is set only around the load and English is restored right after. "Avena" still
    // showing afterwards means the name was fixed at load time.
    appTranslator().setLanguage(QStringLiteral("es"));
    logs.loadDailyLogs(ana, test::daysAgo(0));
    appTranslator().setLanguage(QStringLiteral("en"));

    const auto& items = logs.state().dailyLogs;
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id, "early");
    EXPECT_EQ(items[0].food_name, std::nullopt);
    EXPECT_EQ(items[0].serving_unit, "ml");
    EXPECT_EQ(items[1].food_name, "Avena");
    // The log row sets no serving size, so 40 comes from the food row, while calories come from
    // the log.
    EXPECT_EQ(items[1].serving_size, 40);
    EXPECT_EQ(items[1].calories, 300);
    EXPECT_FALSE(logs.state().isLoading);
}

} // namespace
} // namespace sapor
