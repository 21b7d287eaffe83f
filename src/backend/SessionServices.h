#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace sapor {

// What a session needs from the local store.
class SessionDatabase
{
public:
    virtual ~SessionDatabase() = default;
    // Opens, migrates and bootstraps the local database; idempotent. False when unusable.
    virtual bool initializeDatabase() = 0;
    // Empties every mirrored and local table (each failure logged, the rest goes on).
    virtual void clearAllLocalData() = 0;
    // Changes that have not reached the server; -1 when they cannot be counted.
    virtual int countUnpushedRows() = 0;
    // The user's local profiles row as a record (snake_case columns, ISO 8601 times), or
    // nothing when there is none. Throws on a failed read.
    virtual std::optional<QJsonObject> readProfile(const QString& userId) = 0;
    // Writes the columns into the user's local profiles row with the pending flag set and marks
    // the row pending for the push. Throws on failure.
    virtual void writeProfileFields(const QString& userId, const QJsonObject& columns) = 0;
    // Queues a server call for the sync cycle to replay once the backend is reachable (the
    // offline queue). Throws on failure.
    virtual void queueServerCall(const QString& fn, const QJsonObject& args) = 0;
    // The arguments of the queued calls of one function that have not been replayed yet, oldest
    // first; empty when none can be read.
    virtual QList<QJsonObject> queuedServerCalls(const QString& fn) = 0;
};

// What a session needs from the sync engine and its status.
class SyncControl
{
public:
    virtual ~SyncControl() = default;
    // Starts the engine; a no-op while it runs.
    virtual void start() = 0;
    // Stops the engine's timers and connectivity listener. A cycle still in flight writes
    // nothing more to the local database once this returns.
    virtual void stop() = 0;
    // Runs one cycle (or the one follow-up after the cycle in progress) and resolves when it ended.
    virtual QCoro::Task<void> syncOnce() = 0;
    // Clears every entry of the push-failure list.
    virtual void clearPushFailures() = 0;
    // Returns the sync status to nothing pending, nothing dead-lettered, no failures.
    virtual void resetStatus() = 0;
};

// The signed-in user's state held above this layer, forgotten at sign-out.
class LocalStateReset
{
public:
    virtual ~LocalStateReset() = default;
    // Removes every saved meal-plan draft.
    virtual void removePlanDrafts() = 0;
    // Returns every domain store to its initial state.
    virtual void resetDomainStores() = 0;
};

// The system message box with OK and Cancel.
class MessageDialogService
{
public:
    enum class Kind { Info, Warning };
    virtual ~MessageDialogService() = default;
    // True when the user chose OK.
    virtual QCoro::Task<bool> confirm(QString title, QString text, Kind kind) = 0;
};

} // namespace sapor
