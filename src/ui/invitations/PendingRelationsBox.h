#pragma once

#include "ui/invitations/InvitationServices.h"

#include <QFrame>
#include <QHash>
#include <QTimer>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace sapor {

class Badge;
struct PatientEntry;

// One registered patient who has not answered the invitation yet: who, since when, the
// reminder (once a day, online only) and the cancellation.
class PendingRelationRow final : public QFrame
{
    Q_OBJECT
public:
    PendingRelationRow(const InvitationServices& services, const QString& relationId, QWidget* parent = nullptr);

    void setPatient(const PatientEntry& patient);
    // Re-evaluates the reminder; true while its cooldown runs.
    bool refreshReminder();

    QLabel* nameLabel() const { return m_name; }
    QLabel* emailLabel() const { return m_email; }
    QLabel* ageLabel() const { return m_age; }
    QPushButton* resendButton() const { return m_resend; }
    QLabel* reminderHint() const { return m_hint; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void confirmCancel();

    InvitationServices m_services;
    QString m_relationId;
    std::optional<QString> m_invitedAt;
    QLabel* m_avatar;
    QLabel* m_name;
    QLabel* m_email;
    QLabel* m_age;
    Badge* m_badge;
    QPushButton* m_resend;
    QLabel* m_hint;
    QPushButton* m_cancel;
};

// "Pending Invitations": the pending relations of the patient list. Hidden when there are none.
class PendingRelationsBox final : public QFrame
{
    Q_OBJECT
public:
    explicit PendingRelationsBox(const InvitationServices& services, QWidget* parent = nullptr);

    // In the patient list's order.
    QList<PendingRelationRow*> rows() const;

private:
    void refresh();
    void refreshReminders();

    InvitationServices m_services;
    QLabel* m_title;
    QVBoxLayout* m_list;
    QHash<QString, PendingRelationRow*> m_rows;
    QTimer m_tick;
};

} // namespace sapor
