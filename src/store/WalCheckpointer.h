#pragma once

#include <QCoroTask>
#include <QFuture>

#include <memory>

namespace sapor {

class Database;

// Copies the write-ahead log back into the database file on a worker thread, through a
// connection of its own, while a long run of writes goes on: the file syncs of a checkpoint are
// the largest cost of bulk writes, and the writing thread no longer waits for them. While it is
// active the writing connection makes no checkpoints of its own; finish() (or the destructor)
// hands them back. Does nothing for a database that is not in WAL mode.
class WalCheckpointer
{
public:
    // A log of more frames than this (about 40 MB) makes keepLogBounded() wait until all of it
    // is copied.
    static constexpr int LOG_CAP_FRAMES = 10000;

    explicit WalCheckpointer(Database& database, int logCapFrames = LOG_CAP_FRAMES);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // To be awaited between write transactions. Starts a checkpoint when none is running; when
    // the log has grown past its cap, waits (without blocking the event loop) for one that
    // covers the whole log, so that the next write transaction starts the log over.
    QCoro::Task<void> keepLogBounded();

    // Copies what is left of the log and gives the writing connection its checkpoints back.
    QCoro::Task<void> finish();

    // The log's length in frames when the last checkpoint ran.
    int logFrames() const;

private:
    struct Worker;

    QFuture<void> checkpoint();
    void restoreAutomaticCheckpoints();

    Database& m_database;
    int m_logCapFrames;
    std::shared_ptr<Worker> m_worker; // null when there is nothing to do
    QFuture<void> m_running; // the last checkpoint started
    int m_automaticCheckpointFrames = 0;
};

} // namespace sapor
