/*
 * Loads the SQL migration scripts bundled as resources and applies, in list order, each one the
 * _schema_migrations ledger does not yet hold. runMigrations first creates the ledger. It stops on
 * a row marked unsuccessful, on a recorded version absent from the list, or on a recorded checksum
 * that differs from the script's SHA-384 digest. Only migrations it has not yet reached or refused
 * are then run by apply, each committing together with its ledger row.
 */
#include "store/Migrations.h"

#include "core/AppError.h"
#include "store/Database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace sapor {
namespace {

const QString migrationsFolder = QStringLiteral(":/store/migrations");

QByteArray checksumOf(const QByteArray& script)
{
    return QCryptographicHash::hash(script, QCryptographicHash::Sha384);
}

QList<Migration> loadBundledMigrations()
{
    // Only names like 0001_init.sql match, and any other .sql resource throws rather than being
    // skipped; QDir::Name sorts by name, so the fixed four-digit prefix gives ascending versions.
    static const QRegularExpression fileName(QStringLiteral("^(\\d{4})_(\\w+)\\.sql$"));
    QList<Migration> migrations;
    const QStringList names = QDir(migrationsFolder).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = fileName.match(name);
        QFile file(migrationsFolder + QLatin1Char('/') + name);
        if (!match.hasMatch() || !file.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("unreadable migration resource ") + name);
        migrations.append({match.captured(1).toLongLong(), match.captured(2), file.readAll()});
    }
    return migrations;
}

DatabaseError migrationError(qint64 version, const QString& what)
{
    return DatabaseError(QStringLiteral("migration %1 %2").arg(version).arg(what));
}

void apply(Database& db, const Migration& migration)
{
    QElapsedTimer timer;
    timer.start();
    {
        Transaction transaction(db);
        try {
            db.executeScript(migration.script);
        } catch (const DatabaseError& error) {
            throw migrationError(migration.version, QStringLiteral("failed: ") + error.message());
        }
        // The ledger row is written with execution_time -1 inside the same transaction as the
        // script, so script and row commit together; the -1 stays if the later update does not
        // run.
        db.execute(QStringLiteral("INSERT INTO _schema_migrations (version, description, success, checksum, "
                                  "execution_time) VALUES (?, ?, 1, ?, -1)"),
                   {migration.version, migration.description, checksumOf(migration.script)});
        transaction.commit();
    }
    // Runs after the commit, so the elapsed nanoseconds cover the script, the ledger insert and
    // the commit.
    db.execute(QStringLiteral("UPDATE _schema_migrations SET execution_time = ? WHERE version = ?"),
               {timer.nsecsElapsed(), migration.version});
}

} // namespace

const QList<Migration>& bundledMigrations()
{
    // Read once per process; if loading throws, the static stays uninitialised and the next call
    // reads the resources again.
    static const QList<Migration> migrations = loadBundledMigrations();
    return migrations;
}

void runMigrations(Database& db, const QList<Migration>& migrations)
{
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS _schema_migrations ("
                              "version BIGINT PRIMARY KEY, "
                              "description TEXT NOT NULL, "
                              "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                              "success BOOLEAN NOT NULL, "
                              "checksum BLOB NOT NULL, "
                              "execution_time BIGINT NOT NULL)"));

    // The lowest version with success = 0 is the one reported, and nothing at all runs while such
    // a row exists.
    const QVariant partial = db.queryValue(QStringLiteral("SELECT MIN(version) FROM _schema_migrations WHERE success = 0"));
    if (partial.isValid())
        throw migrationError(partial.toLongLong(),
                             QStringLiteral("is partially applied; its ledger row must be fixed and removed by hand"));

    QHash<qint64, QByteArray> recorded;
    const QList<Row> ledger = db.query(QStringLiteral("SELECT version, checksum FROM _schema_migrations ORDER BY version"));
    for (const Row& row : ledger) {
        const qint64 version = row[QStringLiteral("version")].toLongLong();
        // A ledger row for version 7 with no migration 7 in the given list stops the run before
        // any script executes.
        const bool known = std::any_of(migrations.begin(), migrations.end(),
                                       [&](const Migration& m) { return m.version == version; });
        if (!known)
            throw migrationError(version, QStringLiteral("was previously applied but is missing in the resolved migrations"));
        recorded.insert(version, row[QStringLiteral("checksum")].toByteArray());
    }

    for (const Migration& migration : migrations) {
        if (const auto found = recorded.constFind(migration.version); found != recorded.constEnd()) {
            // Compared with the digest of the current bytes, so any edit to an applied script
            // stops the run here; new migrations earlier in the list are already committed by
            // then.
            if (*found != checksumOf(migration.script))
                throw migrationError(migration.version, QStringLiteral("was previously applied but has been modified"));
            continue;
        }
        apply(db, migration);
    }
}

} // namespace sapor
