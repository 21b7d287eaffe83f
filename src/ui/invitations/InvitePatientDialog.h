#pragma once

#include "ui/invitations/InvitationServices.h"
#include "ui/widgets/ModalDialog.h"

#include <QCoroTask>

class QLabel;
class QStackedWidget;

namespace sapor {

class InviteActionsRow;
class TextField;

// Adds a patient. A registered patient is invited by e-mail address; for an address without
// an account the dialog offers an invite by link instead, and then shows the new invite with its
// link and actions. Opened for an invite by link, it asks for the address and creates the invite
// at once. Deletes itself when closed; whatever answer arrives after that changes nothing.
class InvitePatientDialog final : public ModalDialog
{
    Q_OBJECT
public:
    enum class Mode { RegisteredPatient, InviteByLink };

    InvitePatientDialog(const InvitationServices& services, Mode mode, QWidget* parent);
    // Creates the dialog and opens it over the parent's window.
    static InvitePatientDialog* openOver(QWidget* parent, const InvitationServices& services,
                                         Mode mode = Mode::RegisteredPatient);

    TextField* emailField() const { return m_email; }
    QPushButton* submitButton() const { return m_submit; }
    QWidget* noAccountBox() const { return m_noAccount; }
    QPushButton* createInviteButton() const { return m_createInvite; }
    QLabel* createOfflineHint() const { return m_createOfflineHint; }
    // The invite's view once created, else null.
    QWidget* createdView() const { return m_created; }
    QLabel* linkLabel() const { return m_link; }
    InviteActionsRow* inviteActions() const { return m_actions; }
    QPushButton* doneButton() const { return m_done; }

private:
    QWidget* buildForm();
    void refreshButtons();
    void clearFeedback();
    QCoro::Task<void> submit();
    QCoro::Task<void> inviteRegisteredPatient(QString address);
    QCoro::Task<void> createInvite();
    void showCreated(const QString& inviteId, const QString& email);
    void refreshLink();
    void fitContent();

    InvitationServices m_services;
    Mode m_mode;
    QStackedWidget* m_pages;
    TextField* m_email;
    QWidget* m_noAccount = nullptr;
    QPushButton* m_createInvite = nullptr;
    QLabel* m_createOfflineHint = nullptr;
    QWidget* m_created = nullptr;
    QLabel* m_link = nullptr;
    InviteActionsRow* m_actions = nullptr;
    QString m_createdId;
    QPushButton* m_cancel;
    QPushButton* m_submit;
    QPushButton* m_done;
    bool m_working = false;
};

} // namespace sapor
