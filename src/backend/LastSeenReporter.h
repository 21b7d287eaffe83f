#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>

namespace sapor {

class KeyValueStore;
class OnlineStatus;
class ServerOperations;

enum class LastSeenOutcome { Skipped, Offline, Failed, Reported };

// Tells the backend the user was seen, at most once per local calendar day. Concurrent reports
// for one user share the call in flight.
class LastSeenReporter
{
public:
    LastSeenReporter(ServerOperations& operations, KeyValueStore& keyValues, OnlineStatus& online);

    QCoro::Task<LastSeenOutcome> reportLastSeen(QString userId);

private:
    QCoro::Task<LastSeenOutcome> report(QString userId);

    ServerOperations& m_operations;
    KeyValueStore& m_keyValues;
    OnlineStatus& m_online;
    QHash<QString, QFuture<LastSeenOutcome>> m_inFlight;
};

} // namespace sapor
