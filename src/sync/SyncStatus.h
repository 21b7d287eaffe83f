#pragma once

#include "store/SyncBookkeeping.h"
#include "sync/PushFailures.h"
#include "sync/SyncEngine.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace sapor {

class OnlineStatus;

// What the sync indicator shows.
enum class SyncIndicatorState { Synced, Syncing, Pending, Offline, Attention };

// "synced", "syncing", "pending", "offline" or "attention".
QString syncStateName(SyncIndicatorState state);

// The sync status the screens read: the engine's state, the push failures, the dead-lettered
// rows and the pending count, and the actions of the review.
class SyncStore : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        bool isRunning = false;
        bool isSyncing = false;
        std::optional<QDateTime> lastSyncAt;
        std::optional<QString> lastError;
        QList<PushFailure> failures;
        QList<DeadLetterEntry> deadLettered;
        int deadLetterCount = 0;
        std::optional<qint64> pendingCount = 0; // nothing when counting failed
        bool isOnline = true;
    };

    struct Dependencies
    {
        SyncBookkeeping& bookkeeping;
        PushFailureList& failures;
        OnlineStatus& online;
        SyncEngine& engine;
    };

    explicit SyncStore(Dependencies dependencies, QObject* parent = nullptr);
    ~SyncStore() override;

    const State& state() const { return m_state; }

    // Reloads the patient and meal plan lists after a discard; set by the layers above.
    void setReloadAfterDiscard(std::function<QCoro::Task<void>()> reload) { m_reloadAfterDiscard = std::move(reload); }

    void refreshPendingCount();
    void refreshDeadLetterCount();
    QCoro::Task<void> syncNow();
    QCoro::Task<void> retryDeadLettered();
    // Throws the retry's failure after refreshing the counts.
    QCoro::Task<void> retryRecords(QList<SyncRowRef> rows);
    // Throws the discard's failure after refreshing the counts.
    QCoro::Task<void> discardRecords(QList<SyncRowRef> rows);
    // Nothing pending, nothing dead-lettered, no failures (sign-out).
    void reset();

Q_SIGNALS:
    void changed();

private:
    void update(const std::function<void(State&)>& change);
    void onEngineState(const SyncEngineState& engine);

    Dependencies m_deps;
    State m_state;
    std::optional<QDateTime> m_lastSeenSyncAt;
    std::function<void()> m_unsubscribe;
    std::function<QCoro::Task<void>()> m_reloadAfterDiscard;
};

inline const SyncStore::State initialSyncState{};

SyncIndicatorState deriveSyncState(const SyncStore::State& state);

// The process-wide store, installed by the sync service.
SyncStore& useSyncStore();
void installSyncStore(SyncStore* store);

// Rows of the review sharing a table and a patient.
struct ReviewGroup
{
    QString table;
    QString labelKey; // sync.records.<table>, or sync.records.other
    std::optional<QString> name;
    int count = 0;
    QStringList rowIds;
    int attempts = 0;                    // the highest
    std::optional<QDateTime> deadAt;     // the latest
    QStringList errors;                  // distinct, non-empty
};

// A patient's display name by subject id, or nothing.
using PatientNameLookup = std::function<std::optional<QString>(const QString& subjectId)>;

QList<ReviewGroup> givenUpGroups(const QList<DeadLetterEntry>& deadLettered, const PatientNameLookup& nameOf);
QList<ReviewGroup> retryingGroups(const QList<PushFailure>& failures, const PatientNameLookup& nameOf);

// The English text that "Copy details" puts on the clipboard.
QString syncDetailsText(const SyncStore::State& state, const PatientNameLookup& nameOf);

} // namespace sapor
