// Every invitation message from the local backend's real answers: a fresh nutritionist invites
// a fresh patient, reminds them, and makes, e-mails, corrects and deletes invites by link.
#include "Await.h"
#include "store/StoreFixture.h"

#include "backend/HttpTransport.h"
#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/TimeColumns.h"
#include "domain/invitations/PatientInvitations.h"
#include "domain/invitations/PatientInviteStore.h"
#include "domain/patients/PatientStore.h"
#include "store/SyncBookkeeping.h"
#include "support/LocalBackend.h"
#include "sync/PushTables.h"
#include "sync/RowPush.h"
#include "sync/SyncService.h"

#include <QJsonArray>
#include <QUuid>
#include <gtest/gtest.h>
#include <libpq-fe.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Twelve characters of a random UUID keep every run's accounts apart from those of earlier runs.
QString uniqueAddress(const char* who)
{
    return QStringLiteral("%1-%2@invitations.test").arg(QLatin1String(who), QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// Changes committed data as the database owner, to move server-side instants into the past.
void superuserExec(const QString& sql, const QString& id)
{
    // Connects to Postgres directly with libpq and runs one statement, passing the id as its only
    // text parameter `$1`.
    PGconn* connection = PQconnectdb(LocalBackend::fromEnvironment().postgresUrl.toUtf8().constData());
    // The function returns void so that ASSERT_EQ can stop it when the connection fails.
    ASSERT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
    const QByteArray idText = id.toUtf8();
    const char* params[] = {idText.constData()};
    PGresult* result = PQexecParams(connection, sql.toUtf8().constData(), 1, nullptr, params, nullptr, nullptr, 0);
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(connection);
}

// Fixture with two fresh accounts per test. PatientInvitations writes the local patient mirror
// through the shared store file, while PatientInviteStore talks to the server through the same
// operations and the manual online status. `online` starts true and some tests switch it off.
struct InvitationsBackendFixture : ::testing::Test
{
    LocalBackend backend = LocalBackend::fromEnvironment();
    BackendSettings settings{QUrl(backend.baseUrl), backend.anonKey};
    NetworkTransport transport;
    BackendClient http{settings, transport};
    ServerOperations operations{http};
    ManualOnlineStatus online{true};
    StoreFile file;
    PatientStore patients{file.local};
    PatientInvitations invitations{operations, file.local, patients};
    PatientInviteStore invites{{operations, online, [] { return QStringLiteral("it"); }}};
    QString nutritionistId;
    QString patientEmail = uniqueAddress("patient");

    void SetUp() override
    {
        // The patient signs up first. The client keeps only the last session, which is the
        // nutritionist's, and every later call runs as that nutritionist.
        signUp(patientEmail, QStringLiteral("client"));
        nutritionistId = signUp(uniqueAddress("nutritionist"), QStringLiteral("nutritionist"));
        ASSERT_FALSE(nutritionistId.isEmpty());
    }

    // A new confirmed account; the client keeps the last one's session.
    QString signUp(const QString& email, const QString& role)
    {
        // Signs up through the auth endpoint directly and stores the returned access token. The
        // role in the metadata decides whether the account is a client or a nutritionist.
        BackendRequest request;
        request.method = "POST";
        request.path = QStringLiteral("auth/v1/signup");
        request.json = QJsonObject{{"email", email},
                                   {"password", "invitations-test-password"},
                                   {"data", QJsonObject{{"full_name", "Test " + role}, {"role", role}}}};
        const QJsonObject session = await(http.call(request)).toObject();
        http.setAccessToken(session["access_token"].toString());
        return session["user"].toObject()["id"].toString();
    }

    // The local relation row of the nutritionist; the tests read an empty id as no row.
    QString pendingRelationId()
    {
        return file.db().queryValue(QStringLiteral("SELECT id FROM professional_clients WHERE professional_id = ?"), {nutritionistId}).toString();
    }

    // Expects the invitation to throw and maps the error to its failure kind. If the call
    // succeeds, the test is marked failed and Other is returned.
    InvitationFailure inviteFailure(const QString& email)
    {
        try {
            await(invitations.invitePatient(nutritionistId, email));
        } catch (const std::exception& error) {
            return invitationFailure(error);
        }
        ADD_FAILURE() << "the invitation of " << email.toStdString() << " went through";
        return InvitationFailure::Other;
    }

    // Looks up an invite in the current state by id; the tests use the null result as "not
    // listed".
    const OpenInvite* listed(const QString& id) const
    {
        for (const OpenInvite& invite : invites.state().openInvites)
            if (invite.id == id)
                return &invite;
        return nullptr;
    }
};

// Takes any outcome type that offers ok(), code and message, so one helper serves every invite
// call.
void expectFailure(const auto& outcome, const QString& code, const CatalogueText& message)
{
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.code, code);
    EXPECT_EQ(outcome.message, message);
}

} // namespace

TEST_F(InvitationsBackendFixture, RegisteredPatientInvitationAndItsReminder)
{
    // An address with no account is refused, and no local relation is written.
    EXPECT_EQ(inviteFailure(uniqueAddress("nobody")), InvitationFailure::NoAccount);
    EXPECT_TRUE(pendingRelationId().isEmpty());

    // The upper-cased address still finds the patient, and the profile keeps the stored lower-case
    // address.
    await(invitations.invitePatient(nutritionistId, patientEmail.toUpper()));
    const QString relationId = pendingRelationId();
    ASSERT_FALSE(relationId.isEmpty());
    ASSERT_EQ(patients.state().patients.size(), 1);
    EXPECT_EQ(patients.state().patients[0].status, "pending");
    EXPECT_EQ(patients.state().patients[0].profile->email, patientEmail);
    // A second invitation of the same patient is refused.
    EXPECT_EQ(inviteFailure(patientEmail), InvitationFailure::AlreadyInvited);

    // Just invited: the reminder waits a day, and says how long.
    const auto tooSoon = await(invites.resendRelation(relationId));
    // Right after the invitation the reminder waits 24 h, 86,400,000 ms. The tolerance of 120,000
    // ms allows for clock drift and test time, and the end is also stored in the state by relation
    // id.
    expectFailure(tooSoon, "RESEND_TOO_SOON", {"invites.errors.resendTooSoonIn", {{"time", "24 h"}}});
    ASSERT_TRUE(tooSoon.cooldownUntil);
    EXPECT_NEAR(double(*tooSoon.cooldownUntil - appClock().nowMs()), 86'400'000.0, 120'000.0);
    EXPECT_EQ(invites.state().cooldownUntil.value(relationId), *tooSoon.cooldownUntil);

    // Moves invited_at 25 hours back on the server, past the one-day wait.
    superuserExec(QStringLiteral("update public.professional_clients set invited_at = now() - interval '25 hours' where id = $1::uuid"),
                  relationId);
    const auto resent = await(invites.resendRelation(relationId));
    ASSERT_TRUE(resent.ok()) << resent.code.toStdString();
    EXPECT_EQ(resent.message.key, "invites.resent");
    // The next cooldown ends one day after the server's new invitedAt.
    EXPECT_EQ(resent.cooldownUntil, msFromIso(resent.data->invitedAt).value() + 86'400'000);
    // The local column keeps whole seconds, so the server instant is converted from ms to seconds
    // before it is compared.
    invitations.mirrorResentInvitation(relationId, resent.data->invitedAt);
    EXPECT_EQ(file.db().queryValue(QStringLiteral("SELECT invited_at FROM professional_clients WHERE id = ?"), {relationId}).toLongLong(),
              secondsFromMs(msFromIso(resent.data->invitedAt).value()));
    // An immediate second reminder falls inside the new wait.
    EXPECT_EQ(await(invites.resendRelation(relationId)).code, "RESEND_TOO_SOON");

    expectFailure(await(invites.resendRelation(QUuid::createUuid().toString(QUuid::WithoutBraces))), "INVITATION_NOT_FOUND",
                  {"invites.errors.invitationNotFound", {}});

    // Cancelling the relation removes the pending patient from the local list.
    invitations.cancelInvitation(relationId);
    EXPECT_TRUE(patients.state().patients.isEmpty());
}

TEST_F(InvitationsBackendFixture, InviteByLinkFromCreationToDeletion)
{
    // An address that already has an account cannot get an invite link, and a malformed address is
    // refused.
    expectFailure(await(invites.createInvite(patientEmail)), "ACCOUNT_EXISTS", {"invites.errors.accountExists", {}});
    expectFailure(await(invites.createInvite(QStringLiteral("not-an-address"))), "INVALID_EMAIL", {"invites.errors.invalidEmail", {}});

    const QString address = uniqueAddress("newcomer");
    const auto created = await(invites.createInvite(address));
    ASSERT_TRUE(created.ok()) << created.code.toStdString();
    const QString id = created.data->inviteId;
    // The link ends with the invite token and is cached in the state under the invite id.
    EXPECT_TRUE(created.data->url.endsWith(created.data->token));
    EXPECT_EQ(invites.state().links.value(id), created.data->url);
    // Asking again for the same address gives the open invite, not a second one.
    EXPECT_EQ(await(invites.getLink(id, address)).data->inviteId, id);

    await(invites.loadOpenInvites());
    ASSERT_TRUE(listed(id));
    EXPECT_EQ(invites.state().openInvites.size(), 1);
    EXPECT_EQ(listed(id)->email, address);
    // A new invite has not been e-mailed yet.
    EXPECT_EQ(listed(id)->sendCount, 0);

    // This backend does not send e-mail: a dry run, then the server's five-minute wait.
    const auto sent = await(invites.sendEmail(id));
    // The local backend only simulates sending. A successful send sets no client cooldown, while a
    // second send right away is throttled for five minutes, 300,000 ms within 5,000.
    ASSERT_TRUE(sent.ok()) << sent.code.toStdString();
    EXPECT_EQ(sent.data->delivery, "dry-run");
    EXPECT_EQ(sent.message.key, "invites.sentDryRun");
    EXPECT_EQ(sent.cooldownUntil, std::nullopt);
    const auto throttled = await(invites.sendEmail(id));
    expectFailure(throttled, "SEND_THROTTLED", {"invites.errors.sendCooldownIn", {{"time", "5 min"}}});
    EXPECT_NEAR(double(*throttled.cooldownUntil - appClock().nowMs()), 300'000.0, 5'000.0);

    // Five sends with the last one an hour ago: the five-minute wait is over, so only the send
    // limit can refuse.
    superuserExec(QStringLiteral("update public.professional_invites set send_count = 5, sent_at = now() - interval '1 hour' "
                                 "where id = $1::uuid"),
                  id);
    expectFailure(await(invites.sendEmail(id)), "INVITE_SEND_LIMIT", {"invites.errors.sendLimit", {}});

    expectFailure(await(invites.updateInviteEmail(id, QStringLiteral("bad address"))), "INVALID_EMAIL",
                  {"invites.errors.invalidEmail", {}});
    const QString corrected = uniqueAddress("corrected");
    // Changing the address issues a new link, updates the listed entry in place and clears that
    // invite's cooldown.
    const auto updated = await(invites.updateInviteEmail(id, corrected));
    ASSERT_TRUE(updated.ok()) << updated.code.toStdString();
    EXPECT_NE(updated.data->url, created.data->url);
    EXPECT_EQ(listed(id)->email, corrected);
    EXPECT_FALSE(invites.state().cooldownUntil.contains(id));
    await(invites.loadOpenInvites());
    // After a reload the send count is back to 0 for the new address.
    EXPECT_EQ(listed(id)->sendCount, 0);

    // Sets the expiry one minute in the past; sending and changing the address are then refused as
    // expired.
    superuserExec(QStringLiteral("update public.professional_invites set expires_at = now() - interval '1 minute' where id = $1::uuid"), id);
    expectFailure(await(invites.sendEmail(id)), "INVITE_EXPIRED", {"invites.errors.expired", {}});
    expectFailure(await(invites.updateInviteEmail(id, uniqueAddress("late"))), "INVITE_EXPIRED", {"invites.errors.expired", {}});
    // Asking for the link of an expired invite renews it, with a new expiry more than 13 days
    // ahead.
    const auto renewed = await(invites.getLink(id, corrected));
    ASSERT_TRUE(renewed.ok());
    EXPECT_GT(msFromIso(renewed.data->expiresAt).value(), appClock().nowMs() + 13 * 86'400'000LL);

    ASSERT_TRUE(await(invites.deleteInvite(id)).ok());
    EXPECT_FALSE(listed(id));
    // A second delete of the same invite reports it as not found.
    expectFailure(await(invites.deleteInvite(id)), "INVITE_NOT_FOUND", {"invites.errors.inviteNotFound", {}});
    await(invites.loadOpenInvites());
    EXPECT_TRUE(invites.state().openInvites.isEmpty());
}

TEST_F(InvitationsBackendFixture, ACancellationMadeOfflineReachesTheServerWithThePush)
{
    await(invitations.invitePatient(nutritionistId, patientEmail));
    const QString relationId = pendingRelationId();
    ASSERT_FALSE(relationId.isEmpty());

    // Offline, the cancellation happens only locally, and the reminder call fails with NETWORK
    // without reaching the server.
    online.setOnline(false);
    invitations.cancelInvitation(relationId);
    EXPECT_TRUE(patients.state().patients.isEmpty());
    EXPECT_EQ(await(invites.resendRelation(relationId)).code, "NETWORK");

    online.setOnline(true);
    SyncBookkeeping bookkeeping(file.local);
    // The push uses the same label as the sync service; it carries the offline cancellation to the
    // server.
    RowPush push(bookkeeping, http, pushTables(), {}, SyncService::LABEL);
    await(push.pushPendingRows());
    // The local relation row is gone after the push, and the server no longer knows the relation.
    EXPECT_TRUE(pendingRelationId().isEmpty());
    EXPECT_EQ(await(invites.resendRelation(relationId)).code, "INVITATION_NOT_FOUND");

    // Gone on both sides, the patient can be invited afresh.
    await(invitations.invitePatient(nutritionistId, patientEmail));
    EXPECT_FALSE(pendingRelationId().isEmpty());
    // A new invitation creates a relation with a new id.
    EXPECT_NE(pendingRelationId(), relationId);
}
