/*
 * Lets the user change an invite's email address. The field starts with the current address.
 * Saving checks connectivity and the store's busy flag for this invite, normalizes and validates
 * the address, then asks the invite store to update it. The save button follows the same two
 * conditions and refreshes whenever either one changes. An address that normalizes to the original
 * closes the dialog without a request, and every failure is shown on the field.
 */
#include "ui/invitations/EditInviteEmailDialog.h"

#include "backend/ErrorRules.h"
#include "core/Connectivity.h"
#include "core/Email.h"
#include "domain/invitations/InviteRules.h"
#include "domain/invitations/PatientInviteStore.h"
#include "i18n/Translator.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/TextField.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

EditInviteEmailDialog::EditInviteEmailDialog(const InvitationServices& services, QString inviteId, const QString& email,
                                             QWidget* parent)
    : ModalDialog(ModalSize::Small, parent)
    , m_services(services)
    , m_inviteId(std::move(inviteId))
    , m_originalEmail(email)
    , m_email(new TextField(this))
{
    // The dialog deletes itself on close, which is why save guards against it being gone after the
    // await.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("editInviteEmailDialog"));
    setTitle(translate(QStringLiteral("invites.editEmailTitle")));
    auto* hint = new QLabel(translate(QStringLiteral("invites.editEmailHint")), this);
    hint->setProperty("role", "muted");
    hint->setWordWrap(true);
    body()->addWidget(hint);
    m_email->setLabel(translate(QStringLiteral("invites.emailLabel")));
    m_email->setPlaceholder(translate(QStringLiteral("auth.emailPlaceholder")));
    m_email->setText(email);
    m_email->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    body()->addWidget(m_email);
    QPushButton* cancel = addButton(translate(QStringLiteral("common.cancel")));
    m_save = addButton(translate(QStringLiteral("invites.saveEmail")), "primary");
    m_save->setDefault(true);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The coroutine's task is discarded, so save runs on its own until it finishes.
    connect(m_save, &QPushButton::clicked, this, [this] { (void)save(); });
    connect(m_email, &TextField::submitted, this, [this] { (void)save(); });
    // Any edit clears the previous error.
    connect(m_email, &TextField::edited, this, [this] { m_email->setError({}); });
    connect(&m_services.online, &OnlineStatus::onlineChanged, this, &EditInviteEmailDialog::refreshSave);
    connect(&m_services.invites, &PatientInviteStore::changed, this, &EditInviteEmailDialog::refreshSave);
    refreshSave();
    m_email->input()->setFocus();
}

void EditInviteEmailDialog::refreshSave()
{
    m_save->setEnabled(m_services.online.isOnline() && !m_services.invites.isBusy(m_inviteId));
}

QCoro::Task<void> EditInviteEmailDialog::save()
{
    // Checked again because Enter in the field bypasses the save button's disabled state.
    if (!m_services.online.isOnline() || m_services.invites.isBusy(m_inviteId))
        co_return;
    const QString address = normalizeEmail(m_email->text());
    if (!isInvitableEmail(address)) {
        m_email->setError(translate(QStringLiteral("errors.invalidEmail")));
        co_return;
    }
    // An address that normalizes the same as the original closes the dialog as a success without
    // calling the store.
    if (address == normalizeEmail(m_originalEmail)) {
        accept();
        co_return;
    }
    // The dialog can be closed and deleted during the await. self goes null in that case, and the
    // local copy of the services still reaches the toasts.
    QPointer<EditInviteEmailDialog> self(this);
    const InvitationServices services = m_services;
    try {
        const InviteOutcome<InviteLink> outcome = co_await services.invites.updateInviteEmail(m_inviteId, address);
        if (!outcome.ok()) {
            if (self)
                m_email->setError(translate(outcome.message));
            co_return;
        }
        // The toast shows even if the dialog has already closed.
        services.toasts.success(translate(QStringLiteral("invites.emailUpdated")));
        if (self)
            accept();
    } catch (const std::exception& error) {
        qWarning() << "Failed to update invite email:" << error.what();
        if (self)
            m_email->setError(friendlyErrorMessage(error));
    }
}

} // namespace sapor
