/*
 * A keychain-backed SecretStore with an in-memory fallback. Each call starts a QtKeychain job and
 * awaits its finished signal. Success or a missing entry is a normal result. Other errors are
 * logged and swallowed, except those that mean no backend is usable: these switch the object to
 * memory for the rest of the run. From then on read, write and remove go straight to the embedded
 * MemorySecretStore. secretStore() holds one instance, named after appIdentifier().
 */
#include "core/SecretStore.h"

#include "core/AppIdentity.h"

#include <QCoroSignal>
#include <QDebug>
#include <qt6keychain/keychain.h>

namespace sapor {

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    const auto it = m_values.constFind(key);
    co_return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<void> MemorySecretStore::write(QString key, QString value)
{
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecretStore::remove(QString key)
{
    m_values.remove(key);
    co_return;
}

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

void KeychainSecretStore::fallBackToMemory(const QString& reason)
{
    // The flag makes the warning appear once, and from then on the keychain is no longer tried.
    if (m_usingMemory)
        return;
    m_usingMemory = true;
    qWarning().noquote() << "[settings] no credential store available; the session is kept for this run only:"
                         << reason;
}

namespace {

bool isBackendMissing(QKeychain::Error error)
{
    // OtherError is counted as a missing backend too, so an unspecified failure also moves the
    // store to memory.
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
           || error == QKeychain::OtherError;
}

} // namespace

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    if (!m_usingMemory) {
        QKeychain::ReadPasswordJob job(m_service);
        // The job lives in this coroutine's frame, so automatic deletion on finish is turned off
        // to leave its lifetime to the frame.
        job.setAutoDelete(false);
        job.setKey(key);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::NoError)
            co_return job.textData();
        if (job.error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (!isBackendMissing(job.error())) {
            qWarning().noquote() << "[settings] credential store read failed:" << job.errorString();
            co_return std::nullopt;
        }
        fallBackToMemory(job.errorString());
    }
    // Reached when the store was already in memory mode or has just switched to it. The answer
    // then comes only from memory, which holds just what was written after the switch.
    co_return co_await m_memory.read(key);
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString value)
{
    if (!m_usingMemory) {
        QKeychain::WritePasswordJob job(m_service);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setTextData(value);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::NoError)
            co_return;
        if (!isBackendMissing(job.error())) {
            qWarning().noquote() << "[settings] credential store write failed:" << job.errorString();
            // An ordinary write failure is logged only; the value is not kept in memory either.
            co_return;
        }
        fallBackToMemory(job.errorString());
    }
    co_await m_memory.write(key, value);
}

QCoro::Task<void> KeychainSecretStore::remove(QString key)
{
    if (!m_usingMemory) {
        QKeychain::DeletePasswordJob job(m_service);
        job.setAutoDelete(false);
        job.setKey(key);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
            qWarning().noquote() << "[settings] credential store delete failed:" << job.errorString();
    }
    // Runs in both modes. While the keychain is in use, memory has never been written, so this
    // changes nothing there.
    co_await m_memory.remove(key);
}

SecretStore& secretStore()
{
    static KeychainSecretStore store(appIdentifier());
    return store;
}

} // namespace sapor
