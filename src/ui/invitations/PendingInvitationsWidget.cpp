/*
 * Stacks the pending-relations box above the open-invites box and decides when open invites are
 * fetched: once on the first show, then again on each return online after that first show. Both
 * boxes redraw themselves from the stores; this widget only starts the load.
 */
#include "ui/invitations/PendingInvitationsWidget.h"

#include "core/Connectivity.h"
#include "domain/invitations/PatientInviteStore.h"
#include "ui/invitations/OpenInvitesBox.h"
#include "ui/invitations/PendingRelationsBox.h"
#include "ui/widgets/Theme.h"

#include <QVBoxLayout>

namespace sapor {

PendingInvitationsWidget::PendingInvitationsWidget(const InvitationServices& services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_relations(new PendingRelationsBox(services, this))
    , m_links(new OpenInvitesBox(services, this))
{
    setObjectName(QStringLiteral("pendingInvitations"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Space::lg);
    layout->addWidget(m_relations);
    layout->addWidget(m_links);
    connect(&m_services.online, &OnlineStatus::onlineChanged, this, [this](bool online) {
        // The m_loadedOnce check keeps a reconnect before the first show from loading invites for
        // a screen never displayed.
        if (online && m_loadedOnce)
            loadOpenInvitesWhenOnline();
    });
}

void PendingInvitationsWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_loadedOnce)
        return;
    m_loadedOnce = true;
    loadOpenInvitesWhenOnline();
}

void PendingInvitationsWidget::loadOpenInvitesWhenOnline()
{
    if (m_services.online.isOnline())
        (void)m_services.invites.loadOpenInvites();
}

} // namespace sapor
