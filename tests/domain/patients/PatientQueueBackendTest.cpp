// Patient changes made while the backend is out of reach reach it, in order and once each,
// when it is back (the local backend: Postgres + gateway).
#include "SyncTestSupport.h"

#include "backend/PostgrestQuery.h"
#include "core/Connectivity.h"
#include "domain/patients/PatientStore.h"
#include "support/LocalBackend.h"
#include "sync/PushFailures.h"
#include "sync/SyncService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace sapor {
namespace {

using namespace test;

// The real network, with an outage that can be switched on, recording every function called
// but the pull's own change reads (sync_*).
class OutageTransport final : public HttpTransport
{
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        if (down)
            throw NetworkError(QStringLiteral("connection refused"));
        const QString function = request.url.path().section(u'/', -1);
        if (request.url.path().contains(QLatin1String("/rpc/")) && !function.startsWith(QLatin1String("sync_")))
            calls.append(function);
        co_return co_await m_network.send(std::move(request));
    }

    bool down = false;
    QStringList calls;

private:
    NetworkTransport m_network;
};

class PatientQueueBackendTest : public ::testing::Test
{
protected:
    PatientQueueBackendTest()
        : backendInfo(LocalBackend::fromEnvironment())
        , client(BackendSettings{QUrl(backendInfo.baseUrl), backendInfo.anonKey}, transport)
        , service(BackendSettings{QUrl(backendInfo.baseUrl), backendInfo.anonKey}, serviceTransport)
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
            mirror.local, mirror.bookkeeping, client, [this]() -> QCoro::Task<std::optional<QString>> {
                // A copy: GCC 12 moves from a named member in co_return.
                co_return std::optional<QString>(userId);
            },
            online, failures});
    }

    void cycle()
    {
        QCoro::waitFor(sync->syncOnce());
        ASSERT_FALSE(sync->engine().state().lastError) << sync->engine().state().lastError->toStdString();
    }

    QJsonObject serverProfile(const QString& id)
    {
        return QCoro::waitFor(service.call(PostgrestQuery::select("profiles").eq("id", id).request())).toArray().first().toObject();
    }
    QJsonValue serverGoal(const QString& clientId)
    {
        return QCoro::waitFor(service.call(PostgrestQuery::select("professional_clients", "goal")
                                               .eq("client_id", clientId)
                                               .eq("professional_id", userId)
                                               .eq("service_type", "nutrition")
                                               .request()))
            .toArray()
            .first()["goal"];
    }

    LocalBackend backendInfo;
    OutageTransport transport;
    BackendClient client;
    NetworkTransport serviceTransport;
    BackendClient service;
    Mirror mirror;
    ManualOnlineStatus online{true};
    PushFailureList failures;
    std::unique_ptr<SyncService> sync;
    QString userId;
};

TEST_F(PatientQueueBackendTest, ChangesMadeOfflineShowAtOnceAndReachTheServerInOrderOnce)
{
    cycle();
    PatientStore patients(mirror.local, {});
    patients.loadPatients(userId);
    const auto active = std::find_if(patients.state().patients.begin(), patients.state().patients.end(),
                                     [](const PatientEntry& p) { return p.status == "active" && !p.gym_id && p.profile; });
    ASSERT_NE(active, patients.state().patients.end());
    const QString clientId = active->client_id;
    const QJsonObject before = serverProfile(clientId);
    const QJsonValue goalBefore = serverGoal(clientId);

    transport.down = true;
    patients.setPatientGoal(clientId, QStringLiteral("maintain"));
    patients.setPatientGoal(clientId, QStringLiteral("gain"));
    patients.setPatientDemographics(clientId, QStringLiteral("female"), QStringLiteral("1988-07-14"));
    patients.setDefaultAnthroFormula(clientId, QStringLiteral("jackson_pollock_3"));
    // On screen at once, and still there after a reload from the mirror.
    patients.loadPatients(userId);
    const auto shown = std::find_if(patients.state().patients.begin(), patients.state().patients.end(),
                                    [&](const PatientEntry& p) { return p.client_id == clientId; });
    EXPECT_EQ(shown->goal, "gain");
    EXPECT_EQ(shown->profile->sex, "female");
    EXPECT_EQ(shown->profile->default_anthro_formula, "jackson_pollock_3");
    QCoro::waitFor(sync->syncOnce());
    EXPECT_EQ(mirror.bookkeeping.getQueuedRpcs().size(), 4);

    transport.down = false;
    cycle();
    EXPECT_TRUE(mirror.bookkeeping.getQueuedRpcs().isEmpty());
    EXPECT_EQ(transport.calls, (QStringList{"set_patient_goal", "set_patient_goal", "set_patient_demographics",
                                            "set_patient_anthro_formula"}));
    EXPECT_EQ(serverGoal(clientId).toString(), "gain");
    const QJsonObject after = serverProfile(clientId);
    EXPECT_EQ(after["sex"].toString(), "female");
    EXPECT_EQ(after["birth_date"].toString(), "1988-07-14");
    EXPECT_EQ(after["default_anthro_formula"].toString(), "jackson_pollock_3");
    // The pull kept what the server now holds.
    patients.loadPatients(userId);
    EXPECT_EQ(std::find_if(patients.state().patients.begin(), patients.state().patients.end(),
                           [&](const PatientEntry& p) { return p.client_id == clientId; })->goal, "gain");

    // Put the seed back.
    QCoro::waitFor(client.rpc("set_patient_goal", {{"p_client_id", clientId}, {"p_goal", goalBefore}}));
    QCoro::waitFor(client.rpc("set_patient_demographics",
                              {{"p_client_id", clientId}, {"p_sex", before["sex"]}, {"p_birth_date", before["birth_date"]}}));
    QCoro::waitFor(client.rpc("set_patient_anthro_formula",
                              {{"p_client_id", clientId}, {"p_formula", before["default_anthro_formula"]}}));
}

} // namespace
} // namespace sapor
