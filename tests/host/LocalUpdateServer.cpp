/*
 * Serves files from a folder over plain HTTP on the loopback address for update tests. The
 * constructor listens on a free port and answers the first request line of each connection through
 * answer(). answer() maps the requested path onto the folder and applies any delivery mode set
 * with setDelivery.
 */
#include "host/LocalUpdateServer.h"

#include <QFile>
#include <QTcpSocket>

namespace sapor::test {

LocalUpdateServer::LocalUpdateServer(QString folder) : m_folder(std::move(folder))
{
    // Port 0 lets the system pick a free port, which url() reads back. A failure to listen aborts
    // the test run.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("test update server: cannot listen: %s", qPrintable(m_server.errorString()));
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Waits until a whole request line has arrived. The answered flag makes later
                // reads on the same connection do nothing.
                if (!socket->canReadLine() || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                answer(*socket, socket->readLine().trimmed());
            });
        }
    });
}

QUrl LocalUpdateServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void LocalUpdateServer::setDelivery(const QString& path, Delivery delivery)
{
    m_deliveries.insert(path, delivery);
}

void LocalUpdateServer::answer(QTcpSocket& socket, const QByteArray& requestLine)
{
    // "GET /path HTTP/1.1"
    const QString path = QString::fromUtf8(requestLine.split(' ').value(1));
    // The path is the second space-separated token of the request line, appended directly to the
    // folder.
    QFile file(m_folder + path);
    // Paths containing '..' and files that cannot be opened get an empty 404 and the connection is
    // closed.
    if (path.contains(QStringLiteral("..")) || !file.open(QIODevice::ReadOnly)) {
        socket.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket.disconnectFromHost();
        return;
    }
    const QByteArray body = file.readAll();
    // Paths never given to setDelivery are sent whole.
    const Delivery delivery = m_deliveries.value(path, Delivery::Whole);
    QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (delivery != Delivery::WithoutLength)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(head + "\r\n");
    // CutShort keeps the full announced length but sends only half, for example 500 of 1000 bytes,
    // before closing.
    socket.write(delivery == Delivery::CutShort ? body.left(body.size() / 2) : body);
    socket.disconnectFromHost();
}

} // namespace sapor::test
