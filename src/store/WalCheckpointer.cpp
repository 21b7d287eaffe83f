#include "store/WalCheckpointer.h"

#include "core/AppError.h"
#include "core/WorkerThread.h"
#include "store/Database.h"

#include <QCoroFuture>
#include <QDebug>

#include <atomic>
#include <mutex>
#include <sqlite3.h>

namespace sapor {

namespace {
constexpr int busyTimeoutMs = 5000;
constexpr int defaultAutomaticCheckpointFrames = 1000;

// Checkpoints run one at a time, in the order asked for.
SerialThread& checkpointThread()
{
    static SerialThread thread;
    return thread;
}
} // namespace

// The checkpointing connection, shared with the writers' handles and the queued jobs, so it
// outlives whichever of them ends last.
struct WalCheckpointer::Worker : std::enable_shared_from_this<Worker>
{
    Worker(const QString& path, int cap) : logCapFrames(cap)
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

    // On the checkpoint thread only.
    void checkpoint()
    {
        int frames = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) == SQLITE_OK)
            logFrames = frames;
        else
            qWarning().noquote() << "[db] background checkpoint failed:" << sqlite3_errmsg(connection);
    }

    // Queues a checkpoint after those already asked for.
    QFuture<void> queueCheckpoint()
    {
        return runOnWorkerThread([self = shared_from_this()] { self->checkpoint(); }, checkpointThread().pool());
    }

    void keepLogBounded()
    {
        std::unique_lock lock(mutex);
        const bool overCap = logFrames >= logCapFrames;
        if (!last.isFinished() && !overCap)
            return;
        last = queueCheckpoint();
        if (overCap) {
            // Waits for the running checkpoint and then for one made while nothing is written.
            QFuture<void> whole = last;
            lock.unlock();
            whole.waitForFinished();
        }
    }

    sqlite3* connection = nullptr;
    const int logCapFrames;
    std::atomic<int> logFrames = 0;
    std::mutex mutex;
    QFuture<void> last; // the last checkpoint a writer asked for
};

void WalCheckpointer::LogBound::keep() const
{
    if (m_worker)
        m_worker->keepLogBounded();
}

WalCheckpointer::WalCheckpointer(Database& database, int logCapFrames) : m_database(database)
{
    if (m_database.queryValue(QStringLiteral("PRAGMA journal_mode")).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return;
    m_worker = std::make_shared<Worker>(m_database.path(), logCapFrames);
    // None while another checkpointer is active (an abandoned pull still running, say): hand
    // back SQLite's default then, not its "none".
    const int automatic = m_database.queryValue(QStringLiteral("PRAGMA wal_autocheckpoint")).toInt();
    m_automaticCheckpointFrames = automatic > 0 ? automatic : defaultAutomaticCheckpointFrames;
    m_database.queryValue(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
}

WalCheckpointer::~WalCheckpointer()
{
    // Queued jobs keep their connection alive and end on their own.
    restoreAutomaticCheckpoints();
}

int WalCheckpointer::logFrames() const
{
    return m_worker ? m_worker->logFrames.load() : 0;
}

QCoro::Task<void> WalCheckpointer::finish()
{
    if (!m_worker)
        co_return;
    const QFuture<void> rest = m_worker->queueCheckpoint();
    co_await rest;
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
