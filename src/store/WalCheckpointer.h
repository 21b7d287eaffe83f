#pragma once

#include <QCoroTask>

#include <memory>

namespace sapor {

class Database;

// Copies the write-ahead log back into the database file on a thread and connection of its own
// while a long run of writes goes on: the file syncs of a checkpoint are the largest cost of bulk
// writes, and the writers no longer wait for them. While it is active the logic thread's
// connection makes no checkpoints of its own; finish() (or the destructor) hands them back. Does
// nothing for a database that is not in WAL mode.
class WalCheckpointer
{
    struct Worker;

public:
    // A log of more frames than this (about 40 MB) makes a writer wait until all of it is copied.
    static constexpr int LOG_CAP_FRAMES = 10000;

    // What a writer calls between its write transactions, on any thread. A copy keeps the
    // checkpointing connection alive, so a writer may outlive the checkpointer.
    class LogBound
    {
    public:
        // Starts a checkpoint when none is running. When the log has grown past its cap, blocks
        // until one that covers the whole log has run, so that the next write transaction starts
        // the log over.
        void keep() const;

    private:
        friend class WalCheckpointer;
        explicit LogBound(std::shared_ptr<Worker> worker) : m_worker(std::move(worker)) {}
        std::shared_ptr<Worker> m_worker; // null when there is nothing to do
    };

    explicit WalCheckpointer(Database& database, int logCapFrames = LOG_CAP_FRAMES);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    LogBound logBound() const { return LogBound(m_worker); }

    // Copies what is left of the log, once the checkpoints already asked for have run, and gives
    // the logic thread's connection its checkpoints back.
    QCoro::Task<void> finish();

    // The log's length in frames when the last checkpoint ran.
    int logFrames() const;

private:
    void restoreAutomaticCheckpoints();

    Database& m_database;
    std::shared_ptr<Worker> m_worker; // null when there is nothing to do
    int m_automaticCheckpointFrames = 0;
};

} // namespace sapor
