/*
 * Chooses, each sync cycle, between a change read since the stored cursors and a full read of the
 * user's scope. pull() asks the backend for its capabilities once and caches them until a
 * switch-off clears them. fullReadReason() names the reason for a full read, if there is one.
 * pullChanges() runs ChangePull from the oldest cursor and moves on the cursors of the tables it
 * read. pullEverything() takes a horizon first, runs the ServerPull, and stores fresh cursors only
 * when that read completes.
 */
#include "sync/ChangeAwarePull.h"

#include "core/Clock.h"
#include "store/LocalDatabase.h"
#include "sync/ChangePull.h"
#include "sync/PullReads.h"
#include "sync/FailureClass.h"
#include "sync/ServerPull.h"

#include <QDebug>

#include <algorithm>

namespace sapor {

ChangeAwarePull::ChangeAwarePull(LocalDatabase& local, BackendClient& backend, ServerPull& fullPull)
    : m_local(local), m_backend(backend), m_fullPull(fullPull), m_cursors(local)
{
}

QStringList ChangeAwarePull::cursorTables() const
{
    // The deletion log has a cursor of its own beside each change-read table, and a full read
    // records all of them.
    return changeReadTables() + QStringList{CHANGE_DELETIONS};
}

std::optional<QString> ChangeAwarePull::fullReadReason(const QString& userId)
{
    // m_fullReadDone is set only after a completed full read whose cursors were stored, so a run
    // keeps reading fully until one succeeds.
    if (!m_fullReadDone)
        return QStringLiteral("first read of this run");
    const qint64 now = appClock().nowSeconds();
    const std::optional<qint64> lastFull = m_cursors.lastFullReadAt(userId);
    if (!lastFull || now - *lastFull >= FULL_READ_EVERY_SECONDS)
        return QStringLiteral("daily reconcile");
    const std::map<QString, ChangeCursor> cursors = m_cursors.cursors(userId);
    for (const QString& table : cursorTables()) {
        const auto cursor = cursors.find(table);
        if (cursor == cursors.end())
            return QStringLiteral("no cursor for ") + table;
        // Example: a cursor issued at 1000, now 88000, retention 86400: 87000 ≥ 86400, so some
        // deletions since the cursor may already be gone.
        if (now - cursor->second.issuedAt >= m_capabilities->retentionSeconds)
            return QStringLiteral("cursor older than the deletions kept");
    }
    return std::nullopt;
}

QCoro::Task<void> ChangeAwarePull::pull(QString userId, WriteGate gate)
{
    // After every suspension the gate is checked before this object is touched: it closes when
    // the engine stops or goes, and this object goes with the engine.
    ChangeReads reads(m_backend);
    if (!m_capabilities) {
        const ChangeCapabilities offered = co_await reads.capabilities();
        if (!gate.isOpen())
            co_return;
        // The capabilities are cached only while the gate is still open. A switch-off resets them,
        // so a later cycle asks again.
        m_capabilities = offered;
    }
    if (!m_capabilities->changeReads) {
        co_await m_fullPull.pullServerRows(std::move(userId), std::move(gate));
        co_return;
    }
    std::optional<QString> reason;
    try {
        // When the cursor store cannot be read, the cycle falls to a full read, which writes fresh
        // cursors.
        reason = fullReadReason(userId);
    } catch (const std::exception& error) {
        reason = QStringLiteral("cursors unreadable: ") + errorText(error);
    }
    if (!reason) {
        try {
            if (co_await pullChanges(userId, gate, reads))
                co_return;
            reason = QStringLiteral("cursor no longer served");
        } catch (const SyncStopped&) {
            qDebug() << "[sync] pull stopped: the engine was stopped";
            co_return;
        } catch (const ChangeReadRefused& refused) {
            // Only a switch-off drops the cached capabilities. Any other refusal keeps them and
            // just falls back to a full read.
            if (refused.reason() == ChangeReadRefused::Reason::Off) {
                m_capabilities.reset();
                reason = QStringLiteral("change reads switched off");
            } else {
                reason = QStringLiteral("cursor no longer served");
            }
        } catch (const std::exception& error) {
            // The cursors stay: the next cycle reads the same changes again.
            qWarning().noquote() << "[sync] change pull failed:" << errorText(error);
            co_return;
        }
    }
    co_await pullEverything(std::move(userId), std::move(gate), reads, *reason);
}

QCoro::Task<bool> ChangeAwarePull::pullChanges(QString userId, WriteGate gate, ChangeReads& reads)
{
    // Every table is read from the oldest cursor, so a table that failed last time is read again
    // together with the rest, and a patient whose relation opened comes whole in every table.
    const std::map<QString, ChangeCursor> cursors = m_cursors.cursors(userId);
    // Cursor values compare as unsigned numbers: with 120 and 95, 95 is the oldest, where a text
    // comparison would pick 120. fullReadReason has just found a cursor for every cursor table, so
    // the map is not empty.
    const auto oldest = std::min_element(cursors.begin(), cursors.end(), [](const auto& a, const auto& b) {
        return a.second.value.toULongLong() < b.second.value.toULongLong();
    });
    const QString since = oldest->second.value;
    // This time is taken before the summary request, so the stored issue time is never later than
    // the horizon. The retention check in fullReadReason then errs toward an early full read.
    const qint64 askedAt = appClock().nowSeconds();
    const ChangeSummary summary = co_await reads.summary(since);
    if (!gate.isOpen())
        throw SyncStopped();
    if (!summary.cursorValid)
        co_return false;
    ChangePull changePull(m_local.database(), reads, userId, gate);
    const ChangePullOutcome outcome = co_await changePull.run(summary, since);
    if (!gate.isOpen())
        throw SyncStopped();
    if (outcome.refusal) {
        if (*outcome.refusal == ChangeReadRefused::Reason::Off) {
            m_capabilities.reset();
            throw ChangeReadRefused(*outcome.refusal, QStringLiteral("change reads switched off"));
        }
        co_return false;
    }
    // Only the tables the run reported as read move on. The others keep their old cursors, and the
    // next cycle's oldest-cursor choice reads from there again.
    m_cursors.advance(userId, outcome.tablesRead, {summary.horizon, askedAt});
    qDebug().noquote() << QStringLiteral("[sync] change pull: %1 rows in %2 requests").arg(reads.rowsRead()).arg(reads.requests());
    co_return true;
}

QCoro::Task<void> ChangeAwarePull::pullEverything(QString userId, WriteGate gate, ChangeReads& reads, QString reason)
{
    qDebug().noquote() << "[sync] full read:" << reason;
    // The horizon taken before the read is where the next change read starts: whatever the full
    // read might miss was written by a transaction at or above it.
    std::optional<ChangeSummary> before;
    bool refused = false;
    try {
        // A summary with no cursor, wanted only for its horizon.
        before = co_await reads.summary(std::nullopt);
    } catch (const ChangeReadRefused&) {
        refused = true;
    } catch (const std::exception& error) {
        qWarning().noquote() << "[sync] change horizon unavailable:" << errorText(error);
    }
    if (!gate.isOpen())
        co_return;
    // Any refusal here clears the capabilities, and the full read still runs.
    if (refused)
        m_capabilities.reset();
    const qint64 startedAt = appClock().nowSeconds();
    const bool complete = co_await m_fullPull.pullServerRows(userId, gate);
    // Without a complete read and a horizon no cursors are stored, so the next cycle reads fully
    // again.
    if (!complete || !before || !gate.isOpen())
        co_return;
    try {
        m_cursors.recordFullRead(userId, cursorTables(), {before->horizon, startedAt}, appClock().nowSeconds());
        m_fullReadDone = true;
    } catch (const std::exception& error) {
        qWarning().noquote() << "[sync] keeping the change cursors failed:" << errorText(error);
    }
}

} // namespace sapor
