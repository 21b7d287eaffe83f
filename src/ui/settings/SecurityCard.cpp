/*
 * Runs the password change form: three password fields, a status line, an offline note and a
 * submit button with a spinner. refresh derives whether submit is enabled from all fields being
 * non-empty, the device being online and no change running, and it runs on every edit and
 * connectivity change. submit checks the new password locally with passwordRefusalKey, then awaits
 * AccountSettings::changePassword, which reports the outcome as a bool.
 */
#include "ui/settings/SecurityCard.h"

#include "core/Connectivity.h"
#include "i18n/Translator.h"
#include "ui/settings/AccountSettings.h"
#include "ui/settings/SettingsRules.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/TextField.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

SecurityCard::SecurityCard(AccountSettings& account, OnlineStatus& online, QWidget* parent)
    : SettingsCard(QStringLiteral("lock"), parent)
    , m_account(account)
    , m_online(online)
    , m_current(new PasswordField(this))
    , m_new(new PasswordField(this))
    , m_confirm(new PasswordField(this))
    , m_status(new StatusLine(this))
    , m_offline(offlineNote(QStringLiteral("offline.needsConnection"), this))
    , m_submit(new QPushButton(this))
    , m_spinner(new ButtonSpinner(m_submit))
{
    setObjectName(QStringLiteral("securityCard"));
    m_current->setObjectName(QStringLiteral("currentPassword"));
    m_new->setObjectName(QStringLiteral("newPassword"));
    m_confirm->setObjectName(QStringLiteral("confirmPassword"));
    for (PasswordField* field : {m_current, m_new, m_confirm}) {
        body()->addWidget(field);
        connect(field, &TextField::edited, this, &SecurityCard::refresh);
        // Enter submits only when the button is enabled, so the keyboard path obeys the same rules
        // as a click.
        connect(field, &TextField::submitted, this, [this] {
            if (m_submit->isEnabled())
                (void)submit();
        });
    }
    body()->addWidget(m_status);
    body()->addWidget(m_offline);
    m_submit->setProperty("variant", "primary");
    body()->addWidget(m_submit, 0, Qt::AlignLeft);
    connect(m_submit, &QPushButton::clicked, this, [this] { (void)submit(); });
    connect(&m_online, &OnlineStatus::onlineChanged, this, &SecurityCard::refresh);
    followLanguage(this, [this] {
        setTitle(translate(QStringLiteral("settings.security")));
        m_current->setLabel(translate(QStringLiteral("settings.currentPassword")));
        m_new->setLabel(translate(QStringLiteral("settings.newPassword")));
        m_confirm->setLabel(translate(QStringLiteral("settings.confirmPassword")));
        m_submit->setText(translate(QStringLiteral("settings.changePassword")));
    });
    refresh();
}

void SecurityCard::refresh()
{
    // Only emptiness is checked here; length and matching are checked when submitting.
    const bool filled = !m_current->text().isEmpty() && !m_new->text().isEmpty() && !m_confirm->text().isEmpty();
    const bool online = m_online.isOnline();
    m_submit->setEnabled(filled && online && !m_running);
    m_offline->setVisible(!online);
    // The spinner is started or stopped only when its state differs from m_running, so repeated
    // refreshes do not restart it.
    if (m_running != m_spinner->isSpinning())
        m_running ? m_spinner->start() : m_spinner->stop();
}

QCoro::Task<void> SecurityCard::submit()
{
    // Guards again because submit is public and can be called without the button.
    if (m_running || !m_online.isOnline())
        co_return;
    m_status->clear();
    // Refusals are shown without sending anything; for example "abc" is refused as too short
    // before the confirmation is compared.
    if (const std::optional<QString> refusal = passwordRefusalKey(m_new->text(), m_confirm->text())) {
        m_status->showError(translate(*refusal));
        co_return;
    }
    QPointer<SecurityCard> self(this);
    m_running = true;
    refresh();
    const bool changed = co_await m_account.changePassword(m_current->text(), m_new->text());
    // If the card was deleted while waiting, nothing else is touched.
    if (!self)
        co_return;
    m_running = false;
    if (changed) {
        // The fields are cleared only on success; after a failure they keep their text for a
        // retry. The refresh below then disables submit because the fields are empty.
        for (PasswordField* field : {m_current, m_new, m_confirm})
            field->setText({});
        m_status->showSuccess(translate(QStringLiteral("settings.passwordChanged")));
    } else {
        m_status->showError(translate(QStringLiteral("errors.generic")));
    }
    refresh();
}

} // namespace sapor
