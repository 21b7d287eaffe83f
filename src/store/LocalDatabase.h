#pragma once

#include "store/Database.h"
#include "store/SchemaDrift.h"

#include <QString>

#include <memory>
#include <optional>

namespace sapor {

// The local mirror file and its lifecycle: the one shared handle (opened and migrated on first
// use), the schema bootstrap, the drift record and the wipe at sign-out. Layers above run their
// own statements through database().
class LocalDatabase
{
public:
    explicit LocalDatabase(QString path);
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;

    const QString& path() const { return m_path; }

    // The open handle. The first call opens the file and runs the pending migrations; a failure
    // is remembered, and every later call throws the same DatabaseError.
    Database& database();

    // Opens, migrates and bootstraps the file. True when usable, also when degraded by schema
    // drift (recorded, see schemaDriftError). False, with a log line, on any other failure; the
    // next call then tries again. Returns true at once after the first success.
    bool initializeDatabase();

    // The drift found by the last successful initializeDatabase, if any.
    const std::optional<SchemaDriftError>& getSchemaDriftError() const { return m_schemaDrift; }

    // Empties every local table (the migration ledger excepted); a failing table is logged and
    // skipped. Throws when the database cannot be opened.
    void clearAllLocalData();

private:
    QString m_path;
    std::unique_ptr<Database> m_database;
    std::optional<QString> m_openError;
    bool m_initialized = false;
    std::optional<SchemaDriftError> m_schemaDrift;
};

// The process-wide local database: mealwright.db in the data folder.
LocalDatabase& localDatabase();

} // namespace sapor
