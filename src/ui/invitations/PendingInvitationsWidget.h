#pragma once

#include "ui/invitations/InvitationServices.h"

#include <QWidget>

namespace sapor {

class OpenInvitesBox;
class PendingRelationsBox;

// The pending invitations of the patients screen: registered patients who have not answered
// yet (remind, cancel) and invites by link (copy, e-mail, renew, correct, delete). Reads the
// patient list the screen loads; loads the open invites when first shown while online and
// again whenever the device comes back online. Takes no room when there is nothing pending.
class PendingInvitationsWidget final : public QWidget
{
    Q_OBJECT
public:
    explicit PendingInvitationsWidget(const InvitationServices& services, QWidget* parent = nullptr);

    PendingRelationsBox* relationsBox() const { return m_relations; }
    OpenInvitesBox* linkInvitesBox() const { return m_links; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadOpenInvitesWhenOnline();

    InvitationServices m_services;
    PendingRelationsBox* m_relations;
    OpenInvitesBox* m_links;
    bool m_loadedOnce = false;
};

} // namespace sapor
