/*
 * Loads the signing secret and the anon and service-role API keys from three files in the data
 * folder, creating them on first start. The secret is settled first because both keys are signed
 * and verified with it.
 */
#include "KeyFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <stdexcept>

namespace sapor::gateway {

namespace {

// Ten 365-day years: 315,360,000 seconds.
constexpr qint64 kApiKeyLifetimeSeconds = 10LL * 365 * 24 * 3600;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing or unreadable file reads as empty, which leads to creation. Surrounding
    // whitespace, such as a final newline, is trimmed.
    return file.readAll().trimmed();
}

void writePrivateFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // Permissions are set to owner read and write before the content is written, and any failed
    // step throws.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(content) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray apiKey(const Jwt& jwt, const char* role, qint64 now)
{
    return jwt.sign({{QStringLiteral("iss"), QStringLiteral("sapor-gateway")},
                     {QStringLiteral("role"), QString::fromLatin1(role)},
                     {QStringLiteral("iat"), double(now)},
                     {QStringLiteral("exp"), double(now + kApiKeyLifetimeSeconds)}});
}

} // namespace

KeyFiles KeyFiles::loadOrCreate(const QString& dataDir, qint64 nowSeconds)
{
    if (!QDir().mkpath(dataDir))
        throw std::runtime_error("cannot create " + dataDir.toStdString());
    const QDir dir(dataDir);
    KeyFiles keys{readFile(dir.filePath(QStringLiteral("jwt_secret"))), {}, {}};
    if (keys.secret.isEmpty()) {
        QByteArray random(48, Qt::Uninitialized);
        // 48 / 4 = 12 random 32-bit words fill all 48 bytes; the stored secret is their base64
        // text, 64 characters long.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
        keys.secret = random.toBase64();
        writePrivateFile(dir.filePath(QStringLiteral("jwt_secret")), keys.secret);
    }
    const Jwt jwt(keys.secret);
    keys.anonKey = readFile(dir.filePath(QStringLiteral("anon_key")));
    keys.serviceKey = readFile(dir.filePath(QStringLiteral("service_key")));
    // Keys from another secret (the secret file was replaced) are issued again.
    if (!jwt.verify(keys.anonKey, nowSeconds).claims || !jwt.verify(keys.serviceKey, nowSeconds).claims) {
        // A missing or expired key fails verify as well. Both keys are reissued and rewritten
        // together even when only one failed.
        keys.anonKey = apiKey(jwt, "anon", nowSeconds);
        keys.serviceKey = apiKey(jwt, "service_role", nowSeconds);
        writePrivateFile(dir.filePath(QStringLiteral("anon_key")), keys.anonKey);
        writePrivateFile(dir.filePath(QStringLiteral("service_key")), keys.serviceKey);
    }
    return keys;
}

} // namespace sapor::gateway
