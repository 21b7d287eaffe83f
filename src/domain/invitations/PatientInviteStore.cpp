/*
 * Keeps the professional's open invites by link, their URLs, per-id busy marks and send cooldowns
 * in one State, and changes them only through server calls. The per-id actions check connectivity,
 * mark their id busy, await the server, turn the answer into an InviteOutcome through fromRpc, and
 * patch State only if the store still exists and no reset() came in between. Local changes are
 * stamped with a rising operation counter in m_touchedAt or m_droppedAt. A list load started
 * before those changes therefore neither reverts nor brings back what they did when merged()
 * combines it with State. Each change to State emits changed().
 */
#include "domain/invitations/PatientInviteStore.h"

#include "backend/ErrorRules.h"
#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/Email.h"
#include "core/TimeColumns.h"
#include "domain/invitations/InviteRules.h"

#include <QDebug>
#include <QPointer>
#include <QSet>

namespace sapor {

namespace {

// The store handed out by usePatientInviteStore; null until installPatientInviteStore runs.
PatientInviteStore* processStore = nullptr;

// Service type sent with every created or renewed invite and written into the local row that
// mirrors it.
const QString NUTRITION = QStringLiteral("nutrition");

// Whether a failure starts a wait before the next e-mail or reminder. Creating, changing,
// deleting and listing never do.
enum class FailureCooldown { None, Sending };

// Builds a failed outcome: no data, the code, and the message inviteErrorMessage makes from the
// code and the server's wait (converted to double, empty when the server gave none). It also
// carries an optional instant before which the action should not be repeated.
template <typename T>
InviteOutcome<T> failed(const QString& code, std::optional<int> retryAfterSeconds = std::nullopt,
                        std::optional<qint64> cooldownUntil = std::nullopt)
{
    const std::optional<double> wait = retryAfterSeconds ? std::optional<double>(*retryAfterSeconds) : std::nullopt;
    return {std::nullopt, code, inviteErrorMessage(code, wait), cooldownUntil};
}

// Converts a server answer: success passes its data on with empty code and message; failure goes
// through failed(), and only under FailureCooldown::Sending can a throttling code add a cooldown
// end in epoch ms.
template <typename T>
InviteOutcome<T> fromRpc(RpcOutcome<T> rpc, FailureCooldown rule)
{
    if (rpc.ok())
        return {std::move(rpc.data), {}, {}, std::nullopt};
    const InviteError& error = rpc.error;
    std::optional<qint64> cooldownUntil;
    if (rule == FailureCooldown::Sending) {
        const qint64 now = appClock().nowMs();
        // The server's retryAfterSeconds wins over the local default; e.g. now = 1,000,000 ms and
        // retryAfterSeconds = 30 give cooldownUntil = 1,030,000. Other failure codes get no
        // cooldown.
        if (error.code == InviteCode::SendThrottled)
            cooldownUntil = now + 1000 * error.retryAfterSeconds.value_or(InviteLimits::SEND_COOLDOWN_SECONDS);
        else if (error.code == InviteCode::ResendTooSoon)
            cooldownUntil = now + 1000 * error.retryAfterSeconds.value_or(InviteLimits::REMINDER_INTERVAL_SECONDS);
    }
    return failed<T>(error.code, error.retryAfterSeconds, cooldownUntil);
}

// Answer for a second action on an id whose first action still runs; nothing is sent and State is
// untouched.
template <typename T>
InviteOutcome<T> refusedWhileBusy()
{
    return failed<T>(InviteCode::Unknown);
}

// Codes meaning the invite no longer exists as an open invite on the server, so its local entry is
// dropped rather than kept.
bool isGoneFromServer(const QString& code)
{
    return code == InviteCode::InviteNotFound || code == InviteCode::InviteAlreadyUsed;
}

} // namespace

PatientInviteStore::PatientInviteStore(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

bool PatientInviteStore::beginBusy(const QString& id)
{
    if (m_state.busy.value(id))
        return false;
    // Emitting here lets views see the mark before the server answers.
    m_state.busy.insert(id, true);
    Q_EMIT changed();
    return true;
}

void PatientInviteStore::endBusy(const QString& id, quint64 generation)
{
    // After reset() the busy map is already empty, and a new action may have marked the same id
    // since; a stale caller must not clear that mark.
    if (!isCurrent(generation))
        return;
    m_state.busy.remove(id);
    Q_EMIT changed();
}

void PatientInviteStore::touch(const QString& id)
{
    // Each stamp is a fresh value of m_operation, so stamps order all local changes; merged()
    // compares them with the counter value a list load saw when it started.
    m_touchedAt.insert(id, ++m_operation);
}

void PatientInviteStore::drop(const QString& id)
{
    // Stamped like touch(), so merged() leaves the invite out of a server list read before the
    // drop. The busy mark is left for endBusy to clear.
    m_droppedAt.insert(id, ++m_operation);
    m_state.links.remove(id);
    m_state.cooldownUntil.remove(id);
    m_state.openInvites.removeIf([&](const OpenInvite& invite) { return invite.id == id; });
}

void PatientInviteStore::prependUnlessListed(const OpenInvite& invite)
{
    // A list load that finished during the caller's await may already have brought the invite in;
    // prepending again would show it twice.
    const bool listed = std::any_of(m_state.openInvites.cbegin(), m_state.openInvites.cend(),
                                    [&](const OpenInvite& listedInvite) { return listedInvite.id == invite.id; });
    if (!listed)
        m_state.openInvites.prepend(invite);
}

// The server's list, with what changed here while it was being read: invites dropped since are
// left out, invites touched since keep their local version, and invites made since that the
// list lacks come first.
QList<OpenInvite> PatientInviteStore::merged(const QList<OpenInvite>& server, quint64 operationAtStart) const
{
    const auto touchedSince = [&](const QString& id) { return m_touchedAt.value(id) > operationAtStart; };
    // Dropped after the load began and not touched after the drop. With operationAtStart = 5, an
    // invite dropped at 7 and last touched at 6 is left out; one dropped at 7 and touched again at
    // 8 stays. A missing id reads as 0, which never exceeds a start value.
    const auto droppedSince = [&](const QString& id) {
        return m_droppedAt.value(id) > operationAtStart && m_droppedAt.value(id) > m_touchedAt.value(id);
    };
    QHash<QString, OpenInvite> local;
    for (const OpenInvite& invite : m_state.openInvites)
        local.insert(invite.id, invite);
    QSet<QString> serverIds;
    for (const OpenInvite& invite : server)
        serverIds.insert(invite.id);

    QList<OpenInvite> result;
    // Invites the server list lacks survive only if touched since the load began, such as one
    // created meanwhile; they go first, in local order.
    for (const OpenInvite& invite : m_state.openInvites) {
        if (!serverIds.contains(invite.id) && touchedSince(invite.id) && !droppedSince(invite.id))
            result.append(invite);
    }
    for (const OpenInvite& invite : server) {
        if (droppedSince(invite.id))
            continue;
        // A server row touched here since the load began keeps the local copy, so an address
        // change or send made during the load is not reverted by the older server data.
        result.append(touchedSince(invite.id) && local.contains(invite.id) ? local.value(invite.id) : invite);
    }
    return result;
}

QCoro::Task<void> PatientInviteStore::loadOpenInvites()
{
    // Captured before the await: a newer load bumps m_listLoad, reset() bumps m_generation, and
    // operationAtStart marks which local changes happened during the read.
    const quint64 load = ++m_listLoad;
    const quint64 generation = m_generation;
    const quint64 operationAtStart = m_operation;
    // The store may be destroyed while the coroutine is suspended; the QPointer becomes null then
    // and no member may be touched.
    QPointer<PatientInviteStore> self(this);
    m_state.isLoading = true;
    Q_EMIT changed();

    std::optional<QList<OpenInvite>> server;
    try {
        const QJsonArray rows = co_await m_deps.operations.listOpenProfessionalInvites();
        QList<OpenInvite> invites;
        for (const QJsonValue& row : rows) {
            if (auto invite = openInviteFromRow(row))
                invites.append(std::move(*invite));
        }
        // Rows openInviteFromRow rejects are skipped rather than failing the load; only their
        // count is logged.
        if (invites.size() < rows.size())
            qWarning() << "[invites] skipped" << rows.size() - invites.size() << "malformed invite rows";
        server = std::move(invites);
    } catch (const std::exception& error) {
        qWarning() << "[invites] loading the open invites failed:" << error.what();
    }
    // A superseded load leaves everything, isLoading included, to the load or reset that replaced
    // it.
    if (!self || !isCurrent(generation) || load != m_listLoad)
        co_return;
    if (server) {
        m_state.openInvites = merged(*server, operationAtStart);
        m_state.loadFailed = false;
    } else {
        m_state.loadFailed = true;
    }
    m_state.isLoading = false;
    Q_EMIT changed();
}

QCoro::Task<InviteOutcome<InviteLink>> PatientInviteStore::createInvite(QString email)
{
    // No busy mark here, because the invite has no id until the server makes one.
    if (!m_deps.online.isOnline())
        co_return failed<InviteLink>(InviteCode::Network);
    const QString address = normalizeEmail(email);
    const QString serviceType = NUTRITION;
    const quint64 generation = m_generation;
    QPointer<PatientInviteStore> self(this);
    RpcOutcome<InviteLink> rpc = co_await m_deps.operations.createProfessionalInvite(address, serviceType);
    InviteOutcome<InviteLink> outcome = fromRpc(std::move(rpc), FailureCooldown::None);
    if (!self || !isCurrent(generation) || !outcome.ok())
        co_return outcome;
    const InviteLink& link = *outcome.data;
    // Touching the new id first makes a list load already in flight keep this invite even though
    // its server read predates it.
    touch(link.inviteId);
    m_state.links.insert(link.inviteId, link.url);
    prependUnlessListed({link.inviteId, address, NUTRITION, isoFromMs(appClock().nowMs()), link.expiresAt, std::nullopt, 0});
    Q_EMIT changed();
    co_return outcome;
}

QCoro::Task<InviteOutcome<InviteLink>> PatientInviteStore::getLink(QString id, QString email)
{
    if (!beginBusy(id))
        co_return refusedWhileBusy<InviteLink>();
    const quint64 generation = m_generation;
    if (!m_deps.online.isOnline()) {
        endBusy(id, generation);
        co_return failed<InviteLink>(InviteCode::Network);
    }
    const QString address = normalizeEmail(email);
    const QString serviceType = NUTRITION;
    QPointer<PatientInviteStore> self(this);
    RpcOutcome<InviteLink> rpc = co_await m_deps.operations.createProfessionalInvite(address, serviceType);
    InviteOutcome<InviteLink> outcome = fromRpc(std::move(rpc), FailureCooldown::None);
    // With the store gone its busy map is gone too, so the outcome is returned without endBusy.
    if (!self)
        co_return outcome;
    if (isCurrent(generation) && outcome.ok()) {
        const InviteLink& link = *outcome.data;
        // The server may answer with a different invite id than the one asked for. Then the old id
        // is stamped as dropped and its row replaced by a prepended row for the new id, while the
        // busy mark stays on the old id until endBusy.
        const bool renamed = link.inviteId != id;
        touch(link.inviteId);
        if (renamed)
            m_droppedAt.insert(id, ++m_operation);
        m_state.links.insert(link.inviteId, link.url);
        if (renamed) {
            m_state.openInvites.removeIf([&](const OpenInvite& invite) { return invite.id == id; });
            prependUnlessListed(
                {link.inviteId, address, NUTRITION, isoFromMs(appClock().nowMs()), link.expiresAt, std::nullopt, 0});
        }
    }
    endBusy(id, generation);
    co_return outcome;
}

QCoro::Task<InviteOutcome<InviteLink>> PatientInviteStore::updateInviteEmail(QString id, QString email)
{
    if (!beginBusy(id))
        co_return refusedWhileBusy<InviteLink>();
    const quint64 generation = m_generation;
    if (!m_deps.online.isOnline()) {
        endBusy(id, generation);
        co_return failed<InviteLink>(InviteCode::Network);
    }
    const QString address = normalizeEmail(email);
    QPointer<PatientInviteStore> self(this);
    RpcOutcome<InviteLink> rpc = co_await m_deps.operations.updateProfessionalInviteEmail(id, address);
    InviteOutcome<InviteLink> outcome = fromRpc(std::move(rpc), FailureCooldown::None);
    if (!self)
        co_return outcome;
    if (isCurrent(generation)) {
        // An invite the server no longer has is dropped locally; other failures leave State as it
        // was.
        if (!outcome.ok() && isGoneFromServer(outcome.code)) {
            drop(id);
        } else if (outcome.ok()) {
            touch(id);
            // A new address starts afresh: no cooldown, no previous send time, send count back to
            // zero.
            m_state.cooldownUntil.remove(id);
            m_state.links.insert(id, outcome.data->url);
            for (OpenInvite& invite : m_state.openInvites) {
                if (invite.id != id)
                    continue;
                invite.email = address;
                invite.expiresAt = outcome.data->expiresAt;
                invite.sentAt.reset();
                invite.sendCount = 0;
            }
        }
    }
    endBusy(id, generation);
    co_return outcome;
}

QCoro::Task<InviteOutcome<QString>> PatientInviteStore::deleteInvite(QString id)
{
    if (!beginBusy(id))
        co_return refusedWhileBusy<QString>();
    const quint64 generation = m_generation;
    if (!m_deps.online.isOnline()) {
        endBusy(id, generation);
        co_return failed<QString>(InviteCode::Network);
    }
    QPointer<PatientInviteStore> self(this);
    RpcOutcome<QString> rpc = co_await m_deps.operations.deleteProfessionalInvite(id);
    InviteOutcome<QString> outcome = fromRpc(std::move(rpc), FailureCooldown::None);
    if (!self)
        co_return outcome;
    // Deleting an invite the server already lost or saw used counts as done locally as well.
    if (isCurrent(generation) && (outcome.ok() || isGoneFromServer(outcome.code)))
        drop(id);
    endBusy(id, generation);
    co_return outcome;
}

QCoro::Task<InviteOutcome<InviteDelivery>> PatientInviteStore::sendEmail(QString id)
{
    if (!beginBusy(id))
        co_return refusedWhileBusy<InviteDelivery>();
    const quint64 generation = m_generation;
    if (!m_deps.online.isOnline()) {
        endBusy(id, generation);
        co_return failed<InviteDelivery>(InviteCode::Network);
    }
    // Without a language callback an empty string is sent.
    const QString language = m_deps.language ? m_deps.language() : QString();
    QPointer<PatientInviteStore> self(this);
    RpcOutcome<InviteDelivery> rpc = co_await m_deps.operations.sendProfessionalInvite(id, language);
    InviteOutcome<InviteDelivery> outcome = fromRpc(std::move(rpc), FailureCooldown::Sending);
    // Only delivery "resend" counts as an e-mail sent; any other successful delivery gets the
    // dry-run message, no cooldown and no change to the send count.
    const bool emailed = outcome.ok() && outcome.data->delivery == QLatin1String("resend");
    if (outcome.ok() && !emailed) {
        outcome.message = {QStringLiteral("invites.sentDryRun"), {}};
    } else if (emailed) {
        const std::optional<QString>& recipient = outcome.data->recipientMasked;
        outcome.message = recipient ? CatalogueText{QStringLiteral("invites.sent"), {{QStringLiteral("recipient"), *recipient}}}
                                    : CatalogueText{QStringLiteral("invites.sentGeneric"), {}};
        // Computed before the self check, so the caller gets the message and cooldown even when
        // the store was reset or destroyed meanwhile.
        outcome.cooldownUntil = appClock().nowMs() + 1000 * InviteLimits::SEND_COOLDOWN_SECONDS;
    }
    if (!self)
        co_return outcome;
    if (isCurrent(generation)) {
        // The cooldown may come from a sent e-mail or from a throttled failure set by fromRpc.
        if (outcome.cooldownUntil)
            m_state.cooldownUntil.insert(id, *outcome.cooldownUntil);
        // A URL in the answer is recorded even when no e-mail went out.
        if (outcome.ok() && outcome.data->url)
            m_state.links.insert(id, *outcome.data->url);
        if (emailed) {
            touch(id);
            for (OpenInvite& invite : m_state.openInvites) {
                if (invite.id == id) {
                    invite.sentAt = isoFromMs(appClock().nowMs());
                    ++invite.sendCount;
                }
            }
        }
    }
    endBusy(id, generation);
    co_return outcome;
}

QCoro::Task<InviteOutcome<ResentInvitation>> PatientInviteStore::resendRelation(QString relationId)
{
    if (!beginBusy(relationId))
        co_return refusedWhileBusy<ResentInvitation>();
    const quint64 generation = m_generation;
    if (!m_deps.online.isOnline()) {
        endBusy(relationId, generation);
        co_return failed<ResentInvitation>(InviteCode::Network);
    }
    QPointer<PatientInviteStore> self(this);
    RpcOutcome<ResentInvitation> rpc = co_await m_deps.operations.resendInvitation(relationId);
    InviteOutcome<ResentInvitation> outcome = fromRpc(std::move(rpc), FailureCooldown::Sending);
    if (outcome.ok()) {
        outcome.message = {QStringLiteral("invites.resent"), {}};
        // The reminder cooldown counts from the server's invitation instant: invitedAt T ms gives
        // T + 1000 × REMINDER_INTERVAL_SECONDS. When invitedAt does not parse, the local clock is
        // used.
        const qint64 invitedAt = msFromIso(outcome.data->invitedAt).value_or(appClock().nowMs());
        outcome.cooldownUntil = invitedAt + 1000 * InviteLimits::REMINDER_INTERVAL_SECONDS;
    }
    if (!self)
        co_return outcome;
    if (isCurrent(generation) && outcome.cooldownUntil)
        m_state.cooldownUntil.insert(relationId, *outcome.cooldownUntil);
    endBusy(relationId, generation);
    co_return outcome;
}

void PatientInviteStore::reset()
{
    // Bumping both counters makes every in-flight action and list load stale, so their answers
    // reach their callers but change nothing here. m_operation keeps counting, and with the stamp
    // maps cleared no older stamp can matter.
    ++m_generation;
    ++m_listLoad;
    m_touchedAt.clear();
    m_droppedAt.clear();
    m_state = initialPatientInviteState;
    Q_EMIT changed();
}

PatientInviteStore& usePatientInviteStore()
{
    // Q_ASSERT_X checks only in debug builds; callers must come after installPatientInviteStore.
    Q_ASSERT_X(processStore, "usePatientInviteStore", "the application installs the invite store at start-up");
    return *processStore;
}

void installPatientInviteStore(PatientInviteStore* store)
{
    // Stores the pointer only; nothing here deletes the store.
    processStore = store;
}

} // namespace sapor
