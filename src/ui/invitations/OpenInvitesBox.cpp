/*
 * Lists the open invites by link from the invite store in a card. Each invite gets an
 * `OpenInviteItem` with its address, a detail line with the send count and expiry, edit and delete
 * buttons, and an `InviteActionsRow`. `OpenInvitesBox::refresh` follows the store's order, reuses
 * items by invite id and deletes items whose invite has left the store. Deleting an invite goes
 * through a confirmation whose confirm button follows the online and busy state. The deletion
 * itself runs in a free coroutine that needs nothing from the item.
 */
#include "ui/invitations/OpenInvitesBox.h"

#include "backend/ErrorRules.h"
#include "core/Connectivity.h"
#include "domain/invitations/PatientInviteStore.h"
#include "i18n/Translator.h"
#include "ui/invitations/EditInviteEmailDialog.h"
#include "ui/invitations/InviteActionsRow.h"
#include "ui/invitations/InviteTexts.h"
#include "ui/widgets/TypedText.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/ModalDialog.h"
#include "ui/widgets/Theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

// `m_email` stays empty until `setInvite` runs; the edit dialog receives the value held at click
// time.
OpenInviteItem::OpenInviteItem(const InvitationServices& services, const QString& inviteId, QWidget* parent)
    : QFrame(parent)
    , m_services(services)
    , m_inviteId(inviteId)
    , m_address(new QLabel(this))
    , m_detail(new QLabel(this))
    , m_actions(new InviteActionsRow(services, inviteId, this))
    , m_edit(new QPushButton(this))
    , m_delete(new QPushButton(this))
{
    setObjectName(QStringLiteral("openInviteItem"));
    m_address->setTextFormat(Qt::PlainText);
    m_address->setProperty("role", "fieldLabel");
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setProperty("role", "caption");
    m_edit->setProperty("variant", "ghost");
    m_delete->setProperty("variant", "ghost");

    auto* heading = new QHBoxLayout;
    heading->setSpacing(Space::xs);
    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    who->addWidget(m_address);
    who->addWidget(m_detail);
    heading->addLayout(who, 1);
    heading->addWidget(m_edit, 0, Qt::AlignTop);
    heading->addWidget(m_delete, 0, Qt::AlignTop);
    auto* divider = new QFrame(this);
    divider->setProperty("role", "divider");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, Space::sm);
    layout->setSpacing(Space::sm);
    layout->addWidget(divider);
    layout->addLayout(heading);
    layout->addWidget(m_actions);

    connect(m_edit, &QPushButton::clicked, this, [this] {
        // The dialog opens over the window, not the item, with the invite's id and its last known
        // address.
        auto* dialog = new EditInviteEmailDialog(m_services, m_inviteId, m_email, window());
        dialog->open();
    });
    connect(m_delete, &QPushButton::clicked, this, &OpenInviteItem::confirmDelete);
    connect(&m_services.online, &OnlineStatus::onlineChanged, this, &OpenInviteItem::refreshButtons);
    connect(&m_services.invites, &PatientInviteStore::changed, this, &OpenInviteItem::refreshButtons);
}

void OpenInviteItem::setInvite(const OpenInvite& invite)
{
    m_email = invite.email;
    setTypedText(m_address, invite.email);
    // A positive send count goes to the plural text; zero gives the not-emailed text.
    const QString sent = invite.sendCount > 0
                             ? translate(QStringLiteral("invites.emailedCount"), {.count = invite.sendCount})
                             : translate(QStringLiteral("invites.notEmailed"));
    TranslateOptions expiry;
    // An unreadable expiry gives an empty date inside the sentence.
    expiry.values.insert(QStringLiteral("date"), mediumDateText(invite.expiresAt, appTranslator().currentLanguage()));
    m_detail->setText(sent + QStringLiteral(" · ") + translate(QStringLiteral("invites.expiresOn"), expiry));
    m_edit->setText(translate(QStringLiteral("invites.editEmail")));
    m_delete->setText(translate(QStringLiteral("invites.deleteInvite")));
    refreshButtons();
}

void OpenInviteItem::refreshButtons()
{
    // Edit and delete need a connection and no running operation on this invite.
    const bool usable = m_services.online.isOnline() && !m_services.invites.isBusy(m_inviteId);
    m_edit->setEnabled(usable);
    m_delete->setEnabled(usable);
}

namespace {

// The parameters are copies held in the coroutine frame, so the deletion completes even if the
// item is gone. Failed outcomes and thrown errors both end in an error toast; thrown ones are also
// logged.
QCoro::Task<void> deleteInvite(InvitationServices services, QString inviteId)
{
    try {
        const InviteOutcome<QString> outcome = co_await services.invites.deleteInvite(inviteId);
        if (outcome.ok())
            services.toasts.success(translate(QStringLiteral("invites.inviteDeleted")));
        else
            services.toasts.error(translate(outcome.message));
    } catch (const std::exception& error) {
        qWarning() << "Failed to delete invite:" << error.what();
        services.toasts.error(friendlyErrorMessage(error));
    }
}

} // namespace

// The confirmation may outlive this item (a list refresh can remove it), so it holds its own
// copies of what it needs.
void OpenInviteItem::confirmDelete()
{
    TranslateOptions body;
    body.values.insert(QStringLiteral("email"), typedLine(m_email, kAddressInSentence));
    const InvitationServices services = m_services;
    const QString id = m_inviteId;
    ConfirmDialog* dialog = ConfirmDialog::ask(window(), translate(QStringLiteral("invites.deleteInviteTitle")),
                                               translate(QStringLiteral("invites.deleteInviteBody"), body),
                                               translate(QStringLiteral("invites.deleteInvite")), ConfirmTone::Danger,
                                               [services, id] { (void)deleteInvite(services, id); });
    dialog->cancelButton()->setText(translate(QStringLiteral("invites.keep")));
    // The check is run once now and again on every online or store change. Using the dialog as the
    // connections' context ends them when the dialog is destroyed.
    const auto refreshConfirm = [services, id, dialog] {
        dialog->confirmButton()->setEnabled(services.online.isOnline() && !services.invites.isBusy(id));
    };
    refreshConfirm();
    connect(&services.online, &OnlineStatus::onlineChanged, dialog, refreshConfirm);
    connect(&services.invites, &PatientInviteStore::changed, dialog, refreshConfirm);
}

// The item list is a nested layout under the title, hint and notice.
OpenInvitesBox::OpenInvitesBox(const InvitationServices& services, QWidget* parent)
    : QFrame(parent), m_services(services), m_notice(new QLabel(this)), m_list(new QVBoxLayout)
{
    setObjectName(QStringLiteral("openInvitesBox"));
    setProperty("role", "card");
    auto* title = new QLabel(this);
    title->setProperty("role", "title");
    auto* hint = new QLabel(this);
    hint->setProperty("role", "muted");
    hint->setWordWrap(true);
    m_notice->setWordWrap(true);
    m_list->setSpacing(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::lg, Space::lg, Space::lg);
    layout->setSpacing(Space::sm);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addWidget(m_notice);
    layout->addLayout(m_list);

    connect(&m_services.invites, &PatientInviteStore::changed, this, &OpenInvitesBox::refresh);
    connect(&m_services.online, &OnlineStatus::onlineChanged, this, &OpenInvitesBox::refresh);
    // Texts are set on each language change, and the items are refreshed so their own texts
    // follow.
    followLanguage(this, [this, title, hint] {
        title->setText(translate(QStringLiteral("invites.pendingByLinkTitle")));
        hint->setText(translate(QStringLiteral("invites.pendingByLinkHint")));
        refresh();
    });
}

// Returns items in layout order; layout entries without an `OpenInviteItem` widget are skipped.
QList<OpenInviteItem*> OpenInvitesBox::items() const
{
    QList<OpenInviteItem*> ordered;
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto* item = qobject_cast<OpenInviteItem*>(m_list->itemAt(i)->widget()))
            ordered.append(item);
    }
    return ordered;
}

void OpenInvitesBox::refresh()
{
    const PatientInviteStore::State& state = m_services.invites.state();
    const bool online = m_services.online.isOnline();
    // The box shows when invites exist, or when loading failed while online. Offline with no
    // invites it stays hidden, even after a failed load.
    setVisible(!state.openInvites.isEmpty() || (state.loadFailed && online));
    // Offline takes precedence: a failed load while offline shows the offline notice. When neither
    // case holds, the old text stays but is hidden.
    if (!online) {
        m_notice->setText(translate(QStringLiteral("invites.offline")));
        setStyleProperty(m_notice, "role", "muted");
    } else if (state.loadFailed) {
        m_notice->setText(translate(QStringLiteral("invites.loadFailed")));
        setStyleProperty(m_notice, "role", "error");
    }
    m_notice->setVisible(!online || state.loadFailed);

    // Items are kept across refreshes, so a focused button keeps its focus.
    QHash<QString, OpenInviteItem*> kept;
    // Taking each item out of `m_items` leaves only items whose invites are gone. Remove and
    // insert move each item to its store position. For example, with items `[a, b]` and store
    // order `[b, a]`, the first pass puts `b` at 0, giving `[b, a]`.
    for (int i = 0; i < state.openInvites.size(); ++i) {
        const OpenInvite& invite = state.openInvites[i];
        OpenInviteItem* item = m_items.take(invite.id);
        if (!item)
            item = new OpenInviteItem(m_services, invite.id, this);
        m_list->removeWidget(item);
        m_list->insertWidget(i, item);
        item->setInvite(invite);
        kept.insert(invite.id, item);
    }
    // Leftover items are hidden at once and deleted later by the event loop.
    for (OpenInviteItem* gone : std::as_const(m_items)) {
        m_list->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // The map now holds exactly the items for the store's current invites.
    m_items = kept;
}

} // namespace sapor
