#include "sync/BackgroundMerge.h"

#include "core/WorkerThread.h"
#include "store/Database.h"
#include "sync/FailureClass.h"
#include "sync/MirrorMerge.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <utility>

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
        // A larger page cache than the default 2 MB: a chunk of logs inserts some hundred thousand
        // random ids into the same indexes.
        database->queryValue(QStringLiteral("PRAGMA cache_size=-32768"));
    }

    bool mayWrite() const { return gate.isOpen() && !abandoned.load(); }

    MergeOutcome run(QList<QByteArray>& pages, const RowWriter& write)
    {
        MergeOutcome outcome;
        try {
            for (QByteArray& page : pages) {
                const QJsonArray rows = QJsonDocument::fromJson(std::exchange(page, {})).array();
                if (!mergeRows(rows, write)) {
                    outcome.stopped = true;
                    return outcome;
                }
            }
        } catch (const std::exception& error) {
            outcome.error = errorText(error);
        }
        return outcome;
    }

    // False when the gate closed before all rows were written.
    bool mergeRows(const QJsonArray& rows, const RowWriter& write)
    {
        qsizetype next = 0;
        while (next < rows.size()) {
            Transaction transaction(*database);
            if (!mayWrite())
                return false;
            QElapsedTimer slice;
            slice.start();
            do {
                write(merge, rows.at(next++).toObject());
            } while (next < rows.size() && slice.elapsed() < SLICE_MS);
            transaction.commit();
            logBound.keep();
        }
        return true;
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

QFuture<MergeOutcome> BackgroundMerge::merge(QList<QByteArray> pages, RowWriter write)
{
    return runOnWorkerThread(
        [worker = m_worker, pages = std::move(pages), write = std::move(write)]() mutable { return worker->run(pages, write); },
        mergeThread().pool());
}

} // namespace sapor
