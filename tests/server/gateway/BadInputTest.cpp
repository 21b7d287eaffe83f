/*
 * Sends malformed requests to the gateway's REST routes and checks that it answers with
 * well-formed PostgREST-style errors and keeps serving. One test walks a table of bad queries and
 * bodies with expected statuses and codes, and one sends seeded random queries and bodies. A third
 * sends an oversized body and leaves raw TCP connections half-written before checking the server
 * still answers. Every request runs as a freshly signed-up user.
 */
#include "GatewayClient.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace sapor::test;

namespace {

// A body counts as an error when code and message are strings and details and hint are present,
// even if they hold null.
bool isPostgrestError(const QJsonObject& body)
{
    return body.value(QStringLiteral("code")).isString() && body.value(QStringLiteral("message")).isString()
           && body.contains(QStringLiteral("details")) && body.contains(QStringLiteral("hint"));
}

TEST(GatewayBadInput, QueryStringsAndBodiesGetPostgrestErrors)
{
    // Each row pairs a request with the status and code it must produce; body is empty where no
    // payload is sent.
    struct Case
    {
        const char* method;
        const char* path;
        const char* body;
        int status;
        const char* code;
    };
    // Rows cover query syntax, unknown columns, tables and embeds, a value of the wrong type,
    // unparsable or non-object bodies, and PATCH or DELETE without any filter.
    const Case cases[] = {
        {"GET", "/rest/v1/meal_plans?id=eq", "", 400, "PGRST100"},
        {"GET", "/rest/v1/meal_plans?or=(id.eq.1", "", 400, "PGRST100"},
        {"GET", "/rest/v1/meal_plans?select=id,name::text", "", 400, "PGRST100"},
        {"GET", "/rest/v1/meal_plans?limit=lots", "", 400, "PGRST100"},
        {"GET", "/rest/v1/meal_plans?order=name;drop", "", 400, "PGRST100"},
        {"GET", "/rest/v1/meal_plans?no_such_column=eq.1", "", 400, "42703"},
        {"GET", "/rest/v1/meal_plans?select=id,secret", "", 400, "42703"},
        {"GET", "/rest/v1/no_such_table", "", 404, "PGRST205"},
        {"GET", "/rest/v1/meal_plans?select=*,no_such_table(*)", "", 404, "PGRST205"},
        {"GET", "/rest/v1/meal_plans?select=*,water_logs(*)", "", 400, "PGRST200"},
        {"GET", "/rest/v1/meal_plans?id=eq.not-a-uuid", "", 400, "22P02"},
        {"POST", "/rest/v1/meal_plans", "{\"name\": ", 400, "PGRST102"},
        {"POST", "/rest/v1/meal_plans", "42", 400, "PGRST102"},
        {"POST", "/rest/v1/meal_plans", "[1, 2]", 400, "PGRST102"},
        {"POST", "/rest/v1/meal_plans", "{\"no_such_column\": 1}", 400, "PGRST204"},
        {"GET", "/rest/v1/meal_plans?order=nope.asc", "", 400, "42703"},
        {"PATCH", "/rest/v1/meal_plans", "{\"name\": \"x\"}", 400, "21000"},
        {"DELETE", "/rest/v1/meal_plans", "", 400, "21000"},
        {"PATCH", "/rest/v1/meal_plans?id=eq.1", "[]", 400, "PGRST102"},
        {"POST", "/rest/v1/rpc/merge_notification_prefs", "not json", 400, "PGRST102"},
        {"POST", "/rest/v1/rpc/no_such_function", "{}", 404, "PGRST202"},
    };
    GatewayClient client;
    const auto user = client.signUp();
    for (const Case& c : cases) {
        // Labels any failure with the request that caused it.
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const HttpReply reply = client.send(c.method, QString::fromUtf8(c.path), c.body, {}, user.accessToken);
        EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
        EXPECT_TRUE(isPostgrestError(reply.object())) << reply.body.toStdString();
        EXPECT_EQ(reply.object().value(QStringLiteral("code")).toString(), QString::fromLatin1(c.code));
    }
}

TEST(GatewayBadInput, FuzzedRequestsNeverBreakTheServer)
{
    GatewayClient client;
    const auto user = client.signUp();
    // The alphabet mixes filter syntax characters with a few letters, so random strings often
    // resemble partial queries.
    const QByteArray alphabet = "abcdeimnoqrst_=.,()&\"*!:%-1 ";
    // A fixed seed makes every run send the same 150 requests, so a failure reproduces.
    QRandomGenerator random(77);
    for (int round = 0; round < 150; ++round) {
        QByteArray query;
        // bounded(1, 30) excludes 30, so queries are 1 to 29 characters long.
        for (int i = random.bounded(1, 30); i > 0; --i)
            query += alphabet[random.bounded(int(alphabet.size()))];
        QByteArray body = query;
        // Odd rounds prefix an object opening and even rounds an array opening; nothing closes
        // either.
        body.prepend(round % 2 ? "{\"name\":" : "[");
        // Every third round is a POST carrying the body; the others are GETs with none.
        const bool post = round % 3 == 0;
        const HttpReply reply = client.send(post ? "POST" : "GET",
                                            QStringLiteral("/rest/v1/meal_plans?") + QString::fromLatin1(query.toPercentEncoding("=&")),
                                            post ? body : QByteArray(), {}, user.accessToken);
        // A 5xx, or status 0 from a timeout or dropped connection, stops the test; the failing
        // query is printed.
        ASSERT_TRUE(reply.status == 200 || (reply.status >= 400 && reply.status < 500)) << reply.status << " " << query.toStdString();
        if (reply.status >= 400) {
            EXPECT_TRUE(isPostgrestError(reply.object())) << reply.body.toStdString();
        }
    }
    // The server must still answer after all the rounds.
    EXPECT_EQ(client.send("GET", QStringLiteral("/health")).status, 200);
}

TEST(GatewayBadInput, OversizedBodiesAndHalfClosedConnections)
{
    GatewayClient client;
    const auto user = client.signUp();
    // The body is 9 MiB of spaces; only the 413 status is checked.
    const HttpReply tooBig = client.send("POST", QStringLiteral("/rest/v1/meal_plans"), QByteArray(9 * 1024 * 1024, ' '), {},
                                         user.accessToken);
    EXPECT_EQ(tooBig.status, 413);

    // Clients that stop mid-request or vanish do not hold the server up.
    const QUrl base(client.backend().baseUrl);
    QList<QTcpSocket*> stalled;
    // Odd sockets send POST headers promising 1000 bytes but only four, even ones stop inside the
    // request line.
    for (int i = 0; i < 5; ++i) {
        auto* socket = new QTcpSocket;
        socket->connectToHost(base.host(), quint16(base.port()));
        ASSERT_TRUE(socket->waitForConnected(3000));
        socket->write(i % 2 ? "POST /rest/v1/meal_plans HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{\"na"
                            : "GET /rest/v1/meal_pl");
        socket->flush();
        stalled.append(socket);
    }
    // Only the first socket closes; the other four stay open and unfinished while the next two
    // requests are sent.
    stalled.first()->disconnectFromHost();
    EXPECT_EQ(client.send("GET", QStringLiteral("/health")).status, 200);
    EXPECT_EQ(client.send("GET", QStringLiteral("/rest/v1/meal_plans?limit=1"), {}, {}, user.accessToken).status, 200);
    // The sockets are deleted only after the checks, so they stay connected during them.
    qDeleteAll(stalled);
}

} // namespace
