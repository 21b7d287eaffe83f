#pragma once

#include <QHash>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace sapor::test {

// A small HTTP server on 127.0.0.1 serving the files of a folder, one request per connection.
// A path can be served in a faulty way on demand.
class LocalUpdateServer
{
public:
    enum class Delivery {
        Whole,          // with its Content-Length
        WithoutLength,  // no Content-Length; the end of the connection ends the body
        CutShort,       // announces the whole length, sends half and closes
    };

    explicit LocalUpdateServer(QString folder);

    // The address of a path below the folder ("/updates/sapor-desktop/latest.json").
    QUrl url(const QString& path) const;
    void setDelivery(const QString& path, Delivery delivery);

private:
    void answer(QTcpSocket& socket, const QByteArray& requestLine);

    QString m_folder;
    QTcpServer m_server;
    QHash<QString, Delivery> m_deliveries;
};

} // namespace sapor::test
