#pragma once

#include "ui/settings/SettingsCard.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <optional>

class QCheckBox;
class QLabel;

namespace sapor {

class AccountSettings;

// Notifications: the profile's preferences as three groups of switches. Each change sends the
// whole set; the switch moves at once and keeps its place when the save fails.
class NotificationsCard final : public SettingsCard
{
    Q_OBJECT
public:
    explicit NotificationsCard(AccountSettings& account, QWidget* parent = nullptr);

    QCheckBox* toggle(const QString& key) const { return m_toggles.value(key); }
    QLabel* unavailableNote() const { return m_unavailable; }
    StatusLine* status() const { return m_status; }

    QCoro::Task<void> flip(QString key);

private:
    void refresh();
    void addGroup(const QString& titleKey, const auto& preferences, bool described);

    AccountSettings& m_account;
    QLabel* m_unavailable;
    QWidget* m_groups;
    StatusLine* m_status;
    QHash<QString, QCheckBox*> m_toggles;
    // What the switches show: the last set chosen here until the profile catches up.
    std::optional<QJsonObject> m_shown;
    bool m_saving = false;
};

} // namespace sapor
