/*
 * Owns the lazily opened local database connection and the steps that set it up. database() opens
 * and migrates the file once, caching either the handle or the first error message.
 * initializeDatabase adds the schema bootstrap, the tombstone restore and the drift check on top
 * of that handle and records its success. clearAllLocalData wipes the tables through the same
 * handle, and localDatabase() supplies the single process-wide instance.
 */
#include "store/LocalDatabase.h"

#include "core/AppIdentity.h"
#include "store/FailureLog.h"
#include "store/Migrations.h"
#include "store/SchemaBootstrap.h"
#include "store/SyncBookkeeping.h"

#include <QDebug>

namespace sapor {

LocalDatabase::LocalDatabase(QString path) : m_path(std::move(path)) {}

Database& LocalDatabase::database()
{
    if (m_database)
        return *m_database;
    // After a failed open, the cached message is thrown again without another attempt, for as long
    // as this object lives.
    if (m_openError)
        throw DatabaseError(*m_openError);
    try {
        std::unique_ptr<Database> opened = Database::open(m_path);
        runMigrations(*opened, bundledMigrations());
        // The handle is stored only after the migrations succeed, so a half-migrated connection is
        // never handed out. On a throw, the local unique_ptr closes it.
        m_database = std::move(opened);
    } catch (const AppError& error) {
        m_openError = error.message();
        throw DatabaseError(error.message());
    }
    return *m_database;
}

bool LocalDatabase::initializeDatabase()
{
    if (m_initialized)
        return true;
    try {
        Database& db = database();
        // Bootstrap and restore run before the drift check, so the drift is measured against the
        // bootstrapped schema. A drift only logs and still counts as success.
        runSchemaBootstrap(db);
        restoreProfessionalClientsTombstones(db);
        m_schemaDrift = findSchemaDrift(db);
        if (m_schemaDrift)
            qWarning().noquote() << "[db] schema drift — continuing degraded:" << m_schemaDrift->message();
        // m_initialized is set only here, so any throwing step leaves it false and lets a later
        // call run the steps again.
        m_initialized = true;
        return true;
    } catch (const AppError& error) {
        qWarning().noquote() << "[db] initializeDatabase failed:" << error.message();
        return false;
    }
}

void LocalDatabase::clearAllLocalData()
{
    // Children before parents.
    static const char* const tables[] = {"meal_items",     "meals",          "meal_plan_days",
                                         "meal_plans",     "food_logs",      "water_logs",
                                         "anthropometry",  "foods",          "professional_clients",
                                         "profiles",       "sync_rpc_queue", "notification_inbox",
                                         "notification_backfill_cursor", "sync_change_cursors",
                                         "sync_full_reads"};
    // database() is called outside the per-table logging, so a failure to open throws to the
    // caller instead of being logged once per table.
    Database& db = database();
    for (const char* table : tables) {
        detail::logFailure(QStringLiteral("[db] clearAllLocalData(%1) failed:").arg(QLatin1String(table)),
                           [&] { db.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table)); });
    }
    // The dead letters are cleared through SyncBookkeeping after the table loop, using this same
    // LocalDatabase.
    SyncBookkeeping(*this).clearAllDeadLetters();
}

LocalDatabase& localDatabase()
{
    // A function-local static, built on the first call from the data folder plus the text after
    // the first colon of DATABASE_CONNECTION. The file itself is opened only on the first
    // database() call.
    static LocalDatabase instance(dataFolder() + QLatin1Char('/')
                                  + QString::fromLatin1(DATABASE_CONNECTION).section(QLatin1Char(':'), 1));
    return instance;
}

} // namespace sapor
