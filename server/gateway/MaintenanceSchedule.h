#pragma once

#include <QObject>
#include <QTimer>

namespace sapor::gateway {

class PgPool;

// The jobs the hosted platform's scheduler runs (pg_cron there): forgetting change-log
// deletions older than their retention (public.trim_sync_deletions). Runs them at start and then
// every interval, as the service role, off the event loop.
class MaintenanceSchedule final : public QObject
{
    Q_OBJECT
public:
    static constexpr int INTERVAL_MS = 60 * 60 * 1000;

    explicit MaintenanceSchedule(PgPool& pool, int intervalMs = INTERVAL_MS, QObject* parent = nullptr);

    void start();

private:
    void runJobs();

    PgPool& m_pool;
    QTimer m_timer;
};

} // namespace sapor::gateway
