/*
 * Appends each message to the file at m_path as one compact JSON line with a UTC ISO time. The
 * mutex keeps appends from several threads from interleaving.
 */
#include "Outbox.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

namespace sapor::gateway {

Outbox::Outbox(QString path) : m_path(std::move(path)) {}

void Outbox::append(const QString& to, const QString& subject, const QString& text, qint64 nowSeconds)
{
    const QJsonObject mail{{QStringLiteral("to"), to},
                           {QStringLiteral("subject"), subject},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("at"), QDateTime::fromSecsSinceEpoch(nowSeconds, Qt::UTC).toString(Qt::ISODate)}};
    QMutexLocker lock(&m_mutex);
    QFile file(m_path);
    // On failure only a warning is logged; the message is lost and the caller is not told.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qWarning().noquote() << "[gateway] cannot write the mail outbox";
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(mail).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace sapor::gateway
