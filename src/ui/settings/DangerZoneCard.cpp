/*
 * Account deletion card. refresh recomputes the button from the typed confirmation, connectivity
 * and the in-flight flag; deleteAccount checks the same conditions again, asks the account to
 * delete itself and then signs out, or shows an error and re-enables. Text edits, connectivity
 * changes and language changes all run refresh; Enter in the field and the button both start
 * deleteAccount.
 */
#include "ui/settings/DangerZoneCard.h"

#include "backend/ServerOperations.h"
#include "core/Connectivity.h"
#include "i18n/Translator.h"
#include "ui/settings/AccountSettings.h"
#include "ui/settings/SettingsRules.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/TextField.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

DangerZoneCard::DangerZoneCard(AccountSettings& account, OnlineStatus& online, QWidget* parent)
    : SettingsCard(QStringLiteral("trash"), parent)
    , m_account(account)
    , m_online(online)
    , m_confirm(new TextField(this))
    , m_status(new StatusLine(this))
    , m_offline(offlineNote(QStringLiteral("settings.deleteAccountNeedsConnection"), this))
    , m_delete(new QPushButton(this))
    , m_spinner(new ButtonSpinner(m_delete))
{
    setObjectName(QStringLiteral("dangerZoneCard"));
    setDanger();
    m_confirm->setObjectName(QStringLiteral("deleteConfirmField"));
    m_delete->setObjectName(QStringLiteral("deleteAccountButton"));
    m_delete->setProperty("variant", "danger");
    body()->addWidget(m_confirm);
    body()->addWidget(m_status);
    body()->addWidget(m_offline);
    body()->addWidget(m_delete, 0, Qt::AlignLeft);
    connect(m_confirm, &TextField::edited, this, &DangerZoneCard::refresh);
    connect(m_confirm, &TextField::submitted, this, [this] {
        // Enter goes through the same enabled check as a click.
        if (m_delete->isEnabled())
            (void)deleteAccount();
    });
    connect(m_delete, &QPushButton::clicked, this, [this] { (void)deleteAccount(); });
    connect(&m_online, &OnlineStatus::onlineChanged, this, &DangerZoneCard::refresh);
    followLanguage(this, [this] {
        setTitle(translate(QStringLiteral("settings.dangerZone")));
        setDescription(translate(QStringLiteral("settings.deleteAccountWarning")));
        m_confirm->setLabel(translate(QStringLiteral("settings.deleteAccountConfirm")));
        m_confirm->setPlaceholder(translate(QStringLiteral("settings.deleteAccountIrreversible")));
        m_delete->setText(translate(QStringLiteral("settings.deleteAccountConfirmAction")));
        // The expected confirmation text is translated, so a language switch changes what matches
        // and needs a fresh check.
        refresh();
    });
}

void DangerZoneCard::refresh()
{
    const bool online = m_online.isOnline();
    // Compared with the translated placeholder, the same phrase the field shows as its hint.
    const bool matches = deletionConfirmed(m_confirm->text(), translate(QStringLiteral("settings.deleteAccountIrreversible")));
    m_delete->setEnabled(matches && online && !m_running);
    m_offline->setVisible(!online);
    if (!m_running && m_spinner->isSpinning())
        m_spinner->stop();
    if (!m_running)
        m_delete->setIcon(themedIcon(QStringLiteral("trash"), appearance().palette().window));
}

QCoro::Task<void> DangerZoneCard::deleteAccount()
{
    // Checked again because the method is public and can be called without the button; m_running
    // blocks a second run during the await.
    if (m_running || !m_online.isOnline()
        || !deletionConfirmed(m_confirm->text(), translate(QStringLiteral("settings.deleteAccountIrreversible"))))
        co_return;
    AccountSettings& account = m_account; // outlives this card, which sign-out replaces
    // The card can be destroyed while awaiting; members are touched afterwards only when self is
    // still set.
    QPointer<DangerZoneCard> self(this);
    m_running = true;
    m_status->clear();
    m_spinner->start();
    // m_running is already true here, so this disables the button.
    refresh();
    try {
        co_await account.deleteAccount();
    } catch (const std::exception& error) {
        qWarning().noquote() << "[settings] account deletion failed:" << error.what();
        if (self) {
            m_running = false;
            // deleteAccountErrorKey turns the failure into a catalogue key for the message.
            m_status->showError(translate(deleteAccountErrorKey(error)));
            refresh();
        }
        co_return;
    }
    qDebug("[settings] account deleted; signing out");
    // No member is touched after success; m_running stays true, so the button stays disabled.
    co_await account.signOut();
}

} // namespace sapor
