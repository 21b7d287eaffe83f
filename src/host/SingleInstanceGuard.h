#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace sapor {

// Where the guard keeps its lock and its listening socket. Both are named from the
// identifier and the data folder, so each user (and each separate data folder) has one
// instance; on Unix both live in the user's private runtime folder.
struct InstanceNames
{
    QString lockFile;
    QString serverName;
};

InstanceNames instanceNamesFor(const QString& dataFolder);

// Keeps one running instance per user. The first process takes the lock and listens for
// forwarded launches; a later process hands its launch text to it and should then exit.
class SingleInstanceGuard final : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process owns the lock and listens
        Forwarded, // the running instance received the launch text; exit now
        Unguarded, // an instance holds the lock but did not answer: run without a guard
    };

    explicit SingleInstanceGuard(InstanceNames names, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // Call once, before any window exists.
    Role start(const QByteArray& launchText);

    // Stops listening and drops the lock, so a process started next (a restart) becomes
    // the primary instance.
    void release();

Q_SIGNALS:
    // The raw text one later process forwarded, without its terminating NUL.
    void launchForwarded(const QByteArray& text);

private:
    bool forward(const QByteArray& launchText) const;
    void listen();
    void accept();
    void readFrom(QLocalSocket* socket);

    InstanceNames m_names;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace sapor
