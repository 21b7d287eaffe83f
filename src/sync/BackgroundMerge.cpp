#include "sync/BackgroundMerge.h"

#include "core/WorkerThread.h"
#include "store/Database.h"
#include "sync/FailureClass.h"
#include "sync/MirrorMerge.h"

#include <QElapsedTimer>

#include <atomic>

namespace sapor {

namespace {

SerialThread& mergeThread()
{
    static SerialThread thread;
    return thread;
}

} // namespace

// The merging connection. Shared with the queued jobs, so it outlives whichever ends last; used
// by one job at a time.
struct BackgroundMerge::Worker
{
    Worker(const QString& path, WriteGate writeGate, qint64 nowSeconds, WalCheckpointer::LogBound bound)
        : database(Database::open(path)), merge(*database, nowSeconds), gate(std::move(writeGate)),
          logBound(std::move(bound))
    {
        database->queryValue(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    }

    bool mayWrite() const { return gate.isOpen() && !abandoned.load(); }

    MergeOutcome run(const QJsonArray& rows, const RowWriter& write)
    {
        MergeOutcome outcome;
        try {
            qsizetype next = 0;
            while (next < rows.size()) {
                Transaction transaction(*database);
                if (!mayWrite()) {
                    outcome.stopped = true;
                    return outcome;
                }
                QElapsedTimer slice;
                slice.start();
                do {
                    write(merge, rows.at(next++).toObject());
                } while (next < rows.size() && slice.elapsed() < SLICE_MS);
                transaction.commit();
                logBound.keep();
            }
        } catch (const std::exception& error) {
            outcome.error = errorText(error);
        }
        return outcome;
    }

    std::unique_ptr<Database> database;
    MirrorMerge merge;
    WriteGate gate;
    WalCheckpointer::LogBound logBound;
    std::atomic<bool> abandoned = false;
};

BackgroundMerge::BackgroundMerge(const QString& databasePath, WriteGate gate, qint64 nowSeconds,
                                 WalCheckpointer::LogBound logBound)
    : m_worker(std::make_shared<Worker>(databasePath, std::move(gate), nowSeconds, std::move(logBound)))
{
}

BackgroundMerge::~BackgroundMerge()
{
    m_worker->abandoned = true;
}

QFuture<MergeOutcome> BackgroundMerge::merge(QJsonArray rows, RowWriter write)
{
    return runOnWorkerThread(
        [worker = m_worker, rows = std::move(rows), write = std::move(write)] { return worker->run(rows, write); },
        mergeThread().pool());
}

} // namespace sapor
