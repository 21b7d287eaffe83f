/*
 * Runs the bundled bootstrap script statement by statement, then tries each listed ALTER TABLE ADD
 * COLUMN, so the tables exist before their extra columns are added. Separately, it hands
 * tombstones over from a leftover legacy relation table.
 */
#include "store/SchemaBootstrap.h"

#include "core/AppError.h"
#include "store/Database.h"

#include <QDebug>
#include <QFile>

namespace sapor {
namespace {

// Table name and column text, spliced verbatim after ALTER TABLE and ADD COLUMN.
struct AdditiveColumn
{
    const char* table;
    const char* definition;
};

// Columns added after a table's first shape. A new column is appended here, never written into
// an applied migration.
constexpr AdditiveColumn additiveColumns[] = {
    {"foods", "name_es TEXT"},
    {"foods", "name_it TEXT"},
    {"foods", "name_en TEXT"},
    {"profiles", "sex TEXT CHECK (sex IN ('male', 'female'))"},
    {"profiles", "birth_date TEXT"},
    {"anthropometry", "sex TEXT CHECK (sex IN ('male', 'female'))"},
    {"anthropometry", "age_years REAL"},
    {"meal_plans", "water_target_ml INTEGER"},
    {"professional_clients", "deleted_at INTEGER"},
    {"professional_clients", "goal TEXT"},
    {"water_logs", "deleted_at INTEGER"},
    {"meal_plans", "end_date TEXT"},
    {"anthropometry", "calf_mm REAL"},
    {"foods", "deleted_at INTEGER"},
};

QByteArray bootstrapScript()
{
    QFile file(QStringLiteral(":/store/bootstrap.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("the schema bootstrap script is missing"));
    return file.readAll();
}

} // namespace

void runSchemaBootstrap(Database& db)
{
    static const QByteArray script = bootstrapScript();
    // A plain byte split on ';', so a semicolon inside a literal or trigger body would cut that
    // statement in two; empty pieces, such as the text after the last ';', are skipped.
    for (const QByteArray& piece : script.split(';')) {
        const QByteArray statement = piece.trimmed();
        if (!statement.isEmpty())
            db.executeScript(statement);
    }
    for (const AdditiveColumn& column : additiveColumns) {
        // Every column is tried on every run; once it exists the alteration fails and the error is
        // swallowed, which lets the whole list be replayed at each start.
        try {
            db.executeScript(QByteArray("ALTER TABLE ") + column.table + " ADD COLUMN " + column.definition);
        } catch (const DatabaseError&) {
            // Typically the column exists already.
        }
    }
}

void restoreProfessionalClientsTombstones(Database& db)
{
    try {
        const bool legacyExists =
            db.queryValue(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                                         "'professional_clients_legacy'"))
                .isValid();
        if (!legacyExists)
            return;
        // Without this check the UPDATE would fail on a legacy table that has no deleted_at
        // column, and the table would never be dropped.
        const bool legacyHasTombstones =
            db.queryValue(QStringLiteral("SELECT 1 FROM pragma_table_info('professional_clients_legacy') "
                                         "WHERE name = 'deleted_at'"))
                .isValid();
        if (legacyHasTombstones) {
            // Only legacy rows with a tombstone are copied, matched by id; a row absent from the
            // new table is not touched.
            db.execute(QStringLiteral(
                "UPDATE professional_clients SET deleted_at = (SELECT l.deleted_at FROM professional_clients_legacy l "
                "WHERE l.id = professional_clients.id) WHERE id IN (SELECT id FROM professional_clients_legacy "
                "WHERE deleted_at IS NOT NULL)"));
        }
        // Reached only after the copy succeeds; an earlier failure leaves the legacy table for the
        // next call.
        db.execute(QStringLiteral("DROP TABLE professional_clients_legacy"));
    } catch (const DatabaseError& error) {
        qWarning().noquote() << "[db] professional_clients tombstone hand-off failed:" << error.message();
    }
}

} // namespace sapor
