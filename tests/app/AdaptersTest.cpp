/*
 * Tests the application's adapters against the in-memory Mirror database and fakes, and each test
 * builds its own. LocalProfileRow reads a profile row as a JSON record and writes only some
 * columns, which marks the row pending for push. LanguageProfileLink joins the auth client, server
 * operations, that row and the push failure list. LocalStateResetter removes plan drafts and runs
 * the store resets registered with it, and HostMessageDialog turns a host answer into true or
 * false. The translator is shared by all tests, so the dialog test switches it to Spanish and a
 * scope guard puts English back.
 */
#include "app/HostMessageDialog.h"
#include "app/LanguageProfileLink.h"
#include "app/LocalProfileRow.h"
#include "app/LocalStateResetter.h"
#include "domain/mealplans/MealPlanStore.h"
#include "backend/AuthClient.h"
#include "backend/ServerOperations.h"
#include "backend/notifications/NotificationInboxStore.h"
#include "core/AppError.h"
#include "core/KeyValueStore.h"
#include "core/SecretStore.h"
#include "i18n/Translator.h"
#include "host/fakes/FakeHostServices.h"
#include "sync/PushFailures.h"

#include "sync/SyncTestSupport.h"

#include <QCoroTask>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace sapor;
using sapor::test::Mirror;

namespace {

// The single user id, used as owner of the profile row, the inbox and the plan in every test.
const QString USER = QStringLiteral("u-1");

// Inserts a full profile row. Keys in extra replace the defaults of the same name, because
// QVariantMap::insert of a map overwrites. created_at is stored as epoch seconds and updated_at as
// ISO text, so the read test covers both forms.
void insertProfile(Mirror& mirror, QVariantMap extra = {})
{
    QVariantMap row{{"id", USER}, {"email", "ana@example.test"}, {"full_name", "Ana Ruiz"}, {"role", "nutritionist"},
                    {"language", "en"}, {"created_at", 1700000000}, {"updated_at", "2023-11-14T22:13:20Z"}};
    row.insert(extra);
    mirror.insert(QStringLiteral("profiles"), row);
}

} // namespace

TEST(LocalProfileRowTest, ReadsTheRowAsARecordWithIsoTimes)
{
    Mirror mirror;
    LocalProfileRow profile(mirror.local, mirror.bookkeeping);
    // With no row yet, read gives an empty optional instead of throwing.
    EXPECT_FALSE(profile.read(USER).has_value());

    insertProfile(mirror);
    const std::optional<QJsonObject> record = profile.read(USER);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->value("full_name").toString(), "Ana Ruiz");
    // 1700000000 seconds comes back as 2023-11-14T22:13:20.000Z with milliseconds added, while the
    // stored ISO text of updated_at comes back as it was.
    EXPECT_EQ(record->value("created_at").toString(), "2023-11-14T22:13:20.000Z");
    EXPECT_EQ(record->value("updated_at").toString(), "2023-11-14T22:13:20Z");
    // A column the row never set reads as JSON null. A key missing from the object would read as
    // undefined, which isNull rejects.
    EXPECT_TRUE(record->value("avatar_url").isNull());
}

TEST(LocalProfileRowTest, WritesMarkPendingAndClearTheRowsFailureRecord)
{
    Mirror mirror;
    insertProfile(mirror);
    LocalProfileRow profile(mirror.local, mirror.bookkeeping);
    // An attempt is recorded first so the write can be seen resetting the count to 0.
    mirror.bookkeeping.markRowAttempt(QStringLiteral("profiles"), USER);
    ASSERT_GT(mirror.attempts("profiles", USER), 0);
    // Recorded attempts alone do not make the row pending.
    EXPECT_FALSE(profile.isPending(USER));

    profile.write(USER, {{"language", "it"}, {"full_name", "Ana R."}});

    const auto row = mirror.row("profiles", USER);
    EXPECT_EQ(row->value("language").toString(), "it");
    EXPECT_EQ(row->value("full_name").toString(), "Ana R.");
    EXPECT_TRUE(profile.isPending(USER));
    EXPECT_EQ(mirror.attempts("profiles", USER), 0);
}

TEST(LocalProfileRowTest, RefusesOtherColumnsAndAMissingRow)
{
    Mirror mirror;
    LocalProfileRow profile(mirror.local, mirror.bookkeeping);
    // There is no row for USER, so the write throws instead of inserting one.
    EXPECT_THROW(profile.write(USER, {{"language", "es"}}), DatabaseError);

    insertProfile(mirror);
    // role is not a writable column, even with a row present.
    EXPECT_THROW(profile.write(USER, {{"role", "client"}}), DatabaseError);
    EXPECT_THROW(profile.write(USER, {{"language", "fr"}}), DatabaseError); // the table's own check
    // The three refused writes left the row and its pending state untouched.
    const auto row = mirror.row("profiles", USER);
    EXPECT_EQ(row->value("role").toString(), "nutritionist");
    EXPECT_EQ(row->value("language").toString(), "en");
    EXPECT_FALSE(profile.isPending(USER));
}

TEST(LanguageProfileLinkTest, CarriesTheLanguageAndRecordsAFailureThatStays)
{
    Mirror mirror;
    insertProfile(mirror);
    test::ScriptedBackend backend;
    // Every request gets the same answer whatever it asks, so the fetch below reads language "es".
    backend.transport.onAnyRequest([](const HttpRequest&) {
        return test::jsonResponse(200, QJsonObject{{"language", "es"}});
    });
    MemorySecretStore secrets;
    AuthClient auth(backend.client, secrets);
    LocalProfileRow profile(mirror.local, mirror.bookkeeping);
    PushFailureList failures;
    ServerOperations operations(backend.client);
    LanguageProfileLink link({auth, operations, profile, failures});

    // Nobody signed in through auth, so no user id is cached.
    EXPECT_FALSE(link.cachedUserId().has_value());
    link.writeLocalProfileLanguage(USER, QStringLiteral("it"));
    EXPECT_TRUE(link.isLocalProfilePending(USER));

    // A sticky failure outlives clearTable for its table, which is why one entry is left. Only
    // clearProfilePushFailure for the user removes it.
    link.recordStickyProfilePushFailure(USER, QStringLiteral("disk full"));
    failures.clearTable(QStringLiteral("profiles"));
    ASSERT_EQ(failures.entries().size(), 1);
    EXPECT_TRUE(failures.entries().first().sticky);
    link.clearProfilePushFailure(USER);
    EXPECT_TRUE(failures.entries().isEmpty());

    EXPECT_EQ(QCoro::waitFor(link.fetchProfileLanguage(USER)), QStringLiteral("es"));
    // A null language on the server gives an empty optional, not an empty string.
    backend.transport.onAnyRequest([](const HttpRequest&) {
        return test::jsonResponse(200, QJsonObject{{"language", QJsonValue::Null}});
    });
    EXPECT_FALSE(QCoro::waitFor(link.fetchProfileLanguage(USER)).has_value());
}

TEST(LocalStateResetterTest, RemovesOnlyPlanDraftsAndEmptiesTheInboxAndThePlans)
{
    Mirror mirror;
    InboxStorage storage(mirror.local);
    NotificationInboxStore inbox(storage);
    inbox.load(USER);
    // The predicate returns true, so the notification is kept and counts as one unread.
    inbox.receive(USER, QStringLiteral("patient_logged_meal"), {}, [] { return true; }, std::nullopt);
    ASSERT_EQ(inbox.state().unreadCount, 1);

    MemoryKeyValueStore keyValues;
    // Two keys carry the plan-draft prefix and two are other settings. The resetter must remove
    // only the first two.
    keyValues.setValue(QStringLiteral("mealwright-plan-draft:p-1"), QStringLiteral("{}"));
    keyValues.setValue(QStringLiteral("mealwright-plan-draft:new"), QStringLiteral("{}"));
    keyValues.setValue(QStringLiteral("mealwright-language"), QStringLiteral("es"));
    keyValues.setValue(QStringLiteral("mealwright-theme"), QStringLiteral("light"));

    MealPlanStore plans(mirror.local);
    plans.loadMealPlanWithDetails(QStringLiteral("none"));
    plans.createMealPlan({USER, std::nullopt, QStringLiteral("Template")});
    ASSERT_EQ(plans.state().mealPlans.size(), 1);

    LocalStateResetter resetter(keyValues, inbox);
    // resetDomainStores calls each registered callback, and this one empties the plan store.
    resetter.addStoreReset([&plans] { plans.reset(); });
    resetter.removePlanDrafts();
    resetter.resetDomainStores();

    QStringList left = keyValues.keys();
    left.sort();
    EXPECT_EQ(left, (QStringList{"mealwright-language", "mealwright-theme"}));
    EXPECT_TRUE(inbox.state().entries.isEmpty());
    // The inbox reset drops the owner as well as the entries.
    EXPECT_FALSE(inbox.state().ownerId.has_value());
    EXPECT_TRUE(plans.state().mealPlans.isEmpty());
}

TEST(HostMessageDialogTest, TrueOnlyForOkAndPassesTheKindAndTranslatedButtons)
{
    appTranslator().setLanguage(QStringLiteral("es"));
    // The guard runs even when an ASSERT returns early, so later tests get English back.
    const auto restoreLanguage = qScopeGuard([] { appTranslator().setLanguage(QStringLiteral("en")); });
    fakes::FakeMessageDialog host;
    HostMessageDialog dialog(host);

    // The fake's answer is left at its starting value, which confirm takes as OK.
    EXPECT_TRUE(QCoro::waitFor(dialog.confirm("Log Out", "Sure?", MessageDialogService::Kind::Warning)));
    // The cancel answer makes confirm return false.
    host.answer = QString::fromLatin1(MESSAGE_CANCEL);
    EXPECT_FALSE(QCoro::waitFor(dialog.confirm("Log Out", "Sure?", MessageDialogService::Kind::Info)));

    ASSERT_EQ(host.asked.size(), 2);
    EXPECT_EQ(host.asked[0].title, "Log Out");
    EXPECT_EQ(host.asked[0].text, "Sure?");
    EXPECT_EQ(host.asked[0].kind, MessageKind::Warning);
    EXPECT_EQ(host.asked[1].kind, MessageKind::Info);
    // Title and text pass through unchanged, while the button labels come translated into the
    // current language, Spanish.
    EXPECT_EQ(host.asked[0].buttons.ok, "Aceptar");
    EXPECT_EQ(host.asked[0].buttons.cancel, "Cancelar");
}
