/*
 * Builds the rows of one professional's practice in a test database, all dated relative to the
 * fixed fixture day, and can make statements on a table fail. The date helpers turn a day offset
 * into ISO date text or local-noon epoch seconds, and the builder methods use them for every
 * timestamp. PracticeBuilder fills default columns that the caller's values override, then hands
 * each row to a StoreBuilder. monthOfLogs chains patient, plan, food logs, water logs and
 * measurements into one scenario. FailingStatement adds a temporary trigger when it is built and
 * drops it when it is destroyed.
 */
#include "PracticeFixture.h"

#include "core/Uuid.h"

namespace sapor::test {
namespace {

// Caller values win because QMap::insert(map) replaces keys that are already present. For example,
// defaults {status: active} merged with {status: paused} gives paused, and any key not in values
// keeps its default.
QVariantMap withDefaults(QVariantMap defaults, const QVariantMap& values)
{
    defaults.insert(values);
    return defaults;
}

// Both ends are included, so range(3, 29) gives 27 values; when from is greater than to the list
// is empty.
QList<int> range(int from, int to)
{
    QList<int> values;
    for (int v = from; v <= to; ++v)
        values.append(v);
    return values;
}

} // namespace

QDateTime fixtureNow()
{
    // Local noon of kFixtureToday, the same hour noonSecondsDaysAgo uses, so rows stamped zero
    // days ago carry exactly this instant.
    return QDateTime(kFixtureToday, QTime(12, 0));
}

QString daysAgo(int days)
{
    // A negative count lands in the future: daysAgo(-5) is five days after the fixture's today.
    return kFixtureToday.addDays(-days).toString(Qt::ISODate);
}

qint64 noonSecondsDaysAgo(int days)
{
    return QDateTime(kFixtureToday.addDays(-days), QTime(12, 0)).toSecsSinceEpoch();
}

QString PracticeBuilder::patient(const QString& fullName, const QVariantMap& relationValues)
{
    // The uuid in the email makes each profile's email distinct, even when several patients share
    // a full name.
    const QString clientId = m_rows.profile({{"full_name", fullName}, {"role", "client"},
                                             {"email", QStringLiteral("%1@example.com").arg(newUuid())}});
    // The defaults tie the client to kProfessionalId as an active nutrition relation;
    // relationValues can override any of them or add columns such as goal.
    m_rows.relation(withDefaults({{"professional_id", kProfessionalId}, {"client_id", clientId},
                                  {"status", "active"}, {"service_type", "nutrition"}},
                                 relationValues));
    return clientId;
}

QString PracticeBuilder::plan(const QString& clientId, const QVariantMap& values)
{
    // Only the plan id is returned from the tree. Each call inserts another plan, so two calls
    // give the client two plans, and values can turn one inactive or deleted.
    return m_rows.planTree(withDefaults({{"professional_id", kProfessionalId}, {"client_id", clientId},
                                         {"is_active", 1}, {"target_calories", 2000}, {"target_protein", 120},
                                         {"target_carbs", 250}, {"target_fat", 60}, {"water_target_ml", 2500}},
                                        values))
        .planId;
}

void PracticeBuilder::foodLogs(const QString& clientId, const QList<int>& daysBack)
{
    // The meal index also sets time and calories: breakfast at noon with 500 kcal, lunch at 13:00
    // with 600, dinner at 14:00 with 700. A logged day therefore totals 1800 kcal, 90 g protein,
    // 180 g carbs and 45 g fat.
    static const char* const mealTypes[] = {"breakfast", "lunch", "dinner"};
    for (int days : daysBack) {
        for (int meal = 0; meal < 3; ++meal)
            m_rows.insert(QStringLiteral("food_logs"),
                          {{"id", newUuid()}, {"client_id", clientId}, {"meal_type", mealTypes[meal]},
                           {"logged_at", noonSecondsDaysAgo(days) + meal * 3600}, {"logged_date", daysAgo(days)},
                           {"calories", 500 + 100 * meal}, {"protein", 30}, {"carbs", 60}, {"fat", 15}});
    }
}

void PracticeBuilder::waterLog(const QString& clientId, int daysBack, double amountMl, bool undone)
{
    // When undone is set, deleted_at gets the same noon instant as logged_at; otherwise it is a
    // null QVariant.
    m_rows.insert(QStringLiteral("water_logs"),
                  {{"id", newUuid()}, {"client_id", clientId}, {"amount_ml", amountMl}, {"logged_date", daysAgo(daysBack)},
                   {"logged_at", noonSecondsDaysAgo(daysBack)},
                   {"deleted_at", undone ? QVariant(noonSecondsDaysAgo(daysBack)) : QVariant()}});
}

QString PracticeBuilder::measurement(const QString& clientId, int daysBack, const QVariantMap& values)
{
    // values can override any default, including id, and the returned id is read from the merged
    // row, so an overridden id is the one that comes back.
    const QVariantMap row = withDefaults({{"id", newUuid()}, {"client_id", clientId}, {"measured_by", kProfessionalId},
                                          {"measured_at", noonSecondsDaysAgo(daysBack)}},
                                         values);
    m_rows.insert(QStringLiteral("anthropometry"), row);
    return row.value(QStringLiteral("id")).toString();
}

FixturePatient PracticeBuilder::monthOfLogs(const QString& fullName)
{
    FixturePatient patient;
    patient.clientId = this->patient(fullName, {{"goal", "lose"}});
    // patient() returns only the client id, so the relation id is read back; a fresh client has
    // just the one relation row inserted above.
    patient.relationId = m_db.queryValue(QStringLiteral("SELECT id FROM professional_clients WHERE client_id = ?"),
                                         {patient.clientId}).toString();
    // The plan's end date is five days after the fixture's today.
    patient.planId = plan(patient.clientId, {{"end_date", daysAgo(-5)}});
    // Food logs stop three days before today, leaving days 0 to 2 empty and four of the last seven
    // days (3 to 6) logged.
    foodLogs(patient.clientId, range(3, 29));
    // 1000 ml is logged on every day from today back to 29 days ago.
    for (int days = 0; days < 30; ++days)
        waterLog(patient.clientId, days, 1000);
    // Body fat goes from 24.4 at the older measurement to 25.0 at the newer one, a 0.6-point rise;
    // the newest measurement is 40 days old.
    measurement(patient.clientId, 70, {{"body_fat_pct", 24.4}, {"muscle_mass_pct", 40.0}});
    measurement(patient.clientId, 40, {{"body_fat_pct", 25.0}, {"muscle_mass_pct", 40.2}});
    return patient;
}

FailingStatement::FailingStatement(Database& db, const QString& action, const QString& table) : m_db(db)
{
    // A TEMP trigger exists only on this connection. RAISE(ABORT) makes the matching statement
    // fail and undoes its changes. The trigger name is fixed, so SQLite rejects a second one with
    // that name while the first is still present.
    m_db.executeScript(QStringLiteral("CREATE TEMP TRIGGER injected_fault BEFORE %1 ON %2 "
                                      "BEGIN SELECT RAISE(ABORT, 'injected fault'); END;")
                           .arg(action, table)
                           .toUtf8());
}

FailingStatement::~FailingStatement()
{
    // IF EXISTS lets destruction go ahead even when the trigger is already gone.
    m_db.executeScript("DROP TRIGGER IF EXISTS injected_fault;");
}

} // namespace sapor::test
