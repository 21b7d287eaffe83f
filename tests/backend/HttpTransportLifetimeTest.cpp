#include "backend/HttpTransport.h"
#include "core/AppError.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

// A transport destroyed while a request waits for its answer: the manager takes the reply with
// it, and the request ends with a network error instead of waiting for ever or deleting the
// reply a second time.
TEST(NetworkTransportLifetime, ARequestOutlivingItsTransportEndsWithANetworkError)
{
    QTcpServer silent; // accepts the connection and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto transport = std::make_unique<NetworkTransport>();
    HttpRequest request;
    request.method = "GET";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/rest/v1/meal_plans").arg(silent.serverPort()));
    std::optional<QString> outcome; // "answer", or the kind of failure
    QCoro::Task<void> sending = [](QCoro::Task<HttpResponse> send, std::optional<QString>* ended) -> QCoro::Task<void> {
        try {
            co_await std::move(send);
            *ended = QStringLiteral("answer");
        } catch (const NetworkError&) {
            *ended = QStringLiteral("network error");
        } catch (const std::exception& error) {
            *ended = QString::fromUtf8(error.what());
        }
    }(transport->send(request), &outcome);
    QElapsedTimer waited;
    waited.start();
    while (!silent.hasPendingConnections() && waited.elapsed() < 3000)
        QTest::qWait(10);
    ASSERT_TRUE(silent.hasPendingConnections());

    transport.reset();
    waited.restart();
    while (!outcome && waited.elapsed() < 3000)
        QTest::qWait(10);

    EXPECT_EQ(outcome, QStringLiteral("network error"));
}

} // namespace
