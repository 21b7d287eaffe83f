#pragma once

#include "ui/invitations/InvitationServices.h"

#include <QCoroTask>
#include <QTimer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace sapor {

struct OpenInvite;

// The actions of one open invite by link: copy the link, have the server e-mail it, open it in
// the mail program, or, once expired, create a new link; each enabled as the invite's state
// allows, with the hint below. While a cooldown runs the row re-evaluates every second.
class InviteActionsRow final : public QWidget
{
    Q_OBJECT
public:
    InviteActionsRow(const InvitationServices& services, QString inviteId, QWidget* parent = nullptr);

    const QString& inviteId() const { return m_inviteId; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* emailButton() const { return m_email; }
    QPushButton* mailAppButton() const { return m_mailApp; }
    QPushButton* newLinkButton() const { return m_newLink; }
    QLabel* hintLabel() const { return m_hint; }

private:
    std::optional<OpenInvite> invite() const;
    void refresh();
    QCoro::Task<void> copyLink();
    QCoro::Task<void> sendEmail();
    QCoro::Task<void> openInMailApp();
    QCoro::Task<void> renewLink();

    InvitationServices m_services;
    QString m_inviteId;
    QPushButton* m_copy;
    QPushButton* m_email;
    QPushButton* m_mailApp;
    QPushButton* m_newLink;
    QLabel* m_hint;
    QTimer m_tick;
};

} // namespace sapor
