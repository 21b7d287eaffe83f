#pragma once

#include "backend/SessionServices.h"
#include "sync/ChangeAwarePull.h"
#include "sync/CurrentUser.h"
#include "sync/LiveChangeTrigger.h"
#include "sync/ServerPull.h"
#include "sync/SyncEngine.h"
#include "sync/SyncStatus.h"

#include <memory>

namespace sapor {

class LocalDatabase;
class SyncBookkeeping;

// The application's sync engine: the eight push tables, the mirror's bookkeeping, the pull, the
// hooks that log and feed the push-failure list, and the sync status store.
class SyncService final : public SyncControl
{
public:
    static inline const QString LABEL = QStringLiteral("mealwright-desktop-sync");

    struct Dependencies
    {
        LocalDatabase& local;
        SyncBookkeeping& bookkeeping;
        BackendClient& backend;
        std::function<QCoro::Task<std::optional<QString>>()> fetchUserId;
        OnlineStatus& online;
        PushFailureList& failures;
    };

    // Engine settings other than the label keep their defaults unless given (tests shorten them).
    explicit SyncService(Dependencies dependencies, SyncEngineSettings settings = {});
    ~SyncService() override;

    void initialize() { start(); }
    QCoro::Task<void> sync() { return syncOnce(); }
    QCoro::Task<void> syncIfConnected() { return m_engine->syncIfConnected(); }
    SyncEngine& engine() { return *m_engine; }
    SyncStore& status() { return *m_status; }

    void start() override { m_engine->start(); }
    void stop() override { m_engine->stop(); }
    QCoro::Task<void> syncOnce() override { return m_engine->syncOnce(); }
    void clearPushFailures() override { m_deps.failures.clearAll(); }
    void resetStatus() override { m_status->reset(); }
    // A live notification arrived; one that brings patient rows starts a cycle shortly.
    void onLiveNotification(const QString& type) { m_liveTrigger->notificationArrived(type); }

private:
    PushHooks pushHooks();

    Dependencies m_deps;
    ServerPull m_pull;
    ChangeAwarePull m_changeAwarePull;
    std::unique_ptr<SyncEngine> m_engine;
    std::unique_ptr<SyncStore> m_status;
    std::unique_ptr<LiveChangeTrigger> m_liveTrigger;
};

} // namespace sapor
