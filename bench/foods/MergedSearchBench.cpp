// Prints the latency of the whole food search of the foods screen for every keystroke of real
// food names: the mirror holding the USDA table searched, the local backend (its catalogue
// seeded with the same table) asked by both English name columns, the answers merged. Beside it,
// in the same run: a bare round trip to the gateway and one backend search read on its own.
// Needs `scripts/backend start` and SAPOR_BACKEND_DIR.

#include "FoodTable.h"

#include "backend/BackendClient.h"
#include "backend/PostgrestQuery.h"
#include "domain/foods/FoodStore.h"
#include "store/LocalDatabase.h"
#include "support/LocalBackend.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

using namespace sapor;
using namespace bench;

namespace {

QString signIn(BackendClient& client, const QString& email, const QString& password)
{
    BackendRequest request;
    request.method = "POST";
    request.path = QStringLiteral("auth/v1/token");
    request.query = {{QStringLiteral("grant_type"), QStringLiteral("password")}};
    request.json = QJsonObject{{"email", email}, {"password", password}};
    const QJsonObject session = QCoro::waitFor(client.call(request)).toObject();
    client.setAccessToken(session["access_token"].toString());
    return session["user"].toObject()["id"].toString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const test::LocalBackend backend = test::LocalBackend::fromEnvironment();
        NetworkTransport transport;
        BackendClient client(BackendSettings{QUrl(backend.baseUrl), backend.anonKey}, transport);
        const QString userId =
            signIn(client, test::seedSetting("SAPOR_DEMO_EMAIL"), test::seedSetting("SAPOR_DEMO_PASSWORD"));

        QTemporaryDir dir;
        LocalDatabase local(dir.filePath(QStringLiteral("mealwright.db")));
        if (!local.initializeDatabase())
            return 1;
        const int foods = loadFoodTable(local.database());
        const QStringList texts = keystrokes();

        FoodStore store(local, client, [] { return QStringLiteral("en"); });
        qint64 found = 0;
        const Figures merged = measure(texts, [&](const QString& text) {
            QCoro::waitFor(store.searchFoods(text));
            found += store.state().searchResults.size();
        });
        const Figures oneRead = measure(texts, [&](const QString& text) {
            QCoro::waitFor(client.call(PostgrestQuery::select(QStringLiteral("foods"))
                                           .ilike(QStringLiteral("name"), QLatin1Char('*') + text + QLatin1Char('*'))
                                           .order(QStringLiteral("name"))
                                           .limit(FOOD_RESULT_CAP)
                                           .request()));
        });
        const Figures roundTrip = measure(texts, [&](const QString&) {
            QCoro::waitFor(client.call(
                PostgrestQuery::select(QStringLiteral("profiles"), QStringLiteral("id")).eq(QStringLiteral("id"), userId).request()));
        });

        std::printf("merged food search, %d foods in the mirror and on the backend, %lld keystrokes, %d rounds "
                    "(%lld results)\n",
                    foods, static_cast<long long>(texts.size()), rounds, static_cast<long long>(found));
        printFigures("merged:", merged);
        printFigures("one read:", oneRead);
        printFigures("round trip:", roundTrip);
        std::printf("  merged/one read: wall p50 x%.2f p99 x%.2f;  merged/round trip: wall p50 x%.2f p99 x%.2f\n",
                    merged.wallP50 / oneRead.wallP50, merged.wallP99 / oneRead.wallP99,
                    merged.wallP50 / roundTrip.wallP50, merged.wallP99 / roundTrip.wallP99);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
