#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

namespace sapor {

// Secrets (the session) by key. Never a plain-text file.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// Values held for this run only.
class MemorySecretStore final : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QHash<QString, QString> m_values;
};

// The operating system's credential store through QtKeychain. When no credential store
// answers, secrets live in memory for this run only, and one diagnostic line says so.
class KeychainSecretStore final : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    void fallBackToMemory(const QString& reason);

    QString m_service;
    bool m_usingMemory = false;
    MemorySecretStore m_memory;
};

// The process-wide secret store (the credential store, service named after the identifier).
SecretStore& secretStore();

} // namespace sapor
