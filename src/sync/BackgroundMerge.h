#pragma once

#include "store/WalCheckpointer.h"
#include "sync/WriteGate.h"

#include <QFuture>
#include <QByteArray>
#include <QList>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sapor {

class MirrorMerge;

// How one merge job ended.
struct MergeOutcome
{
    bool stopped = false;         // the gate closed: the rest was not written
    std::optional<QString> error; // a transaction failed: the rest was not written
};

// Merges server rows into the mirror on a thread and connection of its own, so the logic thread
// goes on reading pages meanwhile. Jobs run one at a time, in the order given, across all
// instances. A job writes in short transactions and checks the gate in each once it holds the
// write lock: after a stop nothing more is written, so a mirror cleared after the stop stays
// clear. Each row's statement guards the local row itself (see MirrorMerge), so edits made on
// the logic thread meanwhile are never overwritten.
class BackgroundMerge
{
public:
    // A transaction's length: a write on the logic thread waits at most about this long.
    static constexpr qint64 SLICE_MS = 25;

    // Writes one row through the merge; logs and swallows its own failures.
    using RowWriter = std::function<void(MirrorMerge&, const QJsonObject&)>;

    // Opens the connection, which leaves checkpoints to `logBound`; throws DatabaseError.
    BackgroundMerge(const QString& databasePath, WriteGate gate, qint64 nowSeconds, WalCheckpointer::LogBound logBound);
    // A job still running ends after its current transaction.
    ~BackgroundMerge();
    BackgroundMerge(const BackgroundMerge&) = delete;
    BackgroundMerge& operator=(const BackgroundMerge&) = delete;

    // Merges the rows of the pages (JSON array text), in order; each page is parsed when its turn
    // comes and released once merged.
    QFuture<MergeOutcome> merge(QList<QByteArray> pages, RowWriter write);

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
};

} // namespace sapor
