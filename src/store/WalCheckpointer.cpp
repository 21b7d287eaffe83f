#include "store/WalCheckpointer.h"

#include "core/AppError.h"
#include "core/WorkerThread.h"
#include "store/Database.h"

#include <QCoroFuture>
#include <QDebug>

#include <atomic>
#include <sqlite3.h>

namespace sapor {

namespace {
constexpr int busyTimeoutMs = 5000;
constexpr int defaultAutomaticCheckpointFrames = 1000;
}

// The checkpointing connection. Shared with the job on the pool, so it outlives whichever of the
// two ends last; used by one job at a time.
struct WalCheckpointer::Worker
{
    explicit Worker(const QString& path)
    {
        // A connection learns that the file is in WAL mode from its first read.
        if (sqlite3_open_v2(path.toUtf8().constData(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
            || sqlite3_busy_timeout(connection, busyTimeoutMs) != SQLITE_OK
            || sqlite3_exec(connection, "PRAGMA journal_mode", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(connection));
            sqlite3_close(connection);
            throw DatabaseError(message);
        }
    }
    ~Worker() { sqlite3_close(connection); }

    void checkpoint()
    {
        int frames = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) == SQLITE_OK)
            logFrames = frames;
        else
            qWarning().noquote() << "[db] background checkpoint failed:" << sqlite3_errmsg(connection);
    }

    sqlite3* connection = nullptr;
    std::atomic<int> logFrames = 0;
};

WalCheckpointer::WalCheckpointer(Database& database, int logCapFrames)
    : m_database(database), m_logCapFrames(logCapFrames)
{
    if (m_database.queryValue(QStringLiteral("PRAGMA journal_mode")).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return;
    m_worker = std::make_shared<Worker>(m_database.path());
    // None while another checkpointer is active (an abandoned pull still running, say): hand
    // back SQLite's default then, not its "none".
    const int automatic = m_database.queryValue(QStringLiteral("PRAGMA wal_autocheckpoint")).toInt();
    m_automaticCheckpointFrames = automatic > 0 ? automatic : defaultAutomaticCheckpointFrames;
    m_database.queryValue(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
}

WalCheckpointer::~WalCheckpointer()
{
    // A job still running keeps its connection alive and ends on its own.
    restoreAutomaticCheckpoints();
}

int WalCheckpointer::logFrames() const
{
    return m_worker ? m_worker->logFrames.load() : 0;
}

QFuture<void> WalCheckpointer::checkpoint()
{
    return runOnWorkerThread([worker = m_worker] { worker->checkpoint(); });
}

QCoro::Task<void> WalCheckpointer::keepLogBounded()
{
    if (!m_worker)
        co_return;
    if (!m_running.isFinished()) {
        if (logFrames() < m_logCapFrames)
            co_return;
        co_await m_running;
    }
    m_running = checkpoint();
    // Nothing is written while a wait lasts, so the checkpoint copies the whole log.
    if (logFrames() >= m_logCapFrames)
        co_await m_running;
}

QCoro::Task<void> WalCheckpointer::finish()
{
    if (!m_worker)
        co_return;
    co_await m_running;
    m_running = checkpoint();
    co_await m_running;
    restoreAutomaticCheckpoints();
}

void WalCheckpointer::restoreAutomaticCheckpoints()
{
    if (!m_worker)
        return;
    try {
        m_database.queryValue(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(m_automaticCheckpointFrames));
    } catch (const DatabaseError& error) {
        qWarning().noquote() << "[db] restoring automatic checkpoints failed:" << error.message();
    }
    m_worker.reset();
}

} // namespace sapor
