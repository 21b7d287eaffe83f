/*
 * Measures the change-aware pull against a local backend, through a transport that counts requests
 * and the rows they return. benchChangeCycles builds its own client on that transport, using the
 * signed-in client's settings and token. It then runs one uncounted start-up cycle, kIdleCycles
 * idle cycles with row counting on, one cycle after psql inserts a food log and one after psql
 * deletes it. Before each cycle, measure resets the counters and the peak resident figure, so the
 * memory figure is the peak during the pull minus the resident size just before it. The idle
 * cycles are sorted by time and the middle one is printed.
 */
#include "ChangeCycleBench.h"

#include "backend/BackendClient.h"
#include "store/LocalDatabase.h"
#include "support/LocalBackend.h"
#include "sync/ChangeAwarePull.h"
#include "sync/ServerPull.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace sapor {

namespace {

// An odd count leaves a single middle entry once sorted: with 9 cycles, idle.at(9 / 2) is the
// fifth fastest.
constexpr int kIdleCycles = 9;

// Counts the requests on their way to the real network, and the rows of the arrays they return.
class RowCountingTransport final : public HttpTransport
{
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        ++requests;
        HttpResponse response = co_await m_network.send(std::move(request));
        // The body is parsed as a JSON array only while countRows is set; a body that is not an
        // array reads as an empty array and adds nothing.
        if (countRows)
            rows += QJsonDocument::fromJson(response.body).array().size();
        co_return response;
    }
    // Called by measure before each cycle so the counts cover that cycle alone; countRows keeps
    // its value.
    void reset()
    {
        requests = 0;
        rows = 0;
    }
    int requests = 0;
    qint64 rows = 0;
    bool countRows = false;

private:
    NetworkTransport m_network;
};

// A line of /proc/self/status in MB ("VmRSS", "VmHWM"); 0 where the system does not tell.
double statusMb(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Matching key plus ':' keeps a key from matching a longer one that starts with the same
        // letters; the value is in kB, so 20480 kB becomes 20 MB.
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// Starts the peak resident figure over from the current one.
void resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// Runs the statement as the superuser; its values come in as psql variables (:'name').
void runSql(const test::LocalBackend& backend, const QByteArray& sql, const QList<std::pair<QString, QString>>& variables)
{
    // -X skips the user's psql startup file, and ON_ERROR_STOP=1 makes a failing statement end
    // psql with a nonzero exit code, which the check below turns into an exception.
    QStringList arguments{backend.postgresUrl, "-X", "-q", "-v", "ON_ERROR_STOP=1"};
    for (const auto& [name, value] : variables)
        arguments << QStringLiteral("-v") << name + QLatin1Char('=') + value;
    QProcess psql;
    psql.start(QStringLiteral("psql"), arguments);
    // The SQL arrives on standard input; closing the write channel ends that input so psql runs it
    // and exits.
    psql.write(sql);
    psql.closeWriteChannel();
    // A run still going after 60 s counts as a failure, the same as a nonzero exit.
    if (!psql.waitForFinished(60000) || psql.exitCode() != 0)
        throw std::runtime_error("psql failed: " + psql.readAllStandardError().toStdString());
}

struct Cycle
{
    double ms = 0;
    int requests = 0;
    // -1 marks a cycle run while countRows was off; print shows it as not counted.
    qint64 rows = -1; // not counted
    // Peak resident (VmHWM) after the pull minus resident (VmRSS) before it, in MB.
    double extraMb = 0;
};

Cycle measure(ChangeAwarePull& pull, RowCountingTransport& transport, const QString& userId)
{
    transport.reset();
    // The reset comes before the VmRSS read, so the VmHWM read after the pull covers only this
    // cycle's peak.
    resetPeakResident();
    const double before = statusMb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    // waitFor blocks until the pull has finished, so the timer covers the whole cycle.
    QCoro::waitFor(pull.pull(userId, WriteGate()));
    return {timer.nsecsElapsed() / 1e6, transport.requests, transport.countRows ? transport.rows : -1,
            statusMb("VmHWM") - before};
}

void print(const char* label, const Cycle& cycle)
{
    const QByteArray rows = cycle.rows < 0 ? QByteArrayLiteral("(not counted)") : QByteArray::number(cycle.rows);
    std::printf("%-30s %8.1f ms, %3d request(s), %6s rows read, %5.1f MB extra resident\n", label, cycle.ms,
                cycle.requests, rows.constData(), cycle.extraMb);
}

} // namespace

void benchChangeCycles(const test::LocalBackend& backend, LocalDatabase& local, BackendClient& signedIn, const QString& userId)
{
    RowCountingTransport transport;
    // A second client on the counting transport, carrying the signed-in session's settings and
    // bearer token, so these cycles are counted without signing in again.
    BackendClient client(signedIn.settings(), transport);
    client.setAccessToken(signedIn.bearerToken());
    ServerPull fullPull(local, client);
    ChangeAwarePull pull(local, client, fullPull);

    // The first cycle of a run reads everything; its rows are the mirror's (printed above).
    const Cycle startUp = measure(pull, transport, userId);
    // Counting starts after the start-up cycle, so startUp.rows stays -1.
    transport.countRows = true;
    QList<Cycle> idle;
    for (int i = 0; i < kIdleCycles; ++i)
        idle.append(measure(pull, transport, userId));
    std::sort(idle.begin(), idle.end(), [](const Cycle& a, const Cycle& b) { return a.ms < b.ms; });

    // psql substitutes these as quoted literals where the SQL writes :'marker' and :'user_id'.
    const QList<std::pair<QString, QString>> variables{{QStringLiteral("marker"), QStringLiteral("bench-one-meal")},
                                                       {QStringLiteral("user_id"), userId}};
    // Adds one lunch log for this professional's first active client by client_id; with no active
    // client, nothing is inserted.
    runSql(backend,
           "insert into public.food_logs (client_id, meal_type, quantity, calories, notes) "
           "select client_id, 'lunch', 1, 420, :'marker' from public.professional_clients "
           "where professional_id = :'user_id'::uuid and status = 'active' order by client_id limit 1;",
           variables);
    const Cycle oneMeal = measure(pull, transport, userId);
    // Removes every row carrying the marker, so the next cycle sees a deletion.
    runSql(backend, "delete from public.food_logs where notes = :'marker';", variables);
    const Cycle afterDelete = measure(pull, transport, userId);

    print("change-aware start-up (full)", startUp);
    print("idle change cycle (median)", idle.at(idle.size() / 2));
    print("one-meal change cycle", oneMeal);
    print("one-deletion change cycle", afterDelete);
    std::printf("goals: idle cycle under 300 ms and under 20 MB extra resident; the one-meal cycle reads that row\n");
}

} // namespace sapor
