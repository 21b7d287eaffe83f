// Sync figures on a large practice, each beside a baseline measured in the same run:
//   full pull rows/s end to end           vs raw SQLite upserts/s of the same rows
//   push of 10,000 pending rows           vs a bare loopback round trip
//   the longest event-loop stall while pulling, and the peak resident memory through the pull.
// Bounded: one pull, one push, a fixed number of round trips, against 127.0.0.1 only.

#include "ChangeCycleBench.h"
#include "backend/BackendClient.h"
#include "backend/PostgrestQuery.h"
#include "core/SyncTables.h"
#include "core/Uuid.h"
#include "store/LocalDatabase.h"
#include "store/SyncBookkeeping.h"
#include "support/LocalBackend.h"
#include "sync/RowPush.h"
#include "sync/ServerPull.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace sapor;

namespace {

// Pending meal_items rows inserted locally before the push.
constexpr int kPushRows = 10000;
// Samples taken for the round-trip median; with 50 samples, samples[25] is used, the upper of the
// two middle values.
constexpr int kRoundTrips = 50;

// Uses the environment variable whenever it is set, and the fallback only when it is unset.
QString setting(const char* name, const char* fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QString::fromLatin1(fallback);
}

// Counts requests on their way to the real network.
class CountingTransport final : public HttpTransport
{
public:
    // The count is raised before sending, so requests that then fail are counted too.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        ++requests;
        co_return co_await m_network.send(std::move(request));
    }
    int requests = 0;

private:
    NetworkTransport m_network;
};

// The longest time the event loop went without running a 1 ms timer.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        // Each tick records the time since the previous one; a 1 ms precise timer fires about
        // every millisecond, so a longer gap is time the event loop spent without processing
        // events.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, m_sinceTick.nsecsElapsed() / 1e6);
            m_sinceTick.restart();
        });
        // Started here so the span before the first tick is measured too.
        m_sinceTick.start();
        m_timer.start();
    }
    double longestMs() const { return m_longestMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longestMs = 0;
};

// Runs the SQL file named by SAPOR_BENCH_SQL as the superuser, passing the sign-in email and
// password as psql variables; it allows up to 600 s for the large load.
void loadLargePractice(const test::LocalBackend& backend, const QString& email, const QString& password)
{
    QProcess psql;
    psql.start(QStringLiteral("psql"), {backend.postgresUrl, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-v",
                                        "bench_email=" + email, "-v", "bench_password=" + password, "-f",
                                        QStringLiteral(SAPOR_BENCH_SQL)});
    if (!psql.waitForFinished(600000) || psql.exitCode() != 0)
        throw std::runtime_error("loading the large practice failed: " + psql.readAllStandardError().toStdString());
}

// Deletes the meal items tagged serving_unit 'bench' that the push step creates on the backend;
// main calls it before the pull and again after the push.
void removeBenchItems(const test::LocalBackend& backend)
{
    QProcess psql;
    psql.start(QStringLiteral("psql"),
               {backend.postgresUrl, "-X", "-q", "-c", "delete from public.meal_items where serving_unit = 'bench'"});
    psql.waitForFinished(120000);
}

// Posts a password grant to the auth token endpoint and keeps the returned access token on the
// client for every later call; returns the user id from the session, empty when the field is
// missing.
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

// Sums COUNT(*) over each mirrored table; the pull rate is this total divided by the pull time.
qint64 mirroredRows(Database& db)
{
    qint64 rows = 0;
    for (const MirrorTable& table : mirrorTables())
        rows += db.queryValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table.name)).toLongLong();
    return rows;
}

// The process's peak resident set so far (VmHWM), in MB; 0 where the system does not tell.
double peakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// Upserts of food-log-shaped rows straight through SQLite, with the same connection settings,
// one statement per row and no transaction, as the pull writes them.
double rawUpsertsPerSecond(const QString& folder, int rows)
{
    // A separate file in the same temporary folder, so the baseline does not touch the pulled
    // mirror.
    LocalDatabase local(folder + QStringLiteral("/raw.db"));
    local.initializeDatabase();
    Database& db = local.database();
    QElapsedTimer timer;
    timer.start();
    // Ids are distinct, so each statement inserts a row; client ids cycle through 250 values and
    // logged_at rises one second per row.
    for (int i = 0; i < rows; ++i)
        db.execute(QStringLiteral("INSERT INTO food_logs (id, client_id, meal_type, logged_at, quantity, calories, "
                                  "synced_at, pending_sync) VALUES (?, ?, 'lunch', ?, 1, 200, ?, 0) ON CONFLICT (id) "
                                  "DO UPDATE SET quantity = excluded.quantity, calories = excluded.calories, "
                                  "synced_at = excluded.synced_at WHERE food_logs.pending_sync = 0"),
                   {QStringLiteral("raw-%1").arg(i), QStringLiteral("client-%1").arg(i % 250), 1700000000 + i, 1700000000});
    // For example, 100,000 rows in 2 s gives 50,000 upserts/s.
    return rows / (timer.nsecsElapsed() / 1e9);
}

double roundTripMs(BackendClient& client, const QString& userId)
{
    QList<double> samples;
    for (int i = 0; i < kRoundTrips; ++i) {
        QElapsedTimer timer;
        timer.start();
        // A one-column select of the user's own profile row, repeated to time a small request.
        QCoro::waitFor(client.call(PostgrestQuery::select("profiles", "id").eq("id", userId).request()));
        samples.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    // The median after sorting, so a few slow outliers do not move the figure.
    return samples[kRoundTrips / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const test::LocalBackend backend = test::LocalBackend::fromEnvironment();
        const QString email = setting("SAPOR_BENCH_EMAIL", "bench@altaviasapor.test");
        const QString password = setting("SAPOR_BENCH_PASSWORD", "sapor-bench-password");
        // Loads the practice, then removes bench items a previous run may have left on the
        // backend, so they are not pulled.
        loadLargePractice(backend, email, password);
        removeBenchItems(backend);

        CountingTransport transport;
        BackendClient client(BackendSettings{QUrl(backend.baseUrl), backend.anonKey}, transport);
        // Signs in before the round trips so every request carries the user's token.
        const QString userId = signIn(client, email, password);
        QTemporaryDir folder;
        // The mirror lives in a temporary folder that is removed when main returns.
        LocalDatabase local(folder.filePath(QStringLiteral("mealwright.db")));
        local.initializeDatabase();
        SyncBookkeeping bookkeeping(local);

        const double roundTrip = roundTripMs(client, userId);

        // Full pull into an empty mirror.
        ServerPull pull(local, client);
        // The counter is reset before each phase, so pullRequests and the push count cover only
        // their own phase.
        transport.requests = 0;
        double pullSeconds = 0;
        double longestStallMs = 0;
        {
            StallWatch watch;
            QElapsedTimer timer;
            timer.start();
            QCoro::waitFor(pull.pullServerRows(userId, WriteGate()));
            pullSeconds = timer.nsecsElapsed() / 1e9;
            longestStallMs = watch.longestMs();
        }
        const double peakMb = peakResidentMb(); // before the raw baseline and the push add their own
        const qint64 rows = mirroredRows(local.database());
        const int pullRequests = transport.requests;
        // Capped at 100,000 rows; since the ratio printed below compares rates, a mirror of
        // 250,000 rows is still compared with a 100,000-row baseline.
        const double rawRate = rawUpsertsPerSecond(folder.path(), int(std::min<qint64>(rows, 100000)));

        // Push of 10,000 new pending items into one meal.
        const QString meal = local.database().queryValue(QStringLiteral("SELECT id FROM meals LIMIT 1")).toString();
        const QString food = local.database().queryValue(QStringLiteral("SELECT food_id FROM meal_items LIMIT 1")).toString();
        // Every new item goes into the same meal with the same food, marked pending and tagged
        // 'bench' so removeBenchItems can find it.
        for (int i = 0; i < kPushRows; ++i)
            local.database().execute(QStringLiteral("INSERT INTO meal_items (id, meal_id, food_id, quantity, serving_unit, "
                                                    "pending_sync) VALUES (?, ?, ?, 1, 'bench', 1)"),
                                     {newUuid(), meal, food});
        RowPush push(bookkeeping, client, pushTables(), {}, QStringLiteral("bench"));
        // Reset so the printed request count covers only the push.
        transport.requests = 0;
        QElapsedTimer pushTimer;
        pushTimer.start();
        QCoro::waitFor(push.pushPendingRows());
        const double pushSeconds = pushTimer.nsecsElapsed() / 1e9;
        // Counts the meal_items still flagged pending once the push returns.
        const qint64 stillPending =
            local.database().queryValue(QStringLiteral("SELECT COUNT(*) FROM meal_items WHERE pending_sync = 1")).toLongLong();
        // Deletes the pushed items from the backend again before the change cycles run.
        removeBenchItems(backend);

        std::printf("full pull        %9lld rows in %6.2f s = %8.0f rows/s (%d requests)\n", rows, pullSeconds,
                    rows / pullSeconds, pullRequests);
        std::printf("raw SQLite       %9.0f upserts/s; pull runs at %.2f of it\n", rawRate, rows / pullSeconds / rawRate);
        std::printf("longest event-loop stall during the pull: %.1f ms\n", longestStallMs);
        std::printf("peak resident memory through the pull: %.0f MB (goal: under 200 MB)\n", peakMb);
        std::printf("push             %9d rows in %6.2f s = %8.0f rows/s, %d request(s), %lld left pending\n", kPushRows,
                    pushSeconds, kPushRows / pushSeconds, transport.requests, stillPending);
        // For example, a 5 s push at 2 ms per round trip prints 2500 round trips.
        std::printf("bare round trip  %9.2f ms; push took %.0f round trips\n", roundTrip, pushSeconds * 1000 / roundTrip);
        // Runs on the mirror and signed-in client that the full pull just used.
        benchChangeCycles(backend, local, client, userId);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_sync: %s\n", error.what());
        return 1;
    }
}
