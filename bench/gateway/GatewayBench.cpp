// Prints the time of each operation through the gateway and directly through libpq, and the
// ratio; then the gateway's resident memory before and after eight concurrent 50 MB uploads,
// which it refuses from their heads; then what a change read costs (requests, rows, time) on a
// new practice and on the large practice of bench/sync, idle and after one logged meal.
// Bounded: fixed rounds and sizes, against 127.0.0.1 only.

#include "AccessControl.h"
#include "Pg.h"
#include "support/LocalBackend.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <cstdio>
#include <functional>

using namespace sapor::gateway;

namespace {

// Rows per upsert batch. It also matches the limit 1000 of both page reads, so one page holds
// every row written.
constexpr int kRows = 1000;
// Samples per median. With 20 samples, median() returns the 11th smallest.
constexpr int kRounds = 20;

// A blocking HTTP client for the local backend. It always sends the anon key, and adds a bearer
// token only once token has been set.
struct Http
{
    explicit Http(sapor::test::LocalBackend b) : backend(std::move(b)) {}
    sapor::test::LocalBackend backend;
    QNetworkAccessManager manager;
    QByteArray token;

    // Waits on a nested event loop until the reply finishes. A status of 300 or more throws,
    // carrying the first 300 bytes of the body.
    QByteArray send(const QByteArray& method, const QString& path, const QByteArray& body,
                    const QByteArray& prefer = {})
    {
        QNetworkRequest request(QUrl(backend.baseUrl + path));
        request.setRawHeader("apikey", backend.anonKey.toUtf8());
        request.setRawHeader("Content-Type", "application/json");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        if (!prefer.isEmpty())
            request.setRawHeader("Prefer", prefer);
        QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray data = reply->readAll();
        // deleteLater frees the reply only when control next returns to an event loop, so the
        // status and body are read first.
        reply->deleteLater();
        if (status >= 300)
            throw std::runtime_error("HTTP " + std::to_string(status) + ": " + data.left(300).toStdString());
        return data;
    }
};

// Takes the samples by value and sorts the copy. For an even count it returns the upper of the two
// middle values.
double median(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double elapsedMs(const std::function<void()>& run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return timer.nsecsElapsed() / 1e6;
}

double medianMs(const std::function<void()>& run)
{
    QList<double> samples;
    for (int i = 0; i < kRounds; ++i)
        samples.append(elapsedMs(run));
    return median(samples);
}

// The medians of two ways of doing the same work, their rounds interleaved so that neither sees
// a table the other left in a better or worse state (an upsert leaves dead row versions behind).
std::pair<double, double> interleavedMediansMs(const std::function<void()>& first, const std::function<void()>& second)
{
    QList<double> firstSamples;
    QList<double> secondSamples;
    for (int i = 0; i < kRounds; ++i) {
        firstSamples.append(elapsedMs(first));
        secondSamples.append(elapsedMs(second));
    }
    return {median(firstSamples), median(secondSamples)};
}

// Decodes the second dot-separated segment of the token as base64url JSON. A token with no such
// segment yields an empty object.
QJsonObject tokenClaims(const QByteArray& token)
{
    const QByteArray payload = token.split('.').value(1);
    return QJsonDocument::fromJson(QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding)).object();
}

// The gateway's resident set in kB, from /proc (0 when it cannot be read).
long gatewayRssKb()
{
    // Reads the gateway's pid from gateway.pid under SAPOR_BACKEND_DIR, then its /proc status
    // file.
    QFile pidFile(QDir(qEnvironmentVariable("SAPOR_BACKEND_DIR")).filePath(QStringLiteral("gateway.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(QString::fromLatin1(pidFile.readAll().trimmed())));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS:    20480 kB" gives 20480, taken as the first space-separated word
    // after the 6-character label.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Eight clients each send a 50 MB body at once, a megabyte at a time, until the gateway closes
// the connection or the body is sent (at most 30 seconds in all).
void uploadOversizeBodies(const QUrl& base)
{
    // Raw sockets let the body go out in chunks and let the gateway answer from the head alone.
    // Each head declares 52428800 bytes.
    constexpr int kClients = 8;
    constexpr qint64 kBodyBytes = 50LL * 1024 * 1024;
    const QByteArray chunk(1024 * 1024, 'x');
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<qint64> sent(kClients, 0);
    for (int i = 0; i < kClients; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(base.host(), quint16(base.port()));
        socket->write("POST /rest/v1/meal_plans HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
                      "Content-Length: " + QByteArray::number(kBodyBytes) + "\r\n\r\n");
        sockets.push_back(std::move(socket));
    }
    QEventLoop loop;
    QTimer pump;
    // Every millisecond this drains pending replies and adds a 1 MB chunk to a socket only when
    // less than a chunk is still queued. It counts a socket as busy only while it is connected and
    // short of the full body. Once none is busy, the loop stops.
    QObject::connect(&pump, &QTimer::timeout, &loop, [&] {
        bool busy = false;
        for (int i = 0; i < kClients; ++i) {
            QTcpSocket& socket = *sockets[i];
            socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState || sent[i] >= kBodyBytes)
                continue;
            busy = true;
            if (socket.bytesToWrite() < chunk.size()) {
                socket.write(chunk);
                sent[i] += chunk.size();
            }
        }
        if (!busy)
            loop.quit();
    });
    pump.start(1);
    // Ends the wait after 30 s even if sockets are still sending.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs psql with the credentials as script variables. ON_ERROR_STOP makes a failing statement give
// a nonzero exit, and a run longer than 10 minutes also throws, with psql's stderr.
void loadLargePractice(const sapor::test::LocalBackend& backend, const QString& email, const QString& password)
{
    QProcess psql;
    psql.start(QStringLiteral("psql"), {backend.postgresUrl, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-v",
                                        "bench_email=" + email, "-v", "bench_password=" + password, "-f",
                                        QStringLiteral(SAPOR_LARGE_PRACTICE_SQL)});
    if (!psql.waitForFinished(600000) || psql.exitCode() != 0)
        throw std::runtime_error("loading the large practice failed: " + psql.readAllStandardError().toStdString());
}

// A change cycle as a client runs it: the summary, then a page of every table it names.
struct ChangeCycle
{
    // Requests sent, rows returned by all of them, and the horizon the summary reported.
    int requests = 0;
    qint64 rows = 0;
    QString horizon;
};

// One summary call, then one call per table whose count is nonzero. Deletions go through
// sync_deletions_since and any other table through sync_changed_rows. So a cycle with no changes
// costs 1 request and 0 rows, and a refused cursor throws.
ChangeCycle runChangeCycle(Http& http, const QString& cursor)
{
    ChangeCycle cycle;
    const auto rpc = [&](const char* name, const QJsonObject& args) {
        ++cycle.requests;
        return QJsonDocument::fromJson(http.send("POST", QStringLiteral("/rest/v1/rpc/") + QLatin1String(name),
                                                 QJsonDocument(args).toJson(QJsonDocument::Compact)));
    };
    const QJsonObject summary = rpc("sync_change_summary", {{QStringLiteral("p_since"), cursor}}).object();
    if (!summary.value(QStringLiteral("cursor_valid")).toBool())
        throw std::runtime_error("the cursor was refused");
    cycle.horizon = summary.value(QStringLiteral("horizon")).toString();
    const QJsonObject changed = summary.value(QStringLiteral("changed")).toObject();
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        if (it.value().toInt() == 0)
            continue;
        const QJsonArray rows = it.key() == QStringLiteral("sync_deletions")
                                    ? rpc("sync_deletions_since", {{QStringLiteral("p_since"), cursor}}).array()
                                    : rpc("sync_changed_rows", {{QStringLiteral("p_table"), it.key()},
                                                                {QStringLiteral("p_since"), cursor}}).array();
        cycle.rows += rows.size();
    }
    return cycle;
}

// A null p_since still reports the current horizon. Using it as the cursor means the next read
// counts only changes made after this call.
QString horizonNow(Http& http)
{
    const QByteArray body = http.send("POST", QStringLiteral("/rest/v1/rpc/sync_change_summary"), R"({"p_since": null})");
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("horizon")).toString();
}

// The rows of the practice's whole scope, as the first change read counts them.
qint64 scopeRows(Http& http)
{
    // Sums every table's count in the summary for p_since "1".
    const QByteArray body = http.send("POST", QStringLiteral("/rest/v1/rpc/sync_change_summary"), R"({"p_since": "1"})");
    qint64 total = 0;
    const QJsonObject changed = QJsonDocument::fromJson(body).object().value(QStringLiteral("changed")).toObject();
    for (const QJsonValue& count : changed)
        total += count.toInteger();
    return total;
}

// The cursor is never advanced: the idle median repeats the same read 20 times, and after the meal
// a single read, timed once, sees only what changed since that cursor.
void reportChangeReads(Http& http, const char* practice, const std::function<void()>& logOneMeal)
{
    const qint64 scope = scopeRows(http);
    QString cursor = horizonNow(http);
    ChangeCycle idle;
    const double idleMs = medianMs([&] { idle = runChangeCycle(http, cursor); });
    logOneMeal();
    ChangeCycle one;
    QElapsedTimer timer;
    timer.start();
    one = runChangeCycle(http, cursor);
    const double oneMs = timer.nsecsElapsed() / 1e6;
    std::printf("change read, %-16s scope %7lld rows   idle: %d request, %lld rows, %6.2f ms   "
                "one logged meal: %d requests, %lld rows, %6.2f ms\n",
                practice, static_cast<long long>(scope), idle.requests, static_cast<long long>(idle.rows), idleMs,
                one.requests, static_cast<long long>(one.rows), oneMs);
}

// Inserts through a direct database connection, not through the gateway, a 120 kcal snack for the
// given client.
void logMealDirectly(const QString& postgresUrl, const QString& clientId)
{
    PgConnection superuser(postgresUrl.toUtf8());
    superuser.exec("insert into public.food_logs (client_id, meal_type, calories) values ($1, 'snack', 120)",
                   {pgText(clientId)});
}

// For example, 3 ms through the gateway against 2 ms direct prints ratio 1.50 (+50%).
void report(const char* name, double gatewayMs, double directMs)
{
    std::printf("%-28s gateway %8.2f ms   libpq %8.2f ms   ratio %.2f (%+.0f%%)\n", name, gatewayMs, directMs,
                gatewayMs / directMs, (gatewayMs / directMs - 1) * 100);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        Http http(sapor::test::LocalBackend::fromEnvironment());
        // A fresh address from 10 characters of a new UUID, so repeated runs do not sign up an
        // existing user.
        const QString email = QStringLiteral("bench-%1@gateway.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
        const QJsonObject session = QJsonDocument::fromJson(http.send(
            "POST", QStringLiteral("/auth/v1/signup"),
            QJsonDocument(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("bench-password")},
                                      {QStringLiteral("data"), QJsonObject{{QStringLiteral("role"), QStringLiteral("nutritionist")}}}})
                .toJson())).object();
        // Every later request carries this nutritionist's token, until it is replaced by the large
        // practice's token.
        http.token = session.value(QStringLiteral("access_token")).toString().toUtf8();
        const QString userId = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();

        // A thousand plans with new ids, all owned by the signed-up user, whose id comes from the
        // signup reply.
        QJsonArray rows;
        for (int i = 0; i < kRows; ++i)
            rows.append(QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                    {QStringLiteral("professional_id"), userId},
                                    {QStringLiteral("name"), QStringLiteral("Plan %1").arg(i)}});
        const QByteArray rowsJson = QJsonDocument(rows).toJson(QJsonDocument::Compact);
        // Conflicts on id, with the column list quoted as %22, so a repeated batch updates its
        // rows instead of failing.
        const QString upsertPath = QStringLiteral("/rest/v1/meal_plans?on_conflict=id&columns=%22id%22,%22professional_id%22,%22name%22");
        const QByteArray upsertPrefer = "resolution=merge-duplicates,return=minimal";
        // Writes the rows once before timing, so every timed upsert takes the conflict path and
        // the page read returns 1000 rows.
        http.send("POST", upsertPath, rowsJson, upsertPrefer);

        // The direct connection uses the backend's postgres URL, the same one loadLargePractice
        // hands to psql.
        PgConnection direct(http.backend.postgresUrl.toUtf8());
        // The direct run sets the same claims the gateway sets: the policies read them on every row.
        const Caller caller{QStringLiteral("authenticated"), tokenClaims(http.token)};
        // A keyset page: ids above the all-zero UUID in ascending order, limited to 1000.
        const QString readPath = QStringLiteral("/rest/v1/meal_plans?select=*&professional_id=eq.%1&id=gt.00000000-0000-0000-0000-000000000000&order=id.asc&limit=1000")
                                     .arg(userId);
        // Returns the row count and the rows as JSON text, so the direct read also builds and
        // sends the whole page.
        const QByteArray readSql = R"(select count(*), coalesce(json_agg(_r), '[]')::text from (select t0.* from "public"."meal_plans" t0
            where (t0."professional_id" = $1 and t0."id" > $2) order by t0."id" asc limit 1000) _r)";
        const QByteArray upsertSql = R"(with _m as (insert into "public"."meal_plans" as t0 ("id", "professional_id", "name")
            select "id", "professional_id", "name" from json_populate_recordset(null::"public"."meal_plans", $1::json)
            on conflict ("id") do update set "id" = excluded."id", "professional_id" = excluded."professional_id",
            "name" = excluded."name" returning t0.*) select count(*), null from _m)";

        // bytes(0, 1) reads the JSON text of the first row, so the page is actually fetched.
        const auto [gatewayRead, directRead] = interleavedMediansMs([&] { http.send("GET", readPath, {}); }, [&] {
            runAsCaller(direct, caller, [&](PgConnection& c) {
                return c.exec(readSql, {pgText(userId), QByteArray("00000000-0000-0000-0000-000000000000")}).bytes(0, 1);
            });
        });
        // The direct upsert expands the same JSON array with json_populate_recordset, under the
        // same caller claims.
        const auto [gatewayUpsert, directUpsert] = interleavedMediansMs(
            [&] { http.send("POST", upsertPath, rowsJson, upsertPrefer); },
            [&] { runAsCaller(direct, caller, [&](PgConnection& c) { return c.exec(upsertSql, {rowsJson}).rows(); }); });
        std::printf("median of %d rounds, %d rows each\n", kRounds, kRows);
        report("keyset page read", gatewayRead, directRead);
        report("upsert (merge-duplicates)", gatewayUpsert, directUpsert);

        // Memory is read before and after the uploads. When the pid or /proc cannot be read, both
        // values are 0 and the difference is 0.
        const long rssBefore = gatewayRssKb();
        uploadOversizeBodies(QUrl(http.backend.baseUrl));
        const long rssAfter = gatewayRssKb();
        std::printf("gateway resident memory: %.1f MB before, %.1f MB after eight concurrent 50 MB uploads (%+.1f MB)\n",
                    rssBefore / 1024.0, rssAfter / 1024.0, (rssAfter - rssBefore) / 1024.0);

        // The new practice has no patients: its meal is a plan of its own.
        reportChangeReads(http, "new practice", [&] { http.send("POST", upsertPath, rowsJson.left(rowsJson.indexOf('}') + 1) + ']', upsertPrefer); });
        // Fixed credentials, passed to the SQL script as variables and then used to sign in as the
        // practice it loads.
        const QString benchEmail = QStringLiteral("bench@altaviasapor.test");
        const QString benchPassword = QStringLiteral("sapor-bench-password");
        loadLargePractice(http.backend, benchEmail, benchPassword);
        // A password-grant sign-in for the loaded practice's account.
        const QJsonObject bench = QJsonDocument::fromJson(http.send(
            "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
            QJsonDocument(QJsonObject{{QStringLiteral("email"), benchEmail}, {QStringLiteral("password"), benchPassword}})
                .toJson())).object();
        http.token = bench.value(QStringLiteral("access_token")).toString().toUtf8();
        // A fixed id built from the MD5 of a fixed string, the same on every run.
        const QString benchPatient = QUuid::fromRfc4122(QCryptographicHash::hash("sapor-bench:patient1", QCryptographicHash::Md5))
                                         .toString(QUuid::WithoutBraces);
        // The meal here goes in through the direct connection, with the new token used only for
        // the change reads.
        reportChangeReads(http, "large practice", [&] { logMealDirectly(http.backend.postgresUrl, benchPatient); });
    } catch (const std::exception& error) {
        // Any thrown error, HTTP or psql, ends the run with exit code 1.
        std::fprintf(stderr, "bench_gateway: %s\n", error.what());
        return 1;
    }
    return 0;
}
