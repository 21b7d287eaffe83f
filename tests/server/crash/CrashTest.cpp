// A crash of the local backend's Postgres loses no edit the server acknowledged. The backend
// runs as shipped (default settings) in a folder of its own; each round the desktop client
// edits plans, syncs while the postmaster is killed with SIGKILL at a random moment, Postgres
// is started again (as a service manager would; the gateway stays up and reconnects) and the
// client syncs until nothing is pending. Then every edit must be on the server and in the
// mirror: an acknowledged write the crash took back would come back to the client as the older
// server value, or as a deletion.
#include "sync/SyncTestSupport.h"

#include "backend/PostgrestQuery.h"
#include "core/Connectivity.h"
#include "core/Uuid.h"
#include "support/LocalBackend.h"
#include "sync/PushFailures.h"
#include "sync/SyncService.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <map>

using namespace sapor;
using namespace sapor::test;

namespace {

constexpr int kRounds = 30;
const QString kBackendDir = QStringLiteral(SAPOR_CRASH_BACKEND_DIR);

// Runs scripts/backend with this backend's folder and ports and the default durability.
bool runBackend(const QString& command)
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("SAPOR_PG_DURABILITY"));
    environment.insert(QStringLiteral("SAPOR_BACKEND_DIR"), kBackendDir);
    environment.insert(QStringLiteral("SAPOR_PG_PORT"), QStringLiteral(SAPOR_CRASH_PG_PORT));
    environment.insert(QStringLiteral("SAPOR_GATEWAY_PORT"), QStringLiteral(SAPOR_CRASH_GATEWAY_PORT));
    environment.insert(QStringLiteral("SAPOR_GATEWAY_BIN"), QStringLiteral(SAPOR_GATEWAY_BIN));
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(SAPOR_BACKEND_SCRIPT), {command});
    const bool finished = script.waitForFinished(300000);
    if (!finished || script.exitCode() != 0) {
        std::fprintf(stderr, "scripts/backend %s failed:\n%s\n", qPrintable(command), script.readAll().constData());
        return false;
    }
    return true;
}

// The cluster's data folder, as scripts/backend recorded it.
QDir postgresData()
{
    QFile dataPath(QDir(kBackendDir).filePath(QStringLiteral("pg_data_path")));
    return QDir(dataPath.open(QIODevice::ReadOnly) ? QString::fromUtf8(dataPath.readAll().trimmed()) : QString());
}

bool killPostmaster()
{
    QFile pidFile(postgresData().filePath(QStringLiteral("postmaster.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = pidFile.readLine().trimmed().toInt();
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

// Starts the killed cluster again with its own settings, as the user scripts/backend runs it
// as. Right after a kill the old server processes may still hold their locks for a moment.
bool restartPostgres()
{
    const QDir data = postgresData();
    QStringList command = {QStringLiteral(SAPOR_PG_BIN_DIR "/pg_ctl"), QStringLiteral("-D"), data.path(),
                           QStringLiteral("-l"), data.absoluteFilePath(QStringLiteral("../postgres.log")),
                           QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")};
    if (::geteuid() == 0)
        command = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command;
    const QString program = ::geteuid() == 0 ? QStringLiteral("runuser") : command.takeFirst();
    for (int attempt = 0; attempt < 20; ++attempt) {
        QProcess pgCtl;
        pgCtl.start(program, command);
        if (pgCtl.waitForFinished(90000) && pgCtl.exitCode() == 0)
            return true;
        QThread::msleep(500);
    }
    return false;
}

class CrashTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qputenv("SAPOR_BACKEND_DIR", kBackendDir.toUtf8());
        ASSERT_TRUE(runBackend(QStringLiteral("reset")));
    }

    static void TearDownTestSuite() { runBackend(QStringLiteral("stop")); }

    CrashTest()
        : backendInfo(LocalBackend::fromEnvironment()),
          client(BackendSettings{QUrl(backendInfo.baseUrl), backendInfo.anonKey}, transport),
          service(BackendSettings{QUrl(backendInfo.baseUrl), backendInfo.anonKey}, serviceTransport)
    {
        service.setAccessToken(backendInfo.serviceKey);
    }

    void SetUp() override
    {
        BackendRequest request;
        request.method = "POST";
        request.path = QStringLiteral("auth/v1/token");
        request.query = {{QStringLiteral("grant_type"), QStringLiteral("password")}};
        request.json = QJsonObject{{"email", seedSetting("SAPOR_DEMO_EMAIL")}, {"password", seedSetting("SAPOR_DEMO_PASSWORD")}};
        const QJsonObject session = QCoro::waitFor(client.call(request)).toObject();
        client.setAccessToken(session["access_token"].toString());
        userId = session["user"].toObject()["id"].toString();
        ASSERT_FALSE(userId.isEmpty());
        sync = std::make_unique<SyncService>(SyncService::Dependencies{
            mirror.local, mirror.bookkeeping, client, [this] { return currentUser(); }, online, failures});
    }

    // A copy: QCoro moves from the value a coroutine returns.
    QCoro::Task<std::optional<QString>> currentUser() { co_return std::optional<QString>(userId); }

    // New plans and renamed ones, written locally and pending, as the plan store writes them.
    void editLocally(QRandomGenerator& random, int round)
    {
        for (int i = 0; i < 2; ++i) {
            const QString id = newUuid();
            const QString name = QStringLiteral("Crash plan %1.%2").arg(round).arg(i);
            mirror.insert(QStringLiteral("meal_plans"), planRow(id, userId, {{"name", name}}));
            expected[id] = name;
        }
        for (int i = 0; i < 3 && !expected.empty(); ++i) {
            auto it = std::next(expected.begin(), random.bounded(int(expected.size())));
            it->second = QStringLiteral("Renamed in round %1 (%2)").arg(round).arg(i);
            mirror.db().execute(QStringLiteral("UPDATE meal_plans SET name = ?, pending_sync = 1 WHERE id = ?"),
                                {it->second, it->first});
        }
    }

    // One sync while the postmaster dies at a random moment within its first 300 ms (or right
    // after the sync, when it was quicker).
    void syncThroughACrash(QRandomGenerator& random)
    {
        bool killed = false;
        QTimer kill;
        kill.setSingleShot(true);
        QObject::connect(&kill, &QTimer::timeout, [&] { killed = killPostmaster(); });
        kill.start(random.bounded(300));
        QCoro::waitFor(sync->syncOnce());
        if (kill.isActive()) {
            kill.stop();
            killed = killPostmaster();
        }
        ASSERT_TRUE(killed);
    }

    bool syncUntilNothingPending()
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            QCoro::waitFor(sync->syncOnce());
            const auto pending = mirror.db().queryValue(QStringLiteral("SELECT COUNT(*) FROM meal_plans WHERE pending_sync = 1"));
            if (!sync->engine().state().lastError && pending.toInt() == 0)
                return true;
        }
        return false;
    }

    // Edits missing on the server or in the mirror, described one per line.
    QStringList lostEdits()
    {
        QStringList lost;
        QMap<QString, QString> onServer;
        const QJsonArray rows = QCoro::waitFor(service.call(
            PostgrestQuery::select(QStringLiteral("meal_plans"), QStringLiteral("id,name")).eq("professional_id", userId).request())).toArray();
        for (const QJsonValue& row : rows)
            onServer.insert(row["id"].toString(), row["name"].toString());
        for (const auto& [id, name] : expected) {
            const std::optional<Row> local = mirror.row(QStringLiteral("meal_plans"), id);
            const QString localName = local ? local->value(QStringLiteral("name")).toString() : QStringLiteral("(gone)");
            const QString serverName = onServer.value(id, QStringLiteral("(gone)"));
            if (serverName != name || localName != name)
                lost.append(QStringLiteral("%1: wrote '%2', server has '%3', mirror has '%4'").arg(id, name, serverName, localName));
        }
        return lost;
    }

    LocalBackend backendInfo;
    NetworkTransport transport;
    BackendClient client;
    NetworkTransport serviceTransport;
    BackendClient service;
    Mirror mirror;
    ManualOnlineStatus online{true};
    PushFailureList failures;
    std::unique_ptr<SyncService> sync;
    QString userId;
    std::map<QString, QString> expected;  // plan id -> the name last written locally
};

TEST_F(CrashTest, NoAcknowledgedEditIsLostWhenPostgresIsKilledMidSync)
{
    ASSERT_TRUE(syncUntilNothingPending());
    QRandomGenerator random(15);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        editLocally(random, round);
        syncThroughACrash(random);
        ASSERT_TRUE(restartPostgres());
        ASSERT_TRUE(syncUntilNothingPending());
        const QStringList lost = lostEdits();
        ASSERT_TRUE(lost.isEmpty()) << lost.join('\n').toStdString();
    }
}

} // namespace
