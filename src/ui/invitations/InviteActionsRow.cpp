/*
 * Shows the actions for one open invite, found by id in the shared invite store each time it is
 * needed. `refresh` reads the store's busy, link and cooldown maps, the online status and the
 * clock. It passes them through `inviteStateAt` and `inviteAvailability`, then sets each button's
 * text, visibility and enabled state and the hint below them. `refresh` runs on store changes,
 * online changes, language changes, and once a second while a cooldown runs. Each click starts a
 * coroutine that copies the services before its first await; after the await only that copy is
 * used, not the row's members.
 */
#include "ui/invitations/InviteActionsRow.h"

#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/ExternalOpener.h"
#include "domain/invitations/InviteRules.h"
#include "domain/invitations/PatientInviteStore.h"
#include "host/Clipboard.h"
#include "i18n/Translator.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

namespace {

// The invite's link: the one the store knows, else the server's. A failure is toasted.
QCoro::Task<std::optional<QString>> knownOrFetchedLink(InvitationServices services, QString id, QString email)
{
    // `value()` gives an empty string for an id with no entry, so a missing link and an empty one
    // both go to the server.
    const QString known = services.invites.state().links.value(id);
    if (!known.isEmpty())
        co_return known;
    // The server is asked only when the store has no link. A failed answer is toasted here, so
    // callers just stop on `nullopt`.
    const InviteOutcome<InviteLink> outcome = co_await services.invites.getLink(id, email);
    if (!outcome.ok()) {
        services.toasts.error(translate(outcome.message));
        co_return std::nullopt;
    }
    // The URL is returned as the server gave it, even if empty; `copyLink` checks for that case.
    co_return outcome.data->url;
}

} // namespace

// Every child widget is parented to the row, so the row's destruction removes them.
InviteActionsRow::InviteActionsRow(const InvitationServices& services, QString inviteId, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_inviteId(std::move(inviteId))
    , m_copy(new QPushButton(this))
    , m_email(new QPushButton(this))
    , m_mailApp(new QPushButton(this))
    , m_newLink(new QPushButton(this))
    , m_hint(new QLabel(this))
{
    m_copy->setObjectName(QStringLiteral("copyLinkButton"));
    m_email->setObjectName(QStringLiteral("sendEmailButton"));
    m_mailApp->setObjectName(QStringLiteral("mailAppButton"));
    m_newLink->setObjectName(QStringLiteral("newLinkButton"));
    m_newLink->setProperty("variant", "primary");
    m_hint->setProperty("role", "caption");
    m_hint->setWordWrap(true);
    m_hint->setTextFormat(Qt::PlainText);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(Space::sm);
    // The mail-app button is left out of this row; it sits on its own line under the hint, aligned
    // left.
    for (QPushButton* button : {m_copy, m_email, m_newLink})
        buttons->addWidget(button);
    buttons->addStretch(1);
    m_mailApp->setProperty("variant", "link");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Space::xs);
    layout->addLayout(buttons);
    layout->addWidget(m_hint);
    layout->addWidget(m_mailApp, 0, Qt::AlignLeft);

    connect(m_copy, &QPushButton::clicked, this, [this] { (void)copyLink(); });
    connect(m_email, &QPushButton::clicked, this, [this] { (void)sendEmail(); });
    connect(m_mailApp, &QPushButton::clicked, this, [this] { (void)openInMailApp(); });
    connect(m_newLink, &QPushButton::clicked, this, [this] { (void)renewLink(); });
    // The row keeps itself current through these signals; the clicks only start work and never set
    // button states.
    connect(&m_services.invites, &PatientInviteStore::changed, this, &InviteActionsRow::refresh);
    connect(&m_services.online, &OnlineStatus::onlineChanged, this, &InviteActionsRow::refresh);
    // The interval is set here but the timer is started only by `refresh`, and only during a
    // cooldown.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &InviteActionsRow::refresh);
    followLanguage(this, [this] { refresh(); });
}

// A linear search that returns a copy of the invite, or `nullopt` once the store no longer lists
// the id.
std::optional<OpenInvite> InviteActionsRow::invite() const
{
    for (const OpenInvite& invite : m_services.invites.state().openInvites) {
        if (invite.id == m_inviteId)
            return invite;
    }
    return std::nullopt;
}

void InviteActionsRow::refresh()
{
    const std::optional<OpenInvite> current = invite();
    // With the invite gone the buttons keep their last state; only the ticking stops.
    if (!current) {
        m_tick.stop();
        return;
    }
    const PatientInviteStore::State& state = m_services.invites.state();
    const bool online = m_services.online.isOnline();
    const bool busy = state.busy.value(m_inviteId);
    const bool linkKnown = !state.links.value(m_inviteId).isEmpty();
    // `contains` separates an id with no cooldown from one whose stored value is 0, which
    // `value()` alone could not.
    const std::optional<qint64> cooldownUntil =
        state.cooldownUntil.contains(m_inviteId) ? std::optional<qint64>(state.cooldownUntil.value(m_inviteId)) : std::nullopt;
    const InviteState inviteState = inviteStateAt(*current, cooldownUntil, appClock().nowMs());
    const InviteAvailability availability = inviteAvailability(inviteState, online, busy, linkKnown);
    // Expired switches the row between its two sets of buttons: copy, e-mail and mail app, or new
    // link alone.
    const bool expired = inviteState.kind == InviteState::Kind::Expired;

    m_copy->setText(translate(QStringLiteral("invites.copyLink")));
    // After at least one send, the same button reads as a resend.
    m_email->setText(translate(current->sendCount > 0 ? QStringLiteral("invites.resendEmail") : QStringLiteral("invites.sendEmail")));
    m_mailApp->setText(translate(QStringLiteral("invites.openMailApp")));
    m_newLink->setText(translate(QStringLiteral("invites.newLink")));
    for (QPushButton* action : {m_copy, m_email})
        action->setVisible(!expired);
    // A link button does not look disabled, so it is offered only while it can work.
    m_mailApp->setVisible(!expired && availability.copyLink);
    m_newLink->setVisible(expired);
    // Enabled state is set for every button, including hidden ones, so a button shows the right
    // state once it becomes visible.
    m_copy->setEnabled(availability.copyLink);
    m_mailApp->setEnabled(availability.copyLink);
    m_email->setEnabled(availability.email);
    m_newLink->setEnabled(availability.renew);

    QStringList hints;
    if (availability.hint)
        hints << translate(*availability.hint);
    // The offline note goes after any availability hint, one per line. An expired invite that is
    // busy gets no offline note.
    if (expired && !busy && !online)
        hints << translate(QStringLiteral("invites.offlineHint"));
    m_hint->setText(hints.join(QLatin1Char('\n')));
    m_hint->setVisible(!hints.isEmpty());

    const bool waiting = inviteState.kind == InviteState::Kind::Cooldown;
    // `start()` on a running timer would restart its count, so each store change would push the
    // next tick back; the `isActive` check keeps the one-second rhythm.
    if (waiting && !m_tick.isActive())
        m_tick.start();
    else if (!waiting)
        m_tick.stop();
}

QCoro::Task<void> InviteActionsRow::copyLink()
{
    const std::optional<OpenInvite> current = invite();
    // The invite may have left the store since the click; then nothing happens.
    if (!current)
        co_return;
    const InvitationServices services = m_services;
    const std::optional<QString> link = co_await knownOrFetchedLink(services, current->id, current->email);
    // A `nullopt` link has already been toasted by `knownOrFetchedLink`.
    if (!link)
        co_return;
    // The server answered but with an empty URL; that is reported as a copy failure rather than
    // copying nothing.
    if (link->isEmpty()) {
        services.toasts.error(translate(QStringLiteral("invites.copyFailed")));
        co_return;
    }
    services.clipboard.setText(*link);
    services.toasts.success(translate(QStringLiteral("invites.linkCopied")));
}

QCoro::Task<void> InviteActionsRow::sendEmail()
{
    const InvitationServices services = m_services;
    // The id is read before the await suspends, so the coroutine needs no member afterwards.
    // Success and failure both show the outcome's own message.
    const InviteOutcome<InviteDelivery> outcome = co_await services.invites.sendEmail(m_inviteId);
    if (outcome.ok())
        services.toasts.success(translate(outcome.message));
    else
        services.toasts.error(translate(outcome.message));
}

QCoro::Task<void> InviteActionsRow::openInMailApp()
{
    const std::optional<OpenInvite> current = invite();
    if (!current)
        co_return;
    const InvitationServices services = m_services;
    const std::optional<QString> link = co_await knownOrFetchedLink(services, current->id, current->email);
    if (!link)
        co_return;
    // The mail URL is built from the invite's address, the link and translated subject and body.
    const QUrl mail = inviteMailUrl(current->email, *link, translate(QStringLiteral("invites.mailSubject")),
                                    translate(QStringLiteral("invites.mailBody")));
    // A false result from the opener is the only failure reported here.
    if (!services.opener.openUrl(mail))
        services.toasts.error(translate(QStringLiteral("invites.mailAppFailed")));
}

// Renewing asks the server for the invite's link again. The open invites are reloaded only when
// that succeeds; a failure is toasted and nothing is reloaded.
QCoro::Task<void> InviteActionsRow::renewLink()
{
    const std::optional<OpenInvite> current = invite();
    if (!current)
        co_return;
    const InvitationServices services = m_services;
    const InviteOutcome<InviteLink> outcome = co_await services.invites.getLink(current->id, current->email);
    if (!outcome.ok()) {
        services.toasts.error(translate(outcome.message));
        co_return;
    }
    co_await services.invites.loadOpenInvites();
}

} // namespace sapor
