// Registered patients invited by e-mail: what reaches the mirror, and what does not.
#include "Await.h"
#include "support/FakeTransport.h"
#include "store/StoreFixture.h"

#include "backend/ServerOperations.h"
#include "core/AppError.h"
#include "core/Clock.h"
#include "core/TimeColumns.h"
#include "domain/invitations/PatientInvitations.h"
#include "domain/patients/PatientStore.h"
#include "store/Database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Clock time in whole seconds. The fixture's ManualClock takes milliseconds, hence NOW_S * 1000.
// The mirrored seconds columns (invited_at, synced_at, deleted_at) are compared against NOW_S
// directly.
const qint64 NOW_S = 1'773'828'000;
const QString PRO = QStringLiteral("pro-1");
// Path of the invite RPC as FakeTransport routes it. Tests script its answers and also read back
// the request bodies sent to it.
const QString INVITE = QStringLiteral("rest/v1/rpc/invite_client");

// Members are built top to bottom, so the clock override exists before every later member, and the
// transport exists before BackendClient, ServerOperations and both stores built on it.
struct InvitationsFixture : ::testing::Test
{
    ManualClock clock{NOW_S * 1000};
    ScopedClockOverride clockOverride{clock};
    StoreFile file;
    BackendSettings settings{QUrl(QStringLiteral("http://127.0.0.1:54321")), QStringLiteral("anon-key")};
    FakeTransport transport;
    BackendClient http{settings, transport};
    ServerOperations operations{http};
    PatientStore patients{file.local};
    PatientInvitations invitations{operations, file.local, patients};

    // Scripts a successful invite: every POST to the RPC answers with one row holding the relation
    // id, the client id and the e-mail the mirror should keep.
    void serverCreates(const QString& relationId, const QString& clientId, const QString& email)
    {
        const QJsonArray rows{QJsonObject{{"relation_id", relationId}, {"client_id", clientId}, {"client_email", email}}};
        transport.on("POST", INVITE, [rows](const HttpRequest&) { return jsonResponse(200, rows); });
    }
    // Scripts a refusal: a 400 whose message starts with the prefix that invitationFailure is
    // expected to classify.
    void serverRefuses(const QString& message)
    {
        transport.on("POST", INVITE, [message](const HttpRequest&) {
            return jsonResponse(400, QJsonObject{{"code", "P0002"}, {"message", message}});
        });
    }
    // All mirrored relation rows, tombstoned ones included since nothing filters deleted_at,
    // ordered by id so that rows[0] and rows[1] are stable.
    QList<Row> relations() { return file.db().query(QStringLiteral("SELECT * FROM professional_clients ORDER BY id")); }
};

} // namespace

TEST_F(InvitationsFixture, AnInvitedPatientIsMirroredCleanAndListedAsPending)
{
    serverCreates("rel-1", "client-1", "ana@example.com");
    // The typed address has spaces and capitals; the request must carry it trimmed and
    // lower-cased, and the mirror is filled from the server's answer.
    await(invitations.invitePatient(PRO, QStringLiteral("  Ana@Example.com ")));
    EXPECT_EQ(QJsonDocument::fromJson(transport.requestsTo(INVITE).first().body).object().value("p_client_email"),
              "ana@example.com");

    // The row arrives already synced: pending_sync 0 and synced_at equal to now, so the push has
    // nothing to send for it.
    const QList<Row> rows = relations();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["id"], "rel-1");
    EXPECT_EQ(rows[0]["status"], "pending");
    EXPECT_EQ(rows[0]["invited_at"].toLongLong(), NOW_S);
    EXPECT_EQ(rows[0]["pending_sync"].toLongLong(), 0);
    EXPECT_EQ(rows[0]["synced_at"].toLongLong(), NOW_S);
    // A placeholder profile is created for the client with role client, no full name, and not
    // pending sync.
    const auto profile = file.db().queryFirst(QStringLiteral("SELECT * FROM profiles WHERE id = 'client-1'"));
    ASSERT_TRUE(profile);
    EXPECT_EQ((*profile)["role"], "client");
    EXPECT_FALSE((*profile)["full_name"].isValid());
    EXPECT_EQ((*profile)["pending_sync"].toLongLong(), 0);

    // The patient list is refreshed by the invite itself, with no loadPatients call in this test.
    ASSERT_EQ(patients.state().patients.size(), 1);
    EXPECT_EQ(patients.state().patients[0].status, "pending");
}

TEST_F(InvitationsFixture, InvitingAgainRevivesTheCancelledRowAndKeepsTheKnownProfile)
{
    // Prior state: a named profile, a cancelled and unsent relation to the same client under an
    // old id, and a dead letter for that old row.
    file.build().profile({{"id", "client-1"}, {"email", "ana@example.com"}, {"full_name", "Ana Ruiz"}, {"role", "client"}});
    file.build().relation({{"id", "rel-old"}, {"professional_id", PRO}, {"client_id", "client-1"}, {"status", "pending"},
                           {"service_type", "nutrition"}, {"deleted_at", NOW_S - 60}, {"pending_sync", 1}});
    file.db().execute(QStringLiteral("INSERT INTO sync_dead_letters (table_name, row_id, attempts, dead_at) "
                                     "VALUES ('professional_clients', 'rel-old', 10, 1)"));

    // The server gives the same pair a new relation id; the mirror must end with one row under
    // that id, not two.
    serverCreates("rel-new", "client-1", "ana@example.com");
    await(invitations.invitePatient(PRO, QStringLiteral("ana@example.com")));

    const QList<Row> rows = relations();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["id"], "rel-new");
    // Reviving clears the tombstone and the unsent flag, and the dead letter of the old row is
    // removed.
    EXPECT_FALSE(rows[0]["deleted_at"].isValid());
    EXPECT_EQ(rows[0]["status"], "pending");
    EXPECT_EQ(rows[0]["pending_sync"].toLongLong(), 0);
    EXPECT_EQ(file.db().queryValue(QStringLiteral("SELECT count(*) FROM sync_dead_letters")).toLongLong(), 0);
    // The invite answer carries no name, yet the known full name is kept rather than overwritten.
    EXPECT_EQ(file.db().queryValue(QStringLiteral("SELECT full_name FROM profiles WHERE id = 'client-1'")), "Ana Ruiz");
    ASSERT_EQ(patients.state().patients.size(), 1);
    EXPECT_EQ(patients.state().patients[0].profile->full_name, "Ana Ruiz");
}

TEST_F(InvitationsFixture, ARefusedInvitationLeavesTheMirrorAlone)
{
    struct Case
    {
        const char* message;
        InvitationFailure expected;
    };
    // The first two message prefixes map to their own failures; any other prefix falls to Other.
    const Case cases[] = {{"CLIENT_NOT_FOUND: no account has this address", InvitationFailure::NoAccount},
                          {"CLIENT_ALREADY_INVITED: this patient is already invited or active", InvitationFailure::AlreadyInvited},
                          {"RATE_LIMITED: too many invitations in the last hour", InvitationFailure::Other}};
    // Each case replaces the scripted answer. Reaching ADD_FAILURE means the refusal did not
    // throw.
    for (const Case& c : cases) {
        serverRefuses(QString::fromLatin1(c.message));
        try {
            await(invitations.invitePatient(PRO, QStringLiteral("nobody@example.com")));
            ADD_FAILURE() << c.message;
        } catch (const std::exception& error) {
            EXPECT_EQ(invitationFailure(error), c.expected) << c.message;
        }
    }
    // Offline, the call throws NetworkError. Together with the refusals above, nothing reached the
    // mirror: no relation and no profile.
    transport.setOffline(true);
    EXPECT_THROW(await(invitations.invitePatient(PRO, QStringLiteral("ana@example.com"))), NetworkError);
    EXPECT_TRUE(relations().isEmpty());
    EXPECT_EQ(file.db().queryValue(QStringLiteral("SELECT count(*) FROM profiles")).toLongLong(), 0);
}

TEST_F(InvitationsFixture, CancellingOfflineTombstonesTheRelationAndHidesItAtOnce)
{
    // The relation is seeded and loaded while online. Going offline afterwards shows that
    // cancelling needs no server.
    file.build().relation({{"id", "rel-1"}, {"professional_id", PRO}, {"client_id", "client-1"}, {"status", "pending"}});
    patients.loadPatients(PRO);
    ASSERT_EQ(patients.state().patients.size(), 1);
    transport.setOffline(true);

    // Cancelling sets deleted_at to now and pending_sync to 1, leaving the push to tell the server
    // later. The patient list drops the relation at once and no request is made.
    invitations.cancelInvitation(QStringLiteral("rel-1"));
    EXPECT_TRUE(patients.state().patients.isEmpty());
    const QList<Row> rows = relations();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["deleted_at"].toLongLong(), NOW_S);
    EXPECT_EQ(rows[0]["pending_sync"].toLongLong(), 1);
    EXPECT_TRUE(transport.requests.isEmpty());
}

TEST_F(InvitationsFixture, AReminderInstantReachesOnlyARelationWithoutUnsentWork)
{
    // "clean" has nothing unsent; "edited" has pending_sync 1 and must keep its local values.
    file.build().relation({{"id", "clean"}, {"professional_id", PRO}, {"client_id", "c1"}, {"invited_at", 1000}, {"synced_at", 1000}});
    file.build().relation({{"id", "edited"}, {"professional_id", PRO}, {"client_id", "c2"}, {"invited_at", 1000}, {"pending_sync", 1}});
    // Both get the same server instant, five seconds before now.
    invitations.mirrorResentInvitation(QStringLiteral("clean"), isoFromSeconds(NOW_S - 5));
    invitations.mirrorResentInvitation(QStringLiteral("edited"), isoFromSeconds(NOW_S - 5));
    // An instant that is not ISO text throws AppError.
    EXPECT_THROW(invitations.mirrorResentInvitation(QStringLiteral("clean"), QStringLiteral("soon")), AppError);

    const QList<Row> rows = relations();
    EXPECT_EQ(rows[0]["id"], "clean");
    EXPECT_EQ(rows[0]["invited_at"].toLongLong(), NOW_S - 5);
    // Taking the server's instant does not mark the row for push, and other columns such as
    // professional_id are left alone.
    EXPECT_EQ(rows[0]["pending_sync"].toLongLong(), 0);
    EXPECT_EQ(rows[0]["professional_id"], PRO);
    // "edited" keeps invited_at 1000 and its pending flag, so unsent local work is not overwritten
    // by the server's value.
    EXPECT_EQ(rows[1]["invited_at"].toLongLong(), 1000);
    EXPECT_EQ(rows[1]["pending_sync"].toLongLong(), 1);
}
