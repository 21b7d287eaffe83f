#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QString>

namespace sapor::gateway {

// The local backend sends no mail: every message is appended as one JSON line to a file in
// the data folder (owner-only), where a developer or a test can read it.
class Outbox
{
public:
    explicit Outbox(QString path);
    void append(const QString& to, const QString& subject, const QString& text, qint64 nowSeconds);

private:
    QString m_path;
    QMutex m_mutex;
};

} // namespace sapor::gateway
