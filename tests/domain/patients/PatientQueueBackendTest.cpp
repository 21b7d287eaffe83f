// Patient changes made while the backend is out of reach reach it, in order and once each,
// when it is back (the local backend: Postgres + gateway).
#include "SyncTestSupport.h"

#include "backend/PostgrestQuery.h"
#include "core/Connectivity.h"
#include "backend/ServerOperations.h"
#include "domain/invitations/PatientInvitations.h"
#include "domain/patients/PatientStore.h"
#include "support/LocalBackend.h"
#include "sync/PushFailures.h"
#include "sync/SyncService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <gtest/gtest.h>

namespace sapor {
namespace {

using namespace test;

// The real network, with an outage that can be switched on, recording every function called
// but the pull's own change reads (sync_*), and every row deleted ("DELETE professional_clients").
class OutageTransport final : public HttpTransport
{
public:
    // The outage flag is checked first, so while down nothing is recorded or sent and every
    // request fails as a network error.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        if (down)
            throw NetworkError(QStringLiteral("connection refused"));
        // The last path segment names the function or table. An rpc path records it unless it
        // starts with sync_, and a non-rpc DELETE records "DELETE " plus the table.
        const QString path = request.url.path();
        const QString last = path.section(u'/', -1);
        if (path.contains(QLatin1String("/rpc/"))) {
            if (!last.startsWith(QLatin1String("sync_")))
                calls.append(last);
        } else if (request.method == "DELETE") {
            calls.append(QStringLiteral("DELETE ") + last);
        }
        // The request is moved into the real transport only after its path and method have been
        // read.
        co_return co_await m_network.send(std::move(request));
    }

    // Read on each request, so a test can flip it between sync cycles.
    bool down = false;
    QStringList calls;

private:
    NetworkTransport m_network;
};

class PatientQueueBackendTest : public ::testing::Test
{
protected:
    // The client under test goes through the outage transport with the anon key. The service
    // client uses a plain transport and the service key, so server reads and seeding go around the
    // outage.
    PatientQueueBackendTest()
        : backendInfo(LocalBackend::fromEnvironment())
        , client(BackendSettings{QUrl(backendInfo.baseUrl), backendInfo.anonKey}, transport)
        , service(BackendSettings{QUrl(backendInfo.baseUrl), backendInfo.anonKey}, serviceTransport)
    {
        service.setAccessToken(backendInfo.serviceKey);
    }

    void SetUp() override
    {
        // Built in SetUp, once the members it references exist. The user id provider returns
        // userId when called, so a later sign-in changes whose data is synced.
        sync = std::make_unique<SyncService>(SyncService::Dependencies{
            mirror.local, mirror.bookkeeping, client, [this]() -> QCoro::Task<std::optional<QString>> {
                // A copy: GCC 12 moves from a named member in co_return.
                co_return std::optional<QString>(userId);
            },
            online, failures});
    }

    // Signs the client in (auth/v1/token) or up (auth/v1/signup); the client keeps the session.
    QString startSession(const QString& path, const QList<std::pair<QString, QString>>& query, const QJsonObject& body)
    {
        // Posts the request, then gives the session's access token to the client so that every
        // later call acts as this user. It returns the user id from the session.
        BackendRequest request;
        request.method = "POST";
        request.path = path;
        request.query = query;
        request.json = body;
        const QJsonObject session = QCoro::waitFor(client.call(request)).toObject();
        client.setAccessToken(session["access_token"].toString());
        return session["user"].toObject()["id"].toString();
    }

    void signInAsDemo()
    {
        userId = startSession(QStringLiteral("auth/v1/token"), {{QStringLiteral("grant_type"), QStringLiteral("password")}},
                              {{"email", seedSetting("SAPOR_DEMO_EMAIL")}, {"password", seedSetting("SAPOR_DEMO_PASSWORD")}});
        ASSERT_FALSE(userId.isEmpty());
    }

    // A new confirmed account of its own, so a test may remove what it made.
    QString signUp(const QString& who, const QString& role)
    {
        // A random 12-character suffix keeps each run's email unused, so sign-up does not collide
        // with accounts from earlier runs.
        const QString email = QStringLiteral("%1-%2@patient-queue.test").arg(who, QUuid::createUuid().toString(QUuid::Id128).left(12));
        const QString id = startSession(QStringLiteral("auth/v1/signup"), {},
                                        {{"email", email},
                                         {"password", "patient-queue-test-password"},
                                         {"data", QJsonObject{{"full_name", "Queue " + who}, {"role", role}}}});
        // lastEmail carries the address out, since the helper returns the id, letting a test
        // invite the account it just made.
        EXPECT_FALSE(id.isEmpty());
        lastEmail = email;
        return id;
    }

    // One sync round, asserting that it ended without error; the message is printed only when the
    // assertion fails.
    void cycle()
    {
        QCoro::waitFor(sync->syncOnce());
        ASSERT_FALSE(sync->engine().state().lastError) << sync->engine().state().lastError->toStdString();
    }

    // Reads through the service client, so it sees the server row even during the outage. The row
    // must exist, as first() is taken on the result.
    QJsonObject serverProfile(const QString& id)
    {
        return QCoro::waitFor(service.call(PostgrestQuery::select("profiles").eq("id", id).request())).toArray().first().toObject();
    }
    // Reads the goal of the nutrition relation between the signed-in user and this client.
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

    // Declared before both clients, so the URL and keys exist when the initializer list builds
    // them.
    LocalBackend backendInfo;
    OutageTransport transport;
    BackendClient client;
    NetworkTransport serviceTransport;
    BackendClient service;
    ServerOperations operations{client};
    Mirror mirror;
    ManualOnlineStatus online{true};
    PushFailureList failures;
    // Held by pointer so construction waits until SetUp.
    std::unique_ptr<SyncService> sync;
    QString userId;
    QString lastEmail;
};

// Returns a pointer into the store's list, or null when absent. It is only valid until the list is
// next replaced.
const PatientEntry* listed(const PatientStore& patients, const QString& clientId)
{
    for (const PatientEntry& patient : patients.state().patients)
        if (patient.client_id == clientId)
            return &patient;
    return nullptr;
}

// Four changes made during an outage show at once and survive a reload. They stay queued through a
// failed sync, then reach the server in queue order exactly once. The test then restores the seed
// values.
TEST_F(PatientQueueBackendTest, ChangesMadeOfflineShowAtOnceAndReachTheServerInOrderOnce)
{
    signInAsDemo();
    // The first cycle pulls the demo practice into the mirror, so loadPatients has entries.
    cycle();
    PatientStore patients(mirror.local, {});
    patients.loadPatients(userId);
    // The test needs an active, non-gym patient with a profile, since profile fields are checked
    // on it afterwards.
    const auto active = std::find_if(patients.state().patients.begin(), patients.state().patients.end(),
                                     [](const PatientEntry& p) { return p.status == "active" && !p.gym_id && p.profile; });
    ASSERT_NE(active, patients.state().patients.end());
    const QString clientId = active->client_id;
    // Server values are saved before the changes so they can be put back at the end.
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
    // This sync runs during the outage, so it cannot succeed. Only the four queued calls are
    // checked, not its error.
    QCoro::waitFor(sync->syncOnce());
    EXPECT_EQ(mirror.bookkeeping.getQueuedRpcs().size(), 4);

    transport.down = false;
    cycle();
    EXPECT_TRUE(mirror.bookkeeping.getQueuedRpcs().isEmpty());
    // Both goal calls are sent, so repeated calls to one function are not merged.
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
    // The restore calls go straight through the signed-in client, not through the queue.
    QCoro::waitFor(client.rpc("set_patient_demographics",
                              {{"p_client_id", clientId}, {"p_sex", before["sex"]}, {"p_birth_date", before["birth_date"]}}));
    QCoro::waitFor(client.rpc("set_patient_anthro_formula",
                              {{"p_client_id", clientId}, {"p_formula", before["default_anthro_formula"]}}));
}

// A fresh practice: during an outage, a patient is deleted and an invitation is cancelled. The
// deletion waits in the rpc queue, and the cancellation reaches the server as a DELETE on
// professional_clients, each sent once.
TEST_F(PatientQueueBackendTest, DeletionAndCancelledInvitationMadeOfflineReachTheServerOnce)
{
    // A practice of its own: one active patient to delete, one pending invitation to cancel.
    signUp(QStringLiteral("leaving"), QStringLiteral("client"));
    // Each signUp overwrites lastEmail, so it is copied at once. The last sign-up leaves the
    // nutritionist's session on the client.
    const QString leavingEmail = lastEmail;
    signUp(QStringLiteral("invited"), QStringLiteral("client"));
    const QString invitedEmail = lastEmail;
    userId = signUp(QStringLiteral("nutritionist"), QStringLiteral("nutritionist"));
    // Both invitations are made as the nutritionist. The leaving patient's relation is then set
    // active through the service client.
    const QString leavingId =
        QCoro::waitFor(client.rpc("invite_client", {{"p_client_email", leavingEmail}})).toArray().first()["client_id"].toString();
    const QJsonObject invited = QCoro::waitFor(client.rpc("invite_client", {{"p_client_email", invitedEmail}})).toArray().first().toObject();
    QCoro::waitFor(service.call(PostgrestQuery::update("professional_clients", {{"status", "active"}})
                                    .eq("professional_id", userId)
                                    .eq("client_id", leavingId)
                                    .request()));
    // Pulls both relations into the mirror before the outage.
    cycle();
    PatientStore patients(mirror.local, {});
    patients.loadPatients(userId);
    ASSERT_EQ(patients.state().patients.size(), 2);
    ASSERT_EQ(listed(patients, leavingId)->status, "active");
    // Drops the calls recorded during setup, so only the replayed changes are compared.
    transport.calls.clear();

    transport.down = true;
    patients.deletePatient(leavingId);
    // Cancelling through PatientInvitations with this store also drops the invitation from the
    // list.
    PatientInvitations(operations, mirror.local, patients).cancelInvitation(invited["relation_id"].toString());
    EXPECT_TRUE(patients.state().patients.isEmpty());
    QCoro::waitFor(sync->syncOnce());
    patients.loadPatients(userId);
    EXPECT_TRUE(patients.state().patients.isEmpty());
    // Only the deletion sits in the rpc queue; the cancellation is not there.
    EXPECT_EQ(mirror.bookkeeping.getQueuedRpcs().size(), 1);

    transport.down = false;
    // Two rounds run, and the recorded calls still show each change sent once.
    cycle();
    cycle();
    EXPECT_EQ(transport.calls, (QStringList{"delete_nutrition_patient", "DELETE professional_clients"}));
    EXPECT_TRUE(mirror.bookkeeping.getQueuedRpcs().isEmpty());
    // The pull leaves no relation in the mirror.
    EXPECT_EQ(mirror.count("professional_clients"), 0);
    const QJsonArray serverRelations =
        QCoro::waitFor(service.call(PostgrestQuery::select("professional_clients").eq("professional_id", userId).request())).toArray();
    EXPECT_TRUE(serverRelations.isEmpty()) << QJsonDocument(serverRelations).toJson().toStdString();
    patients.loadPatients(userId);
    EXPECT_TRUE(patients.state().patients.isEmpty());
}

} // namespace
} // namespace sapor
