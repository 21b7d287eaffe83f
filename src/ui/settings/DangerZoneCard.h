#pragma once

#include "ui/settings/SettingsCard.h"

#include <QCoroTask>

class QLabel;
class QPushButton;

namespace sapor {

class AccountSettings;
class ButtonSpinner;
class OnlineStatus;
class TextField;

// Danger zone: account deletion, enabled once the confirmation word is typed, and only online.
// A deletion the server accepted signs out, which wipes the device.
class DangerZoneCard final : public SettingsCard
{
    Q_OBJECT
public:
    DangerZoneCard(AccountSettings& account, OnlineStatus& online, QWidget* parent = nullptr);

    TextField* confirmField() const { return m_confirm; }
    QPushButton* deleteButton() const { return m_delete; }
    StatusLine* status() const { return m_status; }

    QCoro::Task<void> deleteAccount();

private:
    void refresh();

    AccountSettings& m_account;
    OnlineStatus& m_online;
    TextField* m_confirm;
    StatusLine* m_status;
    QLabel* m_offline;
    QPushButton* m_delete;
    ButtonSpinner* m_spinner;
    bool m_running = false;
};

} // namespace sapor
