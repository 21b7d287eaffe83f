#include "support/FakeTransport.h"

#include "ui/shell/ErrorReporter.h"
#include "ui/shell/ErrorScrubber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace sapor {
namespace {

const QString JWT = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTYifQ.c2lnbmF0dXJlLXBhcnQ");

struct TextCase
{
    const char* name;
    QString input;
    QString expected;
};

TEST(ErrorScrubber, RedactsSecretsAndAddresses)
{
    const QList<TextCase> cases = {
        {"jwt", QStringLiteral("token ") + JWT + QStringLiteral(" rejected"), QStringLiteral("token [redacted] rejected")},
        {"short segments are not a token", QStringLiteral("eyJab.cd.ef"), QStringLiteral("eyJab.cd.ef")},
        {"publishable key", QStringLiteral("key sb_publishable_AbC123xyz9"), QStringLiteral("key [redacted]")},
        {"secret key", QStringLiteral("sb_secret_0123456789abcdef"), QStringLiteral("[redacted]")},
        {"key prefix with too few characters", QStringLiteral("sb_secret_abc"), QStringLiteral("sb_secret_abc")},
        {"bearer in any case", QStringLiteral("Authorization: bEaReR abc.def-123"), QStringLiteral("Authorization: bEaReR [redacted]")},
        {"basic", QStringLiteral("Basic dXNlcjpwYXNz"), QStringLiteral("Basic [redacted]")},
        {"bearer shorter than six", QStringLiteral("Bearer abc"), QStringLiteral("Bearer abc")},
        {"email", QStringLiteral("no account for ana.ruiz+test@clinic.example.com."), QStringLiteral("no account for [redacted].")},
        {"plain text stays", QStringLiteral("Failed to load patients (42)"), QStringLiteral("Failed to load patients (42)")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(scrubText(c.input), c.expected) << c.name;
}

TEST(ErrorScrubber, DeepScrubStopsAtSixLevels)
{
    QJsonValue nested = QStringLiteral("ana@example.com");
    for (int i = 0; i < 7; ++i)
        nested = QJsonObject{{QStringLiteral("n"), nested}};
    const QJsonValue scrubbed = deepScrub(QJsonObject{{QStringLiteral("list"), QJsonArray{QStringLiteral("x@y.io"), 3}}, {QStringLiteral("deep"), nested}});

    EXPECT_EQ(scrubbed[QStringLiteral("list")][0].toString(), REDACTED);
    EXPECT_EQ(scrubbed[QStringLiteral("list")][1].toInt(), 3);
    QJsonValue cursor = scrubbed[QStringLiteral("deep")];
    int depth = 1;
    while (cursor.isObject()) {
        cursor = cursor[QStringLiteral("n")];
        ++depth;
    }
    EXPECT_EQ(cursor.toString(), REDACTED);
    EXPECT_EQ(depth, DEEP_SCRUB_DEPTH);
}

TEST(ErrorScrubber, ReducesUserRequestAndNetworkBreadcrumbs)
{
    const QJsonObject event = scrubEvent(QJsonObject{
        {QStringLiteral("message"), QStringLiteral("ana@example.com sent Bearer ") + JWT},
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")}, {QStringLiteral("email"), QStringLiteral("ana@example.com")}, {QStringLiteral("ip_address"), QStringLiteral("10.0.0.1")}}},
        {QStringLiteral("request"), QJsonObject{{QStringLiteral("url"), QStringLiteral("https://api.example.com/rest/v1/patients?email=eq.ana@example.com#top")}, {QStringLiteral("method"), QStringLiteral("GET")}, {QStringLiteral("headers"), QJsonObject{{QStringLiteral("apikey"), QStringLiteral("x")}}}}},
        {QStringLiteral("breadcrumbs"), QJsonObject{{QStringLiteral("values"), QJsonArray{
            QJsonObject{{QStringLiteral("category"), QStringLiteral("fetch")}, {QStringLiteral("message"), QStringLiteral("to ana@example.com")},
                        {QStringLiteral("data"), QJsonObject{{QStringLiteral("url"), QStringLiteral("https://h.example/x?token=1")}, {QStringLiteral("body"), QStringLiteral("{}")}, {QStringLiteral("responseBody"), QStringLiteral("{}")}, {QStringLiteral("status_code"), 500}}}},
            QJsonObject{{QStringLiteral("category"), QStringLiteral("ui")}, {QStringLiteral("data"), QJsonObject{{QStringLiteral("body"), QStringLiteral("kept")}}}},
        }}}},
    });

    // Both the e-mail address and the bearer credential are gone from the message.
    EXPECT_EQ(event[QStringLiteral("message")].toString(), QStringLiteral("[redacted] sent Bearer [redacted]"));
    EXPECT_EQ(event[QStringLiteral("user")].toObject(), (QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")}}));
    EXPECT_EQ(event[QStringLiteral("request")].toObject(),
              (QJsonObject{{QStringLiteral("url"), QStringLiteral("https://api.example.com/rest/v1/patients")}, {QStringLiteral("method"), QStringLiteral("GET")}}));
    const QJsonObject network = event[QStringLiteral("breadcrumbs")][QStringLiteral("values")][0].toObject();
    EXPECT_EQ(network[QStringLiteral("message")].toString(), QStringLiteral("to [redacted]"));
    EXPECT_EQ(network[QStringLiteral("data")].toObject(),
              (QJsonObject{{QStringLiteral("url"), QStringLiteral("https://h.example/x")}, {QStringLiteral("status_code"), 500}}));
    EXPECT_EQ(event[QStringLiteral("breadcrumbs")][QStringLiteral("values")][1][QStringLiteral("data")][QStringLiteral("body")].toString(), QStringLiteral("kept"));
}

TEST(ErrorReporter, SendsScrubbedEnvelopesOnlyWithAnHttpsAddress)
{
    EXPECT_FALSE(parseErrorReportAddress(QString()));
    EXPECT_FALSE(parseErrorReportAddress(QStringLiteral("http://key@errors.example.com/42")));
    EXPECT_FALSE(parseErrorReportAddress(QStringLiteral("https://errors.example.com/42")));
    const auto endpoint = parseErrorReportAddress(QStringLiteral("https://abc123@errors.example.com/42"));
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->envelopeUrl.toString(), QStringLiteral("https://errors.example.com/api/42/envelope/"));
    EXPECT_EQ(endpoint->publicKey, QStringLiteral("abc123"));

    test::FakeTransport transport;
    ErrorReporter disabled{QString(), &transport};
    disabled.reportUnhandled(QStringLiteral("Error"), QStringLiteral("boom"));
    EXPECT_TRUE(transport.requests.isEmpty());

    ErrorReporter reporter(QStringLiteral("https://abc123@127.0.0.1:9/42"), &transport);
    reporter.setUser(QStringLiteral("u-7"));
    reporter.reportUnhandled(QStringLiteral("ErrorBoundary"), QStringLiteral("failed for ana@example.com"));
    ASSERT_EQ(transport.requests.size(), 1);
    const HttpRequest& sent = transport.requests.first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url.toString(), QStringLiteral("https://127.0.0.1:9/api/42/envelope/"));
    EXPECT_TRUE(sent.headers.contains(HttpHeader("Content-Type", "application/x-sentry-envelope")));
    const QList<QByteArray> lines = sent.body.split('\n');
    ASSERT_GE(lines.size(), 3);
    const QJsonObject header = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject item = QJsonDocument::fromJson(lines[1]).object();
    const QJsonObject event = QJsonDocument::fromJson(lines[2]).object();
    EXPECT_EQ(header[QStringLiteral("event_id")], event[QStringLiteral("event_id")]);
    EXPECT_EQ(item[QStringLiteral("type")].toString(), QStringLiteral("event"));
    EXPECT_EQ(item[QStringLiteral("length")].toInt(), lines[2].size());
    EXPECT_EQ(event[QStringLiteral("release")].toString(), QStringLiteral("sapor-desktop@0.1.3"));
    EXPECT_EQ(event[QStringLiteral("environment")].toString(), QStringLiteral("production"));
    EXPECT_EQ(event[QStringLiteral("tags")].toObject(), (QJsonObject{{QStringLiteral("app"), QStringLiteral("sapor")}, {QStringLiteral("platform"), QStringLiteral("desktop")}}));
    EXPECT_EQ(event[QStringLiteral("user")].toObject(), (QJsonObject{{QStringLiteral("id"), QStringLiteral("u-7")}}));
    EXPECT_EQ(event[QStringLiteral("message")].toString(), QStringLiteral("failed for [redacted]"));
    EXPECT_FALSE(event[QStringLiteral("exception")][QStringLiteral("values")][0][QStringLiteral("mechanism")][QStringLiteral("handled")].toBool(true));
}

} // namespace
} // namespace sapor
