/*
 * Implements the mirror commands: migrate, status, export and a single sync cycle. Each command
 * opens its own LocalDatabase on the given path through openMirror and returns the process exit
 * code. Results go to console.out and diagnostics to console.err. status and export read the
 * mirror directly with SQL over the sync and mirror table lists. sync first signs in through
 * AuthClient, then hands the database, bookkeeping, backend client, current user, a forced-online
 * status and a failure list to SyncService for one syncOnce pass.
 */
#include "cli/CliCommands.h"

#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "core/Connectivity.h"
#include "core/SecretStore.h"
#include "core/SyncTables.h"
#include "core/TimeColumns.h"
#include "store/LocalDatabase.h"
#include "store/SyncBookkeeping.h"
#include "sync/PushTables.h"
#include "sync/SyncService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sapor::cli {

namespace {

// Opens and bootstraps the mirror; false (with a message) when it cannot be used.
bool openMirror(LocalDatabase& local, Console console)
{
    // initializeDatabase both opens and bootstraps the file; every command stops with exit 1 when
    // it fails, before touching any table.
    if (local.initializeDatabase())
        return true;
    console.err << "cannot open the local database " << local.path() << Qt::endl;
    return false;
}

// The newest time any mirrored row was confirmed by the backend.
std::optional<qint64> lastConfirmedSeconds(Database& db)
{
    // Builds one UNION ALL of per-table maxima so a single query covers every sync table. For
    // tables a and b this gives SELECT MAX(t) FROM (SELECT MAX(synced_at) AS t FROM a UNION ALL
    // SELECT MAX(synced_at) AS t FROM b).
    QStringList parts;
    for (const QString& table : syncTables())
        parts.append(QStringLiteral("SELECT MAX(synced_at) AS t FROM %1").arg(table));
    const QVariant newest = db.queryValue(QStringLiteral("SELECT MAX(t) FROM (%1)").arg(parts.join(" UNION ALL ")));
    // SQL MAX over no rows, or over only NULLs, yields NULL, which here means no row was ever
    // confirmed.
    if (!newest.isValid() || newest.isNull())
        return std::nullopt;
    return newest.toLongLong();
}

QJsonArray tableRows(Database& db, const QString& table)
{
    QJsonArray rows;
    // Ordering by rowid keeps the exported rows in the same order from run to run; every column is
    // kept under its own name.
    for (const Row& row : db.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table))) {
        QJsonObject json;
        for (const QString& column : row.columns())
            json.insert(column, jsonFromColumn(row.value(column)));
        rows.append(json);
    }
    return rows;
}

} // namespace

int migrate(const QString& databasePath, Console console)
{
    LocalDatabase local(databasePath);
    if (!openMirror(local, console))
        return 1;
    // Schema drift is only reported on stderr; the command still prints success and exits 0.
    if (const auto& drift = local.getSchemaDriftError())
        console.err << drift->message() << Qt::endl;
    console.out << "migrated " << databasePath << Qt::endl;
    return 0;
}

int status(const QString& databasePath, Console console)
{
    LocalDatabase local(databasePath);
    if (!openMirror(local, console))
        return 1;
    SyncBookkeeping bookkeeping(local);
    // The pending count may be unavailable; it is then printed as "unknown" rather than failing
    // the command.
    const std::optional<qint64> pending = bookkeeping.countPendingRows();
    const QList<DeadLetterEntry> dead = bookkeeping.getDeadLetteredRows();
    const std::optional<qint64> lastSync = lastConfirmedSeconds(local.database());

    console.out << "pending: " << (pending ? QString::number(*pending) : QStringLiteral("unknown")) << Qt::endl;
    console.out << "dead-lettered: " << dead.size() << Qt::endl;
    for (const DeadLetterEntry& entry : dead)
        console.out << "  " << entry.table << " " << entry.rowId << " attempts " << entry.attempts
                    << (entry.lastError ? QStringLiteral(": ") + *entry.lastError : QString()) << Qt::endl;
    console.out << "last sync: " << (lastSync ? isoFromSeconds(*lastSync) : QStringLiteral("never")) << Qt::endl;
    return 0;
}

int exportMirror(const QString& databasePath, const QString& outputPath, Console console)
{
    LocalDatabase local(databasePath);
    if (!openMirror(local, console))
        return 1;
    QJsonObject dump;
    QStringList tables;
    for (const MirrorTable& table : mirrorTables())
        tables.append(table.name);
    // The two sync bookkeeping tables are appended to the mirror tables, so the dump also holds
    // the queue and the dead letters.
    tables << QStringLiteral("sync_rpc_queue") << QStringLiteral("sync_dead_letters");
    for (const QString& table : tables)
        dump.insert(table, tableRows(local.database(), table));

    QFile file(outputPath);
    // Truncate replaces any existing file. The dump is built before the file is opened, so an
    // unusable output path is found only after every table was read.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        console.err << "cannot write " << outputPath << ": " << file.errorString() << Qt::endl;
        return 1;
    }
    file.write(QJsonDocument(dump).toJson());
    console.out << "exported " << tables.size() << " tables to " << outputPath << Qt::endl;
    return 0;
}

QCoro::Task<int> sync(QString databasePath, QString email, QString password, Console console)
{
    LocalDatabase local(databasePath);
    if (!openMirror(local, console))
        co_return 1;
    NetworkTransport transport;
    BackendClient backend(BackendSettings::fromConfig(), transport);
    AuthClient auth(backend, secretStore());
    try {
        // A given e-mail always means a password sign-in, even when a stored session exists. Exit
        // 2 marks sign-in problems, distinct from a failed sync (1) and rejected rows (3).
        if (!email.isEmpty())
            co_await auth.signInWithPassword(email, password);
        else if (!co_await auth.restoreSession()) {
            console.err << "no stored session; give --email and --password" << Qt::endl;
            co_return 2;
        }
    } catch (const std::exception& error) {
        console.err << "sign-in failed: " << error.what() << Qt::endl;
        co_return 2;
    }

    SyncBookkeeping bookkeeping(local);
    // Connectivity is forced online so the cycle runs regardless of what the system reports.
    ManualOnlineStatus online(true);
    PushFailureList failures;
    SyncService service({local, bookkeeping, backend, currentUserFrom(auth), online, failures});
    co_await service.syncOnce();

    const SyncEngineState& state = service.engine().state();
    // A set lastError means the cycle failed. A missing lastSyncAt without an error is read as the
    // cycle being skipped for want of a user.
    if (state.lastError) {
        console.err << "sync failed: " << *state.lastError << Qt::endl;
        co_return 1;
    }
    if (!state.lastSyncAt) {
        console.err << "sync skipped: no signed-in user" << Qt::endl;
        co_return 1;
    }
    console.out << "synced at " << state.lastSyncAt->toString(Qt::ISODateWithMs) << "; rejected rows: " << failures.entries().size()
                << "; pending: " << bookkeeping.countPendingRows().value_or(-1) << Qt::endl;
    // Rows the backend rejected still leave a finished cycle, but the command exits with 3.
    co_return failures.entries().isEmpty() ? 0 : 3;
}

} // namespace sapor::cli
