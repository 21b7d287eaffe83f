#include "host/SingleInstanceGuard.h"

#include "core/AppIdentity.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace sapor {

namespace {

// A forwarded launch is a working directory and a few arguments; anything larger is noise.
constexpr qsizetype MAX_LAUNCH_TEXT = 64 * 1024;
// How long a later process keeps trying to reach the lock owner, which may still be
// starting its listener.
constexpr int FORWARD_DEADLINE_MS = 2000;
constexpr int CONNECT_ATTEMPT_MS = 250;
// A client that connects and never finishes its message is dropped after this long.
constexpr int READ_TIMEOUT_MS = 5000;

} // namespace

InstanceNames instanceNamesFor(const QString& dataFolder)
{
    const QByteArray folderHash =
        QCryptographicHash::hash(QDir(dataFolder).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString stem = appIdentifier() + QStringLiteral("-si-") + QString::fromLatin1(folderHash);
    QString runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(runtimeDir);
#ifdef Q_OS_WIN
    // Pipe names are not paths; the pipe is restricted to this user when it is created.
    const QString serverName = stem;
#else
    const QString serverName = QDir(runtimeDir).filePath(stem + QStringLiteral(".sock"));
#endif
    return {QDir(runtimeDir).filePath(stem + QStringLiteral(".lock")), serverName};
}

SingleInstanceGuard::SingleInstanceGuard(InstanceNames names, QObject* parent)
    : QObject(parent), m_names(std::move(names)), m_lock(m_names.lockFile)
{
    // The lock is held for the whole run: only a dead owner makes it stale, never its age.
    m_lock.setStaleLockTime(0);
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    release();
}

SingleInstanceGuard::Role SingleInstanceGuard::start(const QByteArray& launchText)
{
    if (m_lock.tryLock(0)) {
        listen();
        return Role::Primary;
    }
    return forward(launchText) ? Role::Forwarded : Role::Unguarded;
}

void SingleInstanceGuard::release()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock.isLocked())
        m_lock.unlock();
}

bool SingleInstanceGuard::forward(const QByteArray& launchText) const
{
    QLocalSocket socket;
    const QDeadlineTimer deadline(FORWARD_DEADLINE_MS);
    for (;;) {
        socket.connectToServer(m_names.serverName);
        if (socket.waitForConnected(CONNECT_ATTEMPT_MS))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(CONNECT_ATTEMPT_MS / 2);
    }
#ifdef Q_OS_WIN
    // Lets the running instance bring its window to the front when it asks for the focus.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    socket.write(launchText + '\0');
    if (!socket.waitForBytesWritten(FORWARD_DEADLINE_MS))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(FORWARD_DEADLINE_MS);
    return true;
}

void SingleInstanceGuard::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock means no live instance listens: whatever socket is left is stale.
    QLocalServer::removeServer(m_names.serverName);
    if (!m_server->listen(m_names.serverName)) {
        qWarning("[host] single-instance listener failed: %s", qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::accept);
}

void SingleInstanceGuard::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(READ_TIMEOUT_MS, socket, &QLocalSocket::abort);
        // Bytes may already be waiting when the connection is handed over.
        readFrom(socket);
    }
}

void SingleInstanceGuard::readFrom(QLocalSocket* socket)
{
    QByteArray buffer = socket->property("launchText").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf('\0');
    if (end > MAX_LAUNCH_TEXT || (end < 0 && buffer.size() > MAX_LAUNCH_TEXT)) {
        socket->abort();
        return;
    }
    if (end < 0) {
        socket->setProperty("launchText", buffer);
        return;
    }
    socket->setProperty("launchText", QVariant());
    socket->disconnectFromServer();
    Q_EMIT launchForwarded(buffer.left(end));
}

} // namespace sapor
