#pragma once

#include "ui/invitations/InvitationServices.h"

#include <QCoroTask>
#include <QFrame>
#include <QHash>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace sapor {

class InviteActionsRow;
struct OpenInvite;

// One open invite by link: its address, how often it was e-mailed and when it expires, its
// actions, and "Edit email" / "Delete".
class OpenInviteItem final : public QFrame
{
    Q_OBJECT
public:
    OpenInviteItem(const InvitationServices& services, const QString& inviteId, QWidget* parent = nullptr);

    void setInvite(const OpenInvite& invite);
    QLabel* addressLabel() const { return m_address; }
    QLabel* detailLabel() const { return m_detail; }
    InviteActionsRow* actions() const { return m_actions; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* deleteButton() const { return m_delete; }

private:
    void refreshButtons();
    void confirmDelete();

    InvitationServices m_services;
    QString m_inviteId;
    QString m_email;
    QLabel* m_address;
    QLabel* m_detail;
    InviteActionsRow* m_actions;
    QPushButton* m_edit;
    QPushButton* m_delete;
};

// "Invites by link or email": the open invites of people without an account yet. Shown when
// there are some, or when loading them failed while online.
class OpenInvitesBox final : public QFrame
{
    Q_OBJECT
public:
    explicit OpenInvitesBox(const InvitationServices& services, QWidget* parent = nullptr);

    // In the order listed.
    QList<OpenInviteItem*> items() const;
    QLabel* noticeLabel() const { return m_notice; }

private:
    void refresh();

    InvitationServices m_services;
    QLabel* m_notice;
    QVBoxLayout* m_list;
    QHash<QString, OpenInviteItem*> m_items;
};

} // namespace sapor
