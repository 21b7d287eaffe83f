/*
 * Two KeyValueStore implementations: an INI settings file and a plain in-memory hash. The file
 * store percent-encodes each key on the way in and decodes keys back in keys(). Its setValue and
 * remove sync to disk at once, and a successful setValue also limits the file to its owner.
 * localKeyValueStore creates one file store lazily, in dataFolder().
 */
#include "core/KeyValueStore.h"

#include "core/AppIdentity.h"

#include <QFile>
#include <QSettings>
#include <QUrl>

namespace sapor {
namespace {

// QSettings treats "/" as a group separator and mangles some characters; keys such as
// "mealwright-plan-draft:<id>" must round-trip unchanged, so they are stored percent-encoded.
QString settingsKey(const QString& key)
{
    // Example: "a/b" is stored as "a%2Fb", so QSettings never sees a group separator. ":" is
    // encoded as well.
    return QString::fromLatin1(QUrl::toPercentEncoding(key));
}

} // namespace

SettingsKeyValueStore::SettingsKeyValueStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

SettingsKeyValueStore::~SettingsKeyValueStore() = default;

std::optional<QString> SettingsKeyValueStore::value(const QString& key) const
{
    const QVariant stored = m_settings->value(settingsKey(key));
    // A missing key gives an invalid QVariant, which keeps it apart from a stored empty string.
    if (!stored.isValid())
        return std::nullopt;
    return stored.toString();
}

bool SettingsKeyValueStore::setValue(const QString& key, const QString& value)
{
    m_settings->setValue(settingsKey(key), value);
    m_settings->sync();
    // Permissions are changed only after a sync without error, when the file is known to have been
    // written.
    if (m_settings->status() != QSettings::NoError)
        return false;
    QFile::setPermissions(m_settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void SettingsKeyValueStore::remove(const QString& key)
{
    m_settings->remove(settingsKey(key));
    m_settings->sync();
}

QStringList SettingsKeyValueStore::keys() const
{
    QStringList keys;
    // Only top-level keys are listed. Encoded keys never contain "/", so every stored key is top
    // level.
    for (const QString& stored : m_settings->childKeys())
        keys << QUrl::fromPercentEncoding(stored.toLatin1());
    return keys;
}

std::optional<QString> MemoryKeyValueStore::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

bool MemoryKeyValueStore::setValue(const QString& key, const QString& value)
{
    m_values.insert(key, value);
    return true;
}

void MemoryKeyValueStore::remove(const QString& key)
{
    m_values.remove(key);
}

QStringList MemoryKeyValueStore::keys() const
{
    return m_values.keys();
}

KeyValueStore& localKeyValueStore()
{
    static SettingsKeyValueStore store(dataFolder() + QStringLiteral("/settings.ini"));
    return store;
}

} // namespace sapor
