#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QSettings;

namespace sapor {

// Small persistent text values by key, private to the user account: language, theme,
// plan drafts, the last presence-report date. Secrets go to SecretStore instead.
class KeyValueStore
{
public:
    virtual ~KeyValueStore() = default;
    virtual std::optional<QString> value(const QString& key) const = 0;
    // False when the value could not be written.
    virtual bool setValue(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Every key held, in no particular order.
    virtual QStringList keys() const = 0;
};

// A settings file readable by the user alone.
class SettingsKeyValueStore final : public KeyValueStore
{
public:
    explicit SettingsKeyValueStore(const QString& filePath);
    ~SettingsKeyValueStore() override;

    std::optional<QString> value(const QString& key) const override;
    bool setValue(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

private:
    std::unique_ptr<QSettings> m_settings;
};

class MemoryKeyValueStore final : public KeyValueStore
{
public:
    std::optional<QString> value(const QString& key) const override;
    bool setValue(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

private:
    QHash<QString, QString> m_values;
};

// The process-wide store: a settings file in the per-user data folder.
KeyValueStore& localKeyValueStore();

} // namespace sapor
