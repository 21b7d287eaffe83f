#pragma once

#include <QObject>

namespace sapor {

// Whether the operating system reports a network connection: true when it does, false when
// it reports none, true when it cannot tell. Emits onlineChanged when the system reports a
// change.
class OnlineStatus : public QObject
{
    Q_OBJECT
public:
    virtual bool isOnline() const = 0;

Q_SIGNALS:
    void onlineChanged(bool online);

protected:
    using QObject::QObject;
};

// Reads QNetworkInformation's reachability.
class SystemOnlineStatus final : public OnlineStatus
{
    Q_OBJECT
public:
    explicit SystemOnlineStatus(QObject* parent = nullptr);
    bool isOnline() const override;

private:
    bool m_online = true;
};

// Set by hand; for tests and tools.
class ManualOnlineStatus final : public OnlineStatus
{
    Q_OBJECT
public:
    explicit ManualOnlineStatus(bool online = true, QObject* parent = nullptr)
        : OnlineStatus(parent), m_online(online) {}
    bool isOnline() const override { return m_online; }
    void setOnline(bool online);

private:
    bool m_online;
};

// The process-wide connectivity signal.
OnlineStatus& useIsOnline();

} // namespace sapor
