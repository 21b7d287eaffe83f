/*
 * Declares the password change card, with accessors to its fields, button and status line and a
 * public submit coroutine.
 */
#pragma once

#include "ui/settings/SettingsCard.h"

#include <QCoroTask>

class QLabel;
class QPushButton;

namespace sapor {

class AccountSettings;
class ButtonSpinner;
class OnlineStatus;
class PasswordField;

// Security: the password change form.
class SecurityCard final : public SettingsCard
{
    Q_OBJECT
public:
    // Both services are held by reference and must outlive the card.
    SecurityCard(AccountSettings& account, OnlineStatus& online, QWidget* parent = nullptr);

    PasswordField* currentField() const { return m_current; }
    PasswordField* newField() const { return m_new; }
    PasswordField* confirmField() const { return m_confirm; }
    QPushButton* submitButton() const { return m_submit; }
    StatusLine* status() const { return m_status; }

    QCoro::Task<void> submit();

private:
    void refresh();

    AccountSettings& m_account;
    OnlineStatus& m_online;
    PasswordField* m_current;
    PasswordField* m_new;
    PasswordField* m_confirm;
    StatusLine* m_status;
    QLabel* m_offline;
    QPushButton* m_submit;
    ButtonSpinner* m_spinner;
    // True from sending the change until the reply; it blocks a second submit and drives the
    // spinner.
    bool m_running = false;
};

} // namespace sapor
