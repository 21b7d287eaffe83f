/*
 * Provides the online-status sources. SystemOnlineStatus follows QNetworkInformation reachability
 * and emits onlineChanged only on real transitions. ManualOnlineStatus does the same for values
 * set by hand, and useIsOnline hands out a single system instance.
 */
#include "core/Connectivity.h"

#include <QNetworkInformation>

namespace sapor {
namespace {

bool isReachable(QNetworkInformation::Reachability reachability)
{
    // Every reachability other than Disconnected, including Unknown, counts as online.
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

SystemOnlineStatus::SystemOnlineStatus(QObject* parent) : OnlineStatus(parent)
{
    // Without a reachability backend, m_online keeps its initial true and no change is ever
    // signalled.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;  // no backend: the system cannot tell, so we stay online
    QNetworkInformation* info = QNetworkInformation::instance();
    m_online = isReachable(info->reachability());
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                const bool online = isReachable(reachability);
                // Repeats are dropped. For example, a move from Online to Site maps true to true
                // and emits nothing.
                if (online == m_online)
                    return;
                m_online = online;
                Q_EMIT onlineChanged(online);
            });
}

bool SystemOnlineStatus::isOnline() const
{
    return m_online;
}

void ManualOnlineStatus::setOnline(bool online)
{
    if (online == m_online)
        return;
    m_online = online;
    Q_EMIT onlineChanged(online);
}

OnlineStatus& useIsOnline()
{
    // Created on the first call and shared by every later caller.
    static SystemOnlineStatus status;
    return status;
}

} // namespace sapor
