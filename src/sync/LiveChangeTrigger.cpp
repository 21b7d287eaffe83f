#include "sync/LiveChangeTrigger.h"

#include "core/Connectivity.h"
#include "sync/SyncEngine.h"

#include <QDebug>

namespace sapor {

LiveChangeTrigger::LiveChangeTrigger(SyncEngine& engine, OnlineStatus* online, int delayMs, QObject* parent)
    : QObject(parent), m_engine(engine), m_online(online)
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(delayMs);
    connect(&m_delay, &QTimer::timeout, this, &LiveChangeTrigger::fire);
}

bool LiveChangeTrigger::bringsPatientRows(const QString& type)
{
    return type == QLatin1String("patient_logged_meal") || type == QLatin1String("patient_water_goal");
}

void LiveChangeTrigger::notificationArrived(const QString& type)
{
    // The first notification sets the time; later ones join it, so a burst cannot put it off.
    if (bringsPatientRows(type) && !m_delay.isActive())
        m_delay.start();
}

void LiveChangeTrigger::fire()
{
    if (!m_engine.state().isRunning || (m_online && !m_online->isOnline()))
        return;
    qDebug() << "[sync] a patient logged something, syncing";
    (void)m_engine.syncOnce(); // a cycle reports its own failure in the engine state
}

} // namespace sapor
