#pragma once

#include "store/ChangeCursorStore.h"
#include "sync/ChangeReads.h"
#include "sync/WriteGate.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace sapor {

class BackendClient;
class LocalDatabase;
class ServerPull;

// The pull of every sync cycle. Against a backend that offers change reads it reads only what
// changed since the user's cursors, and still reads the whole scope (the full pull, which also
// sets new cursors) at the first cycle of a run, at least once a day, when a cursor is older
// than the backend keeps deletions, and whenever the backend refuses a cursor. Against any other
// backend every cycle is the full pull.
class ChangeAwarePull
{
public:
    static constexpr qint64 FULL_READ_EVERY_SECONDS = 24 * 60 * 60;

    ChangeAwarePull(LocalDatabase& local, BackendClient& backend, ServerPull& fullPull);

    // Never throws for a failed read: it is logged, and the cursors stay where they were.
    QCoro::Task<void> pull(QString userId, WriteGate gate);

private:
    // Why this cycle reads the whole scope; nothing when a change read will do.
    std::optional<QString> fullReadReason(const QString& userId);
    // True when the change read served the cycle.
    QCoro::Task<bool> pullChanges(QString userId, WriteGate gate, ChangeReads& reads);
    QCoro::Task<void> pullEverything(QString userId, WriteGate gate, ChangeReads& reads, QString reason);
    QStringList cursorTables() const;

    LocalDatabase& m_local;
    BackendClient& m_backend;
    ServerPull& m_fullPull;
    ChangeCursorStore m_cursors;
    std::optional<ChangeCapabilities> m_capabilities; // asked again after a refusal
    bool m_fullReadDone = false;                      // this run has completed a full read
};

} // namespace sapor
