#pragma once

#include "ui/invitations/InvitationServices.h"
#include "ui/widgets/ModalDialog.h"

#include <QCoroTask>

namespace sapor {

class TextField;

// Corrects the address of an open invite; the old link stops working. Deletes itself when closed.
class EditInviteEmailDialog final : public ModalDialog
{
    Q_OBJECT
public:
    EditInviteEmailDialog(const InvitationServices& services, QString inviteId, const QString& email, QWidget* parent);

    TextField* emailField() const { return m_email; }
    QPushButton* saveButton() const { return m_save; }

private:
    QCoro::Task<void> save();
    void refreshSave();

    InvitationServices m_services;
    QString m_inviteId;
    QString m_originalEmail;
    TextField* m_email;
    QPushButton* m_save;
};

} // namespace sapor
