/*
 * Tests the HTTP layer. It covers how the settings derive storage keys, how PostgREST query
 * builders shape requests, and how the client adds headers and maps error bodies, all against
 * FakeTransport. It then runs NetworkTransport over real loopback TCP, where ScriptedServer plays
 * back fixed raw bytes. decodedQuery sends a request through a throwaway fake-backed client and
 * decodes its query the way a server would, so the expectations compare the values that arrive,
 * not the encoded text.
 */
#include "Await.h"
#include "support/FakeTransport.h"

#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "backend/PostgrestQuery.h"
#include "core/AppError.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Tests that use FakeTransport never connect to this URL; the refused-connection case below uses
// it as the address to reach.
BackendSettings localSettings(const QString& url = QStringLiteral("http://127.0.0.1:1"))
{
    BackendSettings settings;
    settings.baseUrl = QUrl(url);
    settings.anonKey = QStringLiteral("anon-key");
    return settings;
}

// The query of a request as the server decodes it: name and value pairs.
QList<QPair<QString, QString>> decodedQuery(const BackendRequest& request)
{
    // The fake has no routes, so the request only gets recorded and answered with the 404; only
    // its URL is read afterwards.
    FakeTransport transport;
    BackendClient client(localSettings(), transport);
    test::await(client.fetch(request));
    // FullyDecoded undoes percent-encoding, so each value compares as the plain text the builder
    // was given.
    return QUrlQuery(transport.requests.first().url).queryItems(QUrl::FullyDecoded);
}

QByteArray headerOf(const HttpRequest& request, const QByteArray& name)
{
    // Compares names case-insensitively, as HTTP header names are.
    for (const auto& [key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    // A missing header yields an empty array, which fails any comparison with an expected value.
    return {};
}

// A loopback server that answers every request with fixed bytes, then closes or stays silent.
class ScriptedServer
{
public:
    explicit ScriptedServer(QByteArray answer, bool closeAfter = true) : m_answer(std::move(answer))
    {
        // Listens on a free loopback port; url() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, closeAfter] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            // The socket is the context object, so this connection goes away with the socket.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, closeAfter] {
                // The request is read and thrown away. An empty answer means the server never
                // replies, leaving the client to its own timeout.
                socket->readAll();
                if (m_answer.isEmpty())
                    return;
                socket->write(m_answer);
                socket->flush();
                // With closeAfter false the connection stays open after the bytes are written.
                if (closeAfter)
                    socket->disconnectFromHost();
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_answer;
};

} // namespace

TEST(BackendSettings, SessionKeyFromTheFirstHostLabel)
{
    EXPECT_EQ(localSettings(QStringLiteral("https://abcdefgh.supabase.example")).sessionStorageKey(), "sb-abcdefgh-auth-token");
    EXPECT_EQ(localSettings(QStringLiteral("http://127.0.0.1:54321")).sessionStorageKey(), "sb-127-auth-token");
    // The code verifier key is the session key followed by -code-verifier.
    EXPECT_EQ(localSettings(QStringLiteral("https://abcdefgh.supabase.example")).codeVerifierKey(),
              "sb-abcdefgh-auth-token-code-verifier");
}

TEST(PostgrestQuery, ValuesNeverChangeTheQueryShape)
{
    // The value holds &, =, commas, parentheses, a quote, a backslash, a percent escape, a plus
    // and a #. These are characters that could split a query parameter or a PostgREST list if they
    // were not encoded.
    const QString hostile = QStringLiteral("a&role=eq.admin,b)\"\\ %2C+#");
    const auto query = decodedQuery(PostgrestQuery::select(QStringLiteral("patients"), QStringLiteral("id,name"))
                                        .eq(QStringLiteral("name"), hostile)
                                        .in(QStringLiteral("status"), {QStringLiteral("active"), hostile})
                                        .anyOf({{QStringLiteral("name"), QStringLiteral("ilike"), QStringLiteral("*a,b*")},
                                                {QStringLiteral("email"), QStringLiteral("eq"), QStringLiteral("x)y")}})
                                        .request());
    // eq sends the value as it is after "eq.". in and or wrap each value in double quotes and
    // escape inner quotes and backslashes, so commas and parentheses inside a value stay part of
    // that value.
    const QList<QPair<QString, QString>> expected = {
        {"select", "id,name"},
        {"name", "eq." + hostile},
        {"status", R"(in.("active","a&role=eq.admin,b)\"\\ %2C+#"))"},
        {"or", R"((name.ilike."*a,b*",email.eq."x)y"))"},
    };
    EXPECT_EQ(query, expected);
}

TEST(PostgrestQuery, BuildsEveryRequestForm)
{
    const BackendRequest read = PostgrestQuery::select(QStringLiteral("routines"),
                                                       QStringLiteral("id,routine_days(day_name,exercises(id))"))
                                    .gte(QStringLiteral("created_at"), QStringLiteral("2026-01-01T00:00:00Z"))
                                    .is(QStringLiteral("claimed_at"), PostgrestQuery::IsValue::Null)
                                    .order(QStringLiteral("is_active"), false, PostgrestQuery::Nulls::Last)
                                    .order(QStringLiteral("name"), true, PostgrestQuery::Nulls::First)
                                    .limit(50)
                                    .offset(100)
                                    .single()
                                    .request();
    EXPECT_EQ(read.method, "GET");
    EXPECT_EQ(read.path, "rest/v1/routines");
    // Both order calls merge into one order parameter that comes after limit and offset. false
    // becomes desc and Nulls::Last becomes nullslast.
    EXPECT_EQ(decodedQuery(read), (QList<QPair<QString, QString>>{
                                      {"select", "id,routine_days(day_name,exercises(id))"},
                                      {"created_at", "gte.2026-01-01T00:00:00Z"},
                                      {"claimed_at", "is.null"},
                                      {"limit", "50"},
                                      {"offset", "100"},
                                      {"order", "is_active.desc.nullslast,name.asc.nullsfirst"},
                                  }));
    // single() asks for one object through the Accept header.
    EXPECT_TRUE(read.headers.contains(HttpHeader("Accept", "application/vnd.pgrst.object+json")));

    const BackendRequest upsert = PostgrestQuery::upsert(QStringLiteral("meals"), QJsonArray{QJsonObject{{"id", "m1"}}},
                                                         QStringLiteral("id"))
                                      .returning(PostgrestQuery::Returning::Representation)
                                      .request();
    EXPECT_EQ(upsert.method, "POST");
    // The conflict column travels in on_conflict; the Prefer header joins merge-duplicates with
    // the requested return mode.
    EXPECT_EQ(upsert.query, (QList<QPair<QString, QString>>{{"on_conflict", "id"}}));
    EXPECT_TRUE(upsert.headers.contains(HttpHeader("Prefer", "resolution=merge-duplicates,return=representation")));

    const BackendRequest patch = PostgrestQuery::update(QStringLiteral("profiles"), {{"full_name", "Ana"}})
                                     .eq(QStringLiteral("id"), QStringLiteral("u1"))
                                     .returning(PostgrestQuery::Returning::Minimal)
                                     .request();
    EXPECT_EQ(patch.method, "PATCH");
    EXPECT_TRUE(patch.headers.contains(HttpHeader("Prefer", "return=minimal")));
    EXPECT_EQ(PostgrestQuery::remove(QStringLiteral("meals")).eq(QStringLiteral("id"), QStringLiteral("m1")).request().method,
              "DELETE");
}

TEST(BackendClient, EveryRequestCarriesTheKeyAndABearer)
{
    FakeTransport transport;
    transport.on("GET", QStringLiteral("rest/v1/foods"), [](const HttpRequest&) { return jsonResponse(200, QJsonArray{}); });
    BackendClient client(localSettings(), transport);

    // With no user token the anon key serves as the bearer; after setAccessToken only the bearer
    // changes and apikey stays the anon key.
    test::await(client.call(PostgrestQuery::select(QStringLiteral("foods")).request()));
    client.setAccessToken(QStringLiteral("user-token"));
    test::await(client.call(PostgrestQuery::select(QStringLiteral("foods")).request()));

    ASSERT_EQ(transport.requests.size(), 2);
    EXPECT_EQ(headerOf(transport.requests[0], "apikey"), "anon-key");
    EXPECT_EQ(headerOf(transport.requests[0], "Authorization"), "Bearer anon-key");
    EXPECT_EQ(headerOf(transport.requests[1], "apikey"), "anon-key");
    EXPECT_EQ(headerOf(transport.requests[1], "Authorization"), "Bearer user-token");
}

TEST(BackendClient, ErrorBodiesBecomeBackendErrors)
{
    FakeTransport transport;
    transport.on("POST", QStringLiteral("rest/v1/rpc/resend_invitation"), [](const HttpRequest&) {
        return jsonResponse(400, QJsonObject{{"code", "P0001"},
                                             {"message", "RESEND_TOO_SOON"},
                                             {"details", QJsonObject{{"at", 1}}},
                                             {"hint", "Retry after 60 seconds"}});
    });
    transport.on("POST", QStringLiteral("auth/v1/token"), [](const HttpRequest&) {
        return jsonResponse(400, QJsonObject{{"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}});
    });
    BackendClient client(localSettings(), transport);

    // BackendException is caught first with its own failure message, so the test requires a REST
    // error to arrive as a BackendError that is not also a BackendException.
    try {
        test::await(client.rpc(QStringLiteral("resend_invitation"), {{"p_relation_id", "r1"}}));
        FAIL() << "no error thrown";
    } catch (const BackendException&) {
        FAIL() << "a REST error is a record, not an exception";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.message(), "RESEND_TOO_SOON");
        EXPECT_EQ(error.code(), "P0001");
        // The details object is kept as its compact JSON text.
        EXPECT_EQ(error.details(), R"({"at":1})");
        EXPECT_EQ(error.hint(), "Retry after 60 seconds");
        EXPECT_EQ(error.httpStatus(), 400);
    }

    // An auth path answer uses error_code and msg instead of code and message, and it surfaces as
    // a BackendException carrying those two fields.
    BackendRequest signIn;
    signIn.method = "POST";
    signIn.path = QStringLiteral("auth/v1/token");
    try {
        test::await(client.call(signIn));
        FAIL() << "no error thrown";
    } catch (const BackendException& error) {
        EXPECT_EQ(error.message(), "Invalid login credentials");
        EXPECT_EQ(error.code(), "invalid_credentials");
    }
}

TEST(NetworkTransport, AnswersThatNeverCompleteAreNetworkErrors)
{
    struct Case
    {
        const char* name;
        QByteArray answer;
        bool closeAfter;
    };
    // Two answers that never complete: silence on an open connection, and a Content-Length of 100
    // followed by a short body and a close.
    const Case cases[] = {
        {"no answer", {}, false},
        {"connection cut mid-body", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"id\":", true},
    };
    for (const Case& c : cases) {
        ScriptedServer server(c.answer, c.closeAfter);
        NetworkTransport transport;
        BackendSettings settings = localSettings(server.url());
        // A 300 ms timeout keeps the silent case short.
        settings.requestTimeoutMs = 300;
        BackendClient client(settings, transport);
        EXPECT_THROW(test::await(client.call(PostgrestQuery::select(QStringLiteral("foods")).request())), NetworkError)
            << c.name;
    }

    NetworkTransport transport;
    // Nothing is expected to listen on loopback port 1, so the connection is refused, and that
    // also surfaces as a NetworkError.
    BackendClient refused(localSettings(QStringLiteral("http://127.0.0.1:1")), transport);
    EXPECT_THROW(test::await(refused.call(PostgrestQuery::select(QStringLiteral("foods")).request())), NetworkError);
}

TEST(NetworkTransport, StatusesAndBodiesArriveWhole)
{
    struct Case
    {
        QByteArray answer;
        int status;
        bool malformed;
    };
    // The Content-Length values match the bodies exactly (12, 8 and 35 bytes), so each answer
    // completes at the transport level. The second body is cut-off JSON, and the third is a
    // PostgREST error body.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 12\r\n\r\n[{\"id\":\"a\"}]", 200, false},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 8\r\n\r\n{\"id\":\"a", 200, true},
        {"HTTP/1.1 409 Conflict\r\nConnection: close\r\nContent-Length: 35\r\n\r\n{\"code\":\"23505\",\"message\":\"exists\"}", 409, false},
    };
    for (const Case& c : cases) {
        ScriptedServer server(c.answer);
        NetworkTransport transport;
        BackendClient client(localSettings(server.url()), transport);
        const BackendRequest request = PostgrestQuery::select(QStringLiteral("foods")).request();
        // fetch hands back the status without reading the body as an error; call is the step that
        // interprets it.
        const HttpResponse raw = test::await(client.fetch(request));
        EXPECT_EQ(raw.status, c.status);
        if (c.status >= 400) {
            try {
                test::await(client.call(request));
                ADD_FAILURE() << "no error thrown";
            } catch (const BackendError& error) {
                EXPECT_EQ(error.code(), "23505");
                EXPECT_EQ(error.httpStatus(), 409);
            }
        } else if (c.malformed) {
            // Bytes that arrived whole but do not parse are a BackendError, not a NetworkError.
            EXPECT_THROW(test::await(client.call(request)), BackendError);
        } else {
            EXPECT_EQ(test::await(client.call(request)).toArray().first().toObject().value("id"), "a");
        }
    }
}
