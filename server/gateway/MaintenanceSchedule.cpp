/*
 * Runs public.trim_sync_deletions as the service role once at start and then on every timer tick.
 * Each run goes to the Qt global thread pool, so the event loop never waits on the database.
 */
#include "MaintenanceSchedule.h"

#include "AccessControl.h"
#include "Pg.h"

#include <QDebug>
#include <QtConcurrent>

namespace sapor::gateway {

MaintenanceSchedule::MaintenanceSchedule(PgPool& pool, int intervalMs, QObject* parent) : QObject(parent), m_pool(pool)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &MaintenanceSchedule::runJobs);
}

void MaintenanceSchedule::start()
{
    // The first trim happens at once rather than after a whole interval.
    runJobs();
    m_timer.start();
}

void MaintenanceSchedule::runJobs()
{
    (void)QtConcurrent::run([&pool = m_pool] {
        try {
            // The pool is captured by reference, so it must outlive every queued run; a failure is
            // only logged.
            auto lease = pool.acquire();
            const PgResult trimmed = runAsCaller(*lease, Caller::serviceRole(),
                                                 [](PgConnection& c) { return c.exec("select public.trim_sync_deletions()"); });
            qInfo().noquote() << "[gateway] trimmed" << trimmed.text(0, 0) << "change-log deletions past their retention";
        } catch (const std::exception& error) {
            qWarning().noquote() << "[gateway] trimming the change-log deletions failed:" << error.what();
        }
    });
}

} // namespace sapor::gateway
