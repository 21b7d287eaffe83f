/*
 * Drives three gateway services end to end: the invite mail function, object storage in the
 * avatars bucket, and the realtime websocket channel. Each test signs up fresh accounts through
 * GatewayClient and uses the service key for setup writes, such as patching an invite or inserting
 * a notification. ChannelClient wraps a QWebSocket and buffers each incoming text frame as a JSON
 * object, and the realtime test waits on it for a given topic and event by running the event loop
 * in short slices.
 */
#include "GatewayClient.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <QWebSocket>
#include <gtest/gtest.h>

using namespace sapor::test;

namespace {

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

TEST(GatewayInviteMail, StatusesCooldownAndSendLimit)
{
    GatewayClient client;
    const auto owner = client.signUp();
    const auto other = client.signUp();
    const HttpReply created = client.send("POST", QStringLiteral("/rest/v1/rpc/create_professional_invite"),
                                          R"({"p_email": "invitee@gateway.test", "p_service_type": "nutrition"})", {},
                                          owner.accessToken);
    ASSERT_EQ(created.status, 200) << created.body.toStdString();
    // create_professional_invite answers with an array, and its first row carries the invite_id
    // that the mail function takes.
    const QString inviteId = created.json().array()[0][QStringLiteral("invite_id")].toString();
    const QByteArray body = json({{QStringLiteral("inviteId"), inviteId}, {QStringLiteral("locale"), QStringLiteral("en")}});
    const QString path = QStringLiteral("/functions/v1/send-professional-invite");
    // Patches the invite row with the service key to set up the next case; an ASSERT inside a
    // lambda returns only from the lambda, so the test goes on after a failed patch.
    const auto setInvite = [&](const QByteArray& patch) {
        const HttpReply reply = client.send("PATCH", QStringLiteral("/rest/v1/professional_invites?id=eq.") + inviteId, patch, {},
                                            client.backend().serviceKey.toUtf8());
        ASSERT_EQ(reply.status, 204) << reply.body.toStdString();
    };

    // No token gives 401, and another user's token gives 404, so the invite is hidden from
    // non-owners.
    EXPECT_EQ(client.send("POST", path, body).status, 401);
    EXPECT_EQ(client.send("POST", path, body, {}, other.accessToken).status, 404);

    const HttpReply sent = client.send("POST", path, body, {}, owner.accessToken);
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    EXPECT_EQ(sent.object().value(QStringLiteral("delivery")).toString(), QStringLiteral("dry-run"));
    // The recipient is masked down to its first character plus the domain.
    EXPECT_EQ(sent.object().value(QStringLiteral("recipientMasked")).toString(), QStringLiteral("i***@gateway.test"));
    EXPECT_FALSE(sent.object().value(QStringLiteral("url")).toString().isEmpty());

    // An immediate resend hits the cooldown: 429 with a wait above 0 and at most 300 seconds,
    // repeated in the Retry-After header.
    const HttpReply throttled = client.send("POST", path, body, {}, owner.accessToken);
    EXPECT_EQ(throttled.status, 429);
    const double wait = throttled.object().value(QStringLiteral("retryAfterSeconds")).toDouble();
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 300);
    EXPECT_EQ(throttled.header("Retry-After").toDouble(), wait);

    // Clearing sent_at lifts the cooldown, so send_count 5 alone yields INVITE_SEND_LIMIT.
    setInvite(R"({"sent_at": null, "send_count": 5})");
    const HttpReply limited = client.send("POST", path, body, {}, owner.accessToken);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.object().value(QStringLiteral("reason")).toString(), QStringLiteral("INVITE_SEND_LIMIT"));

    // Resetting send_count and backdating expires_at gives 410; the next patch sets a future
    // expiry together with claimed_at, which gives 409.
    setInvite(R"({"send_count": 0, "expires_at": "2000-01-01T00:00:00Z"})");
    EXPECT_EQ(client.send("POST", path, body, {}, owner.accessToken).status, 410);
    setInvite(R"({"expires_at": "2999-01-01T00:00:00Z", "claimed_at": "2024-01-01T00:00:00Z"})");
    EXPECT_EQ(client.send("POST", path, body, {}, owner.accessToken).status, 409);
}

TEST(GatewayStorage, OwnFolderOverwritePublicReadAndBatchRemove)
{
    GatewayClient client;
    const auto owner = client.signUp();
    const auto other = client.signUp();
    // Eight fixed leading bytes plus 100 filler bytes, sent as image/png; the appended v2 marks
    // the overwritten version.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'x');
    const QList<QPair<QByteArray, QByteArray>> asPng = {{"Content-Type", "image/png"}};
    const QList<QPair<QByteArray, QByteArray>> asPngUpsert = {{"Content-Type", "image/png"}, {"x-upsert", "true"}};
    const QString object = QStringLiteral("/storage/v1/object/avatars/%1/avatar.png").arg(owner.id);

    // The first upload gives 200, a repeat without x-upsert gives 409, and one with x-upsert true
    // replaces the object, as the public read confirms later.
    ASSERT_EQ(client.send("POST", object, png, asPng, owner.accessToken).status, 200);
    EXPECT_EQ(client.send("POST", object, png, asPng, owner.accessToken).status, 409);
    EXPECT_EQ(client.send("POST", object, png + "v2", asPngUpsert, owner.accessToken).status, 200);
    // Another user writing into the owner's folder is refused 403 with or without x-upsert.
    EXPECT_EQ(client.send("POST", object, png, asPngUpsert, other.accessToken).status, 403);
    EXPECT_EQ(client.send("POST", QStringLiteral("/storage/v1/object/avatars/%1/avatar.png").arg(owner.id), png, asPng,
                          other.accessToken).status, 403);
    // image/gif gives 415, a 3 MiB body gives 413, and a name holding an encoded backslash gives
    // 400.
    EXPECT_EQ(client.send("POST", QStringLiteral("/storage/v1/object/avatars/%1/avatar.gif").arg(owner.id), png,
                          {{"Content-Type", "image/gif"}}, owner.accessToken).status, 415);
    EXPECT_EQ(client.send("POST", QStringLiteral("/storage/v1/object/avatars/%1/big.png").arg(owner.id),
                          QByteArray(3 * 1024 * 1024, 'x'), asPng, owner.accessToken).status, 413);
    EXPECT_EQ(client.send("POST", QStringLiteral("/storage/v1/object/avatars/%1/bad%5Cname.png").arg(owner.id), png, asPng,
                          owner.accessToken).status, 400);

    // The public path is read with no token at all.
    const QString publicPath = QStringLiteral("/storage/v1/object/public/avatars/%1/avatar.png").arg(owner.id);
    const HttpReply read = client.send("GET", publicPath);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, png + "v2");
    EXPECT_EQ(read.header("Content-Type"), "image/png");

    // Of the three names only avatar.png exists; the stranger's batch remove deletes none, and the
    // owner's deletes exactly one.
    const QByteArray names = json({{QStringLiteral("prefixes"),
                                    QJsonArray{owner.id + QStringLiteral("/avatar.png"), owner.id + QStringLiteral("/avatar.jpg"),
                                               owner.id + QStringLiteral("/avatar.webp")}}});
    const HttpReply strangerRemove = client.send("DELETE", QStringLiteral("/storage/v1/object/avatars"), names, {}, other.accessToken);
    EXPECT_EQ(strangerRemove.json().array().size(), 0);
    const HttpReply removed = client.send("DELETE", QStringLiteral("/storage/v1/object/avatars"), names, {}, owner.accessToken);
    EXPECT_EQ(removed.json().array().size(), 1);
    EXPECT_EQ(client.send("GET", publicPath).status, 404);
}

// A Phoenix channel client just large enough for the test.
class ChannelClient
{
public:
    // Swaps http for ws in the base URL, passes the anon key in the query, and blocks until the
    // socket connects or about five seconds pass.
    explicit ChannelClient(const LocalBackend& backend)
    {
        // Frames that are not JSON objects are stored as empty objects.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { m_inbox.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
        QString url = backend.baseUrl;
        url.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
        m_socket.open(QUrl(url + QStringLiteral("/realtime/v1/websocket?apikey=") + backend.anonKey + QStringLiteral("&vsn=1.0.0")));
        waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }

    void push(const QString& topic, const QString& event, const QJsonObject& payload)
    {
        // ref grows by one with each push, and join_ref repeats that same number.
        m_socket.sendTextMessage(QString::fromUtf8(json({{QStringLiteral("topic"), topic}, {QStringLiteral("event"), event},
                                                         {QStringLiteral("payload"), payload},
                                                         {QStringLiteral("ref"), QString::number(++m_ref)},
                                                         {QStringLiteral("join_ref"), QString::number(m_ref)}})));
    }

    // The next message on the topic with the event, or an empty object after a few seconds.
    QJsonObject next(const QString& topic, const QString& event)
    {
        QJsonObject found;
        // Scans the whole inbox on each poll and takes out the first match, so repeated calls
        // consume messages in arrival order and unrelated ones stay for later.
        waitFor([&] {
            for (qsizetype i = 0; i < m_inbox.size(); ++i) {
                if (m_inbox[i][QStringLiteral("topic")] == topic && m_inbox[i][QStringLiteral("event")] == event) {
                    found = m_inbox.takeAt(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    // Runs the event loop in 50 ms slices, at most 100 times or about five seconds, and stops
    // early once done() holds; a timeout is not reported, and callers see it as an unmet state.
    template <typename Done>
    static void waitFor(Done&& done)
    {
        for (int i = 0; i < 100 && !done(); ++i) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

    QWebSocket m_socket;
    QList<QJsonObject> m_inbox;
    int m_ref = 0;
};

TEST(GatewayRealtime, JoinsOnlyTheOwnChannelAndDeliversNotifications)
{
    GatewayClient client;
    const auto user = client.signUp();
    const auto stranger = client.signUp();
    ChannelClient channel(client.backend());
    // The join payload marks the channel private and carries the user's own token.
    const QJsonObject config{{QStringLiteral("config"), QJsonObject{{QStringLiteral("private"), true}}},
                             {QStringLiteral("access_token"), QString::fromUtf8(user.accessToken)}};

    const QString foreignTopic = QStringLiteral("realtime:user:") + stranger.id;
    // A join to another user's topic with one's own token is answered with status error.
    channel.push(foreignTopic, QStringLiteral("phx_join"), config);
    EXPECT_EQ(channel.next(foreignTopic, QStringLiteral("phx_reply"))[QStringLiteral("payload")][QStringLiteral("status")].toString(),
              QStringLiteral("error"));

    const QString ownTopic = QStringLiteral("realtime:user:") + user.id;
    channel.push(ownTopic, QStringLiteral("phx_join"), config);
    EXPECT_EQ(channel.next(ownTopic, QStringLiteral("phx_reply"))[QStringLiteral("payload")][QStringLiteral("status")].toString(),
              QStringLiteral("ok"));
    channel.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
    EXPECT_EQ(channel.next(QStringLiteral("phoenix"), QStringLiteral("phx_reply"))[QStringLiteral("payload")][QStringLiteral("status")]
                  .toString(),
              QStringLiteral("ok"));

    // Inserts a notification with the service key; the stranger's row goes in first, then the
    // user's.
    const auto notify = [&](const QString& profileId) {
        return client.send("POST", QStringLiteral("/rest/v1/notifications"),
                           json({{QStringLiteral("profile_id"), profileId}, {QStringLiteral("type"), QStringLiteral("weekly_nutrition_report")},
                                 {QStringLiteral("data"), QJsonObject{{QStringLiteral("week"), 12}}}}),
                           {}, client.backend().serviceKey.toUtf8());
    };
    ASSERT_EQ(notify(stranger.id).status, 201);
    ASSERT_EQ(notify(user.id).status, 201);
    // The broadcast payload wraps an event name together with an inner payload holding the new
    // row.
    const QJsonObject broadcast = channel.next(ownTopic, QStringLiteral("broadcast"))[QStringLiteral("payload")].toObject();
    EXPECT_EQ(broadcast[QStringLiteral("event")].toString(), QStringLiteral("notification"));
    const QJsonObject payload = broadcast[QStringLiteral("payload")].toObject();
    EXPECT_EQ(payload[QStringLiteral("type")].toString(), QStringLiteral("weekly_nutrition_report"));
    EXPECT_EQ(payload[QStringLiteral("data")][QStringLiteral("week")].toInt(), 12);
    EXPECT_FALSE(payload[QStringLiteral("id")].toString().isEmpty());
    EXPECT_FALSE(payload[QStringLiteral("created_at")].toString().isEmpty());
    // This waits out the full five seconds: the refused topic must receive no broadcast, even
    // though a notification for the stranger was inserted.
    EXPECT_TRUE(channel.next(foreignTopic, QStringLiteral("broadcast")).isEmpty());
}

} // namespace
