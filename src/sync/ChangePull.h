#pragma once

#include "sync/ChangeReads.h"
#include "sync/WriteGate.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace sapor {

class Database;

// How one change cycle ended.
struct ChangePullOutcome
{
    QStringList tablesRead; // read to the end and written (CHANGE_DELETIONS among them)
    std::optional<ChangeReadRefused::Reason> refusal;
};

// Brings what changed on the backend since a cursor into the mirror, with the rules of the full
// read: the same merge (a protected local row is never overwritten), deletions applied only
// where the full read would prune (relations of the practice, the logs of active patients, plan
// trees), a plan that changed anywhere read and reconciled whole, and a patient whose relation
// opened reconciled against their whole history. Nothing is removed on the strength of a read
// that did not reach its end.
class ChangePull
{
public:
    ChangePull(Database& database, ChangeReads& reads, QString userId, WriteGate gate);
    ~ChangePull();
    ChangePull(const ChangePull&) = delete;
    ChangePull& operator=(const ChangePull&) = delete;

    // Reads every table the summary counts changes for, all from `since`. Throws SyncStopped once
    // the gate closes; logs every other failure and leaves the failed table out of the outcome.
    QCoro::Task<ChangePullOutcome> run(ChangeSummary summary, QString since);

private:
    struct Run;
    std::unique_ptr<Run> m_run;
};

} // namespace sapor
