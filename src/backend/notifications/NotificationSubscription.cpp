/*
 * Each start creates a fresh shared State that every callback captures. stop marks it cancelled
 * and drops it, and each callback tests isCurrent first, so signals from an old channel do
 * nothing. A broadcast goes through notificationText (unknown types stop there), then into the
 * inbox and the desktop notices. Every "subscribed" signal asks for a backfill; passes per state
 * are coalesced, so one runs at a time and requests made during it cause one more pass. A pass
 * queries rows created since the cursor minus an overlap, bounded by the look-back window, and
 * hands known kinds, oldest first, to the inbox with the newest created_at as the new cursor.
 */
#include "backend/notifications/NotificationSubscription.h"

#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "backend/PostgrestQuery.h"
#include "backend/notifications/DesktopNotices.h"
#include "backend/notifications/NotificationTexts.h"
#include "backend/realtime/RealtimeClient.h"
#include "core/Clock.h"
#include "core/TimeColumns.h"

#include <QJsonArray>
#include <algorithm>

namespace sapor {

namespace {

const QString NOTIFICATION_EVENT = QStringLiteral("notification");

// Gives nothing for a non-string or unreadable ISO time; results are in UTC.
std::optional<QDateTime> instantFrom(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const auto ms = msFromIso(value.toString());
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
}

// A fetched row with a non-empty id, a text type and a readable created_at.
std::optional<IncomingNotification> backfillRow(const QJsonValue& value)
{
    // A non-object value becomes an empty object, which fails the id test; a non-object "data"
    // becomes an empty object.
    const QJsonObject row = value.toObject();
    const QJsonValue id = row.value(QStringLiteral("id"));
    const QJsonValue type = row.value(QStringLiteral("type"));
    const auto createdAt = instantFrom(row.value(QStringLiteral("created_at")));
    if (!id.isString() || id.toString().isEmpty() || !type.isString() || !createdAt)
        return std::nullopt;
    return IncomingNotification{id.toString(), type.toString(), row.value(QStringLiteral("data")).toObject(),
                                *createdAt};
}

} // namespace

NotificationSubscription::NotificationSubscription(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // Forwards token changes for the whole life of the object, independent of start and stop.
    connect(&m_deps.auth, &AuthClient::accessTokenChanged, &m_deps.realtime, &RealtimeClient::setAccessToken);
}

NotificationSubscription::~NotificationSubscription()
{
    stop();
}

bool NotificationSubscription::isCurrent(const std::shared_ptr<State>& state) const
{
    // A state stays current only until stop runs or a newer start replaces m_current.
    return !state->cancelled && state == m_current;
}

bool NotificationSubscription::isActiveFor(const QString& userId) const
{
    return m_current && isCurrent(m_current) && m_current->userId == userId;
}

void NotificationSubscription::start(const QString& userId)
{
    // If the same user is already running, the channel is kept; otherwise the old subscription is
    // torn down and replaced.
    if (isActiveFor(userId))
        return;
    stop();
    auto state = std::make_shared<State>();
    state->userId = userId;
    m_current = state;

    // The token is set before joining, so the join uses the session's current token.
    if (const auto& session = m_deps.auth.session())
        m_deps.realtime.setAccessToken(session->accessToken);
    // Checked again after the token hand-over; if the state was replaced meanwhile, no channel is
    // joined.
    if (!isCurrent(state))
        return;
    RealtimeChannel* channel = m_deps.realtime.subscribe(QStringLiteral("user:") + userId, true);
    state->channel = channel;
    // The lambdas hold the State by shared_ptr, so it outlives stop for as long as the connections
    // exist.
    connect(channel, &RealtimeChannel::broadcastReceived, this,
            [this, state](const QString& event, const QJsonObject& payload) { onBroadcast(state, event, payload); });
    // Fires on every join and rejoin, so notices missed while the connection was down are fetched.
    connect(channel, &RealtimeChannel::subscribed, this, [this, state] { requestBackfill(state); });
}

void NotificationSubscription::stop()
{
    // Clearing m_current first makes the old state non-current at once and makes a second stop a
    // no-op.
    const std::shared_ptr<State> state = std::exchange(m_current, nullptr);
    if (!state)
        return;
    state->cancelled = true;
    if (state->channel)
        m_deps.realtime.removeChannel(state->channel);
}

void NotificationSubscription::onBroadcast(const std::shared_ptr<State>& state, const QString& event,
                                           const QJsonObject& payload)
{
    if (event != NOTIFICATION_EVENT || !isCurrent(state))
        return;
    const QJsonValue type = payload.value(QStringLiteral("type"));
    if (!type.isString())
        return;
    const QJsonObject data = payload.value(QStringLiteral("data")).toObject();
    const auto text = notificationText(type.toString(), data, m_deps.language());
    if (!text)
        return;
    std::optional<NotificationInboxStore::ReceiveMeta> meta;
    const QJsonValue id = payload.value(QStringLiteral("id"));
    // The server's id and time are passed only when both are valid; otherwise the inbox generates
    // its own.
    if (const auto createdAt = instantFrom(payload.value(QStringLiteral("created_at")));
        id.isString() && !id.toString().isEmpty() && createdAt)
        meta = NotificationInboxStore::ReceiveMeta{id.toString(), *createdAt};
    // The inbox reuses this subscription's currency test, so a stop during storage drops the
    // entry.
    m_deps.inbox.receive(state->userId, type.toString(), data, [this, state] { return isCurrent(state); }, meta);
    m_deps.notices.show(text->title, text->body);
    Q_EMIT received(type.toString());
}

void NotificationSubscription::requestBackfill(const std::shared_ptr<State>& state)
{
    // A request during a pass only sets a flag; the running pass loops once more instead of
    // starting a second pass.
    if (state->backfilling) {
        state->backfillAgain = true;
        return;
    }
    runBackfill(state);
}

QCoro::Task<void> NotificationSubscription::runBackfill(std::shared_ptr<State> state)
{
    // The subscription can be destroyed during an await; after that, nothing is touched and
    // backfillFinished is not emitted.
    QPointer<NotificationSubscription> self(this);
    state->backfilling = true;
    do {
        state->backfillAgain = false;
        co_await backfillOnce(state);
        if (!self)
            co_return;
    } while (state->backfillAgain && !state->cancelled);
    state->backfilling = false;
    Q_EMIT backfillFinished();
}

QCoro::Task<void> NotificationSubscription::backfillOnce(std::shared_ptr<State> state)
{
    QPointer<NotificationSubscription> self(this);
    const QString userId = state->userId;
    try {
        const quint64 generation = m_deps.inbox.generation();
        NotificationInboxStore& inbox = m_deps.inbox;
        // Current means the subscription still exists, this state is still current, and no inbox
        // reset has happened since the pass began.
        const auto stillCurrent = [self, state, generation, &inbox] {
            return self && self->isCurrent(state) && inbox.generation() == generation;
        };
        const std::optional<QDateTime> cursor = inbox.backfillCursor(userId);
        if (!stillCurrent())
            co_return;
        const qint64 lookBackStart = appClock().nowMs() - LOOK_BACK_MS;
        // Example: a cursor at 12:00:00 gives a start of 11:55:00. A missing cursor, or one older
        // than the 30-day window, gives the window's start.
        const qint64 since =
            cursor ? std::max(cursor->toMSecsSinceEpoch() - CURSOR_OVERLAP_MS, lookBackStart) : lookBackStart;
        const BackendRequest request =
            PostgrestQuery::select(QStringLiteral("notifications"), QStringLiteral("id,type,data,created_at"))
                .eq(QStringLiteral("profile_id"), userId)
                .gte(QStringLiteral("created_at"), isoFromMs(since))
                .order(QStringLiteral("created_at"), false)
                .limit(BACKFILL_PAGE)
                .request();
        const QJsonValue answer = co_await m_deps.http.call(request);
        if (!stillCurrent())
            co_return;

        QList<IncomingNotification> rows;
        for (const QJsonValue& value : answer.toArray()) {
            if (auto row = backfillRow(value))
                rows.append(std::move(*row));
        }
        // An empty or unusable page leaves the cursor unchanged.
        if (rows.isEmpty())
            co_return;
        // The newest time is taken before unknown kinds are removed, so a page holding only
        // unknown kinds still moves the cursor past them.
        const QDateTime newest = std::max_element(rows.cbegin(), rows.cend(), [](const auto& a, const auto& b) {
                                     return a.receivedAt < b.receivedAt;
                                 })->receivedAt;
        rows.removeIf([](const IncomingNotification& row) { return !isKnownNotificationKind(row.type); });
        // Oldest first, as the inbox's backfill expects; the stable sort keeps ties in page order.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.receivedAt < b.receivedAt; });
        inbox.backfill(userId, rows, stillCurrent, newest);
    } catch (const std::exception& error) {
        qDebug() << "[inbox] backfill pass ended:" << error.what();
    }
}

} // namespace sapor
