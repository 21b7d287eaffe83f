#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace sapor {

class OnlineStatus;
class SyncEngine;

// Runs a sync cycle soon after a live notification says a patient logged something, so the new
// rows appear within seconds rather than at the next scheduled cycle. Notifications close
// together share one cycle; the engine never runs two at once.
class LiveChangeTrigger final : public QObject
{
    Q_OBJECT
public:
    static constexpr int DELAY_MS = 3000;

    LiveChangeTrigger(SyncEngine& engine, OnlineStatus* online, int delayMs = DELAY_MS, QObject* parent = nullptr);

    // A notification of this type arrived on the live channel.
    void notificationArrived(const QString& type);

    // Whether a notification of this type means new patient rows on the backend.
    static bool bringsPatientRows(const QString& type);

private:
    void fire();

    SyncEngine& m_engine;
    OnlineStatus* m_online;
    QTimer m_delay;
};

} // namespace sapor
