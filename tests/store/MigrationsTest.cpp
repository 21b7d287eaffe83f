#include "StoreFixture.h"

#include "store/Migrations.h"
#include "store/SchemaDrift.h"

#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Takes the first count scripts in bundled order, so a file can be brought to exactly version
// count before the real open runs the rest.
QList<Migration> firstMigrations(int count)
{
    return bundledMigrations().mid(0, count);
}

// Relies on queryValue returning an invalid QVariant when the query yields no row, which is why
// isValid serves as the existence test.
bool hasTable(Database& db, const QString& table)
{
    return db.queryValue(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {table})
        .isValid();
}

bool hasColumn(Database& db, const QString& table, const QString& column)
{
    return db.queryValue(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"), {table, column}).isValid();
}

// Ordering by name makes the text independent of creation order. Skipping NULL sql leaves out
// SQLite's automatic indexes, which have no stored statement. Two opens of the same file must
// therefore produce identical text.
QString schemaText(Database& db)
{
    QStringList statements;
    for (const Row& row : db.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name")))
        statements.append(row.values().first().toString());
    return statements.join(u'\n');
}

// MAX over an empty ledger is NULL, which converts to 0.
qint64 lastLedgerVersion(Database& db)
{
    return db.queryValue(QStringLiteral("SELECT MAX(version) FROM _schema_migrations")).toLongLong();
}

} // namespace

TEST(Migrations, FreshFileReachesTheFullSchemaWithEveryLedgerRowAndNoDrift)
{
    StoreFile store;
    Database& db = store.db();

    const QList<Row> ledger = db.query(
        QStringLiteral("SELECT version, description, success, checksum, execution_time FROM _schema_migrations "
                       "ORDER BY version"));
    // Index i holds the description expected for version i + 1, so the loop below fails if a
    // script is added, dropped or reordered without this list changing.
    const QStringList descriptions{"create_mealwright_db",
                                   "patient_demographics",
                                   "meal_plan_water_target",
                                   "sync_dead_letters",
                                   "sync_rpc_queue",
                                   "professional_clients_service_type_unique",
                                   "water_logs",
                                   "notification_inbox",
                                   "patient_goal_water_tombstone_plan_end_date",
                                   "notification_backfill_cursor",
                                   "sync_change_cursors",
                                   "food_tombstone"};
    // ASSERT rather than EXPECT, so the index loop never reads past either list.
    ASSERT_EQ(ledger.size(), descriptions.size());
    for (int i = 0; i < ledger.size(); ++i) {
        const Row& row = ledger.at(i);
        EXPECT_EQ(row["version"].toLongLong(), i + 1);
        EXPECT_EQ(row["description"].toString(), descriptions.at(i));
        EXPECT_EQ(row["success"].toInt(), 1);
        EXPECT_EQ(row["checksum"].toByteArray().size(), 48); // SHA-384
        // A successful row must not have a negative time; the partially applied case further down
        // writes -1 together with success 0.
        EXPECT_GE(row["execution_time"].toLongLong(), 0);
    }

    EXPECT_TRUE(hasColumn(db, "foods", "name_en"));
    EXPECT_TRUE(hasColumn(db, "foods", "deleted_at"));
    EXPECT_TRUE(hasColumn(db, "anthropometry", "calf_mm"));
    EXPECT_FALSE(hasTable(db, "professional_clients_legacy"));
    EXPECT_FALSE(store.local.getSchemaDriftError().has_value());
    // The open is expected to leave the file in write-ahead logging mode.
    EXPECT_EQ(db.queryValue("PRAGMA journal_mode").toString(), "wal");
    // The widened relation unique is in place: a training and a nutrition relation may coexist.
    StoreBuilder builder = store.build();
    // Both rows take the builder's default professional and client, so they differ only in
    // service_type. The third row repeats the training pair and must hit the widened unique.
    builder.relation({{"service_type", "nutrition"}});
    builder.relation({{"service_type", "training"}});
    EXPECT_THROW(builder.relation({{"service_type", "training"}}), DatabaseError);
}

TEST(Migrations, StartingAgainChangesNothing)
{
    StoreFile store;
    const QString before = schemaText(store.db());
    // Version and hex checksum of every ledger row in one string, so a rewritten checksum or an
    // added row shows up after the second open.
    const QVariant ledgerBefore = store.db().queryValue("SELECT group_concat(version || ':' || hex(checksum)) FROM _schema_migrations");

    // A second LocalDatabase on the same path while the fixture's object is still alive; this is
    // the restart being tested.
    LocalDatabase again(store.local.path());
    ASSERT_TRUE(again.initializeDatabase());
    EXPECT_EQ(schemaText(again.database()), before);
    EXPECT_EQ(again.database().queryValue("SELECT group_concat(version || ':' || hex(checksum)) FROM _schema_migrations"),
              ledgerBefore);
    EXPECT_FALSE(again.getSchemaDriftError().has_value());
}

// A file written by a program that knew migrations 1 to 5, whose bootstrap had given the relation
// table a deleted_at column and whose relation table predates the two-column unique.
TEST(Migrations, UpgradeFromVersionFiveKeepsTombstonesAndPicksTheRightSurvivors)
{
    TempDir dir;
    const QString path = dir.path("mealwright.db");
    {
        // A bare Database::open gives a file with no bootstrap tables, so only the hand-written
        // table and the first five scripts shape it.
        std::unique_ptr<Database> db = Database::open(path);
        db->executeScript("CREATE TABLE professional_clients (id TEXT PRIMARY KEY, professional_id TEXT NOT NULL, "
                          "client_id TEXT NOT NULL, gym_id TEXT, status TEXT NOT NULL DEFAULT 'pending', "
                          "service_type TEXT NOT NULL DEFAULT 'nutrition', share_cross_data INTEGER NOT NULL DEFAULT 0, "
                          "invited_at INTEGER NOT NULL, accepted_at INTEGER, synced_at INTEGER, "
                          "pending_sync INTEGER NOT NULL DEFAULT 0, deleted_at INTEGER)");
        runMigrations(*db, firstMigrations(5));
        ASSERT_EQ(lastLedgerVersion(*db), 5);

        StoreBuilder builder(*db);
        struct Legacy
        {
            const char* id;
            const char* client;
            const char* serviceType;
            int pending;
            QVariant syncedAt;
            int invitedAt;
            QVariant deletedAt;
        };
        // Expected outcome, traced. For patient-a nutrition, a-pending (pending_sync 1) beats
        // a-synced. For patient-b, b-late (synced 200) beats b-early (100) and b-never (NULL). For
        // patient-c, both rows are unsynced, so c-new wins on invited_at 2 over 1. For patient-d,
        // sync and invitation tie at 50 and 5, so d-2 wins as the greater id.
        const Legacy rows[] = {
            // Unsynced local work beats a synced row.
            {"a-pending", "patient-a", "nutrition", 1, QVariant(), 10, QVariant()},
            {"a-synced", "patient-a", "nutrition", 0, 500, 20, QVariant()},
            // Another service type does not collide.
            {"a-training", "patient-a", "training", 0, 100, 10, QVariant()},
            // Among clean rows the latest sync wins; never synced loses to any synced row.
            {"b-early", "patient-b", "nutrition", 0, 100, 30, QVariant()},
            {"b-late", "patient-b", "nutrition", 0, 200, 10, QVariant()},
            {"b-never", "patient-b", "nutrition", 0, QVariant(), 90, QVariant()},
            // Then the newest invitation, then the greatest id.
            {"c-old", "patient-c", "nutrition", 0, QVariant(), 1, QVariant()},
            {"c-new", "patient-c", "nutrition", 0, QVariant(), 2, QVariant()},
            {"d-1", "patient-d", "nutrition", 0, 50, 5, QVariant()},
            {"d-2", "patient-d", "nutrition", 0, 50, 5, QVariant()},
            // Tombstones come back by id.
            {"t-deleted", "patient-t", "nutrition", 1, 300, 5, 777},
        };
        for (const Legacy& row : rows) {
            // QVariant() fields bind as NULL, so never-synced and live rows really hold NULL
            // synced_at and deleted_at.
            builder.relation({{"id", row.id}, {"client_id", row.client}, {"service_type", row.serviceType},
                              {"pending_sync", row.pending}, {"synced_at", row.syncedAt},
                              {"invited_at", row.invitedAt}, {"deleted_at", row.deletedAt}});
        }
    }

    // This open runs migrations 6 onward, including the one that rebuilds professional_clients
    // through a legacy copy.
    LocalDatabase local(path);
    ASSERT_TRUE(local.initializeDatabase());
    Database& db = local.database();
    EXPECT_EQ(lastLedgerVersion(db), bundledMigrations().last().version);
    EXPECT_FALSE(hasTable(db, "professional_clients_legacy"));
    EXPECT_FALSE(local.getSchemaDriftError().has_value());

    QStringList survivors;
    for (const Row& row : db.query("SELECT id FROM professional_clients ORDER BY id"))
        survivors.append(row["id"].toString());
    // Six survivors out of eleven rows, one per client and service type. a-training stays beside
    // a-pending because the unique now includes service_type.
    EXPECT_EQ(survivors, QStringList({"a-pending", "a-training", "b-late", "c-new", "d-2", "t-deleted"}));
    // The value 777 must reach the new table, so the tombstone is copied from the legacy rows
    // rather than left to the column default.
    EXPECT_EQ(db.queryValue("SELECT deleted_at FROM professional_clients WHERE id = 't-deleted'").toLongLong(), 777);
    // Only t-deleted carries a tombstone; no other row gained one during the rebuild.
    EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM professional_clients WHERE deleted_at IS NOT NULL").toInt(), 1);
    // The indexes were created again on the new table.
    EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                            "'professional_clients' AND name LIKE 'idx_professional_clients_%'")
                  .toInt(),
              2);
}

TEST(Migrations, TombstoneHandOffFailureIsLoggedAndRetriedAtTheNextStart)
{
    TempDir dir;
    const QString path = dir.path("mealwright.db");
    {
        LocalDatabase first(path);
        // The first open completes every migration, so the objects below are added to an
        // up-to-date file.
        ASSERT_TRUE(first.initializeDatabase());
        // A legacy table whose tombstone column holds ids the copy cannot use.
        first.database().executeScript("CREATE TABLE professional_clients_legacy (id TEXT, deleted_at INTEGER); "
                                       "INSERT INTO professional_clients_legacy VALUES ('x', 5); "
                                       "CREATE TRIGGER block_hand_off BEFORE UPDATE ON professional_clients "
                                       "BEGIN SELECT RAISE(ABORT, 'blocked'); END;");
        // Row x exists, so the hand-off has a target whose update the trigger will abort.
        StoreBuilder(first.database()).relation({{"id", "x"}});
    }
    {
        LogCapture log;
        LocalDatabase second(path);
        // The hand-off failure does not fail the open. It is logged, and the legacy table is left
        // in place for another try.
        ASSERT_TRUE(second.initializeDatabase());
        EXPECT_TRUE(log.hasLineStartingWith("[db] professional_clients tombstone hand-off failed: blocked"));
        EXPECT_TRUE(hasTable(second.database(), "professional_clients_legacy"));
        // Removing the trigger before closing lets the third open complete the copy.
        second.database().executeScript("DROP TRIGGER block_hand_off");
    }
    LocalDatabase third(path);
    ASSERT_TRUE(third.initializeDatabase());
    EXPECT_FALSE(hasTable(third.database(), "professional_clients_legacy"));
    // The tombstone value 5 from the legacy table now sits on row x, and the legacy table is gone.
    EXPECT_EQ(third.database().queryValue("SELECT deleted_at FROM professional_clients WHERE id = 'x'").toInt(), 5);
}

// One ledger-damage case: how far the file is migrated, the damage done afterwards, the expected
// error prefix, and the state the failed open must leave behind.
struct LedgerFailure
{
    const char* name;
    int appliedBefore;        // migrations run while building the file
    const char* tamper;       // SQL run on the file afterwards
    const char* message;      // what the open fails with (a prefix)
    qint64 lastVersionAfter;  // the ledger is left as it was
    const char* laterChange;  // a query that finds something only if a later migration ran
};

// Makes gtest print the case name instead of raw bytes whenever a parameter is reported.
void PrintTo(const LedgerFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

// Finds the table that migration 4 creates, so it shows whether an open went past version 3.
constexpr char dropsSyncDeadLetters[] = "SELECT 1 FROM sqlite_master WHERE name = 'sync_dead_letters'";

class LedgerFailures : public ::testing::TestWithParam<LedgerFailure>
{
};

TEST_P(LedgerFailures, FailTheOpenWithTheirMessageAndApplyNothingAfter)
{
    const LedgerFailure& failure = GetParam();
    TempDir dir;
    const QString path = dir.path("mealwright.db");
    {
        std::unique_ptr<Database> db = Database::open(path);
        runMigrations(*db, firstMigrations(failure.appliedBefore));
        // The tamper runs on the same connection after the scripts; the block then closes the file
        // before LocalDatabase opens it.
        db->executeScript(failure.tamper);
    }

    LogCapture log;
    LocalDatabase local(path);
    EXPECT_FALSE(local.initializeDatabase());
    const QString expectedLine = QStringLiteral("[db] initializeDatabase failed: ") + QLatin1String(failure.message);
    EXPECT_TRUE(log.hasLineStartingWith(expectedLine)) << log.lines().join(u'\n').toStdString();
    // The failed open is remembered for the life of the object.
    try {
        // database() is expected to throw the remembered error instead of opening the file again.
        local.database();
        ADD_FAILURE() << "the second open succeeded";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.message().startsWith(QLatin1String(failure.message)));
    }
    // A second initializeDatabase must also fail rather than retry.
    EXPECT_FALSE(local.initializeDatabase());

    // A fresh connection reads the ledger as the failed open left it.
    std::unique_ptr<Database> db = Database::open(path);
    EXPECT_EQ(lastLedgerVersion(*db), failure.lastVersionAfter);
    // laterChange must find nothing, which shows that no migration after the damaged point ran.
    EXPECT_FALSE(db->queryValue(QLatin1String(failure.laterChange)).isValid());
}

// The cases are a changed checksum for version 3, a success row for an unknown version 99, a
// version 3 row with success 0, and a column added ahead of migration 9 so that its script fails
// on a duplicate. In each case the check query targets something that only a migration past the
// last good version would create. The final lambda names each generated test after the case's name
// field.
INSTANTIATE_TEST_SUITE_P(
    Store, LedgerFailures,
    ::testing::Values(
        LedgerFailure{"ChangedScript", 3, "UPDATE _schema_migrations SET checksum = x'00' WHERE version = 3",
                      "migration 3 was previously applied but has been modified", 3, dropsSyncDeadLetters},
        LedgerFailure{"UnknownVersion", 5,
                      "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
                      "VALUES (99, 'from_the_future', 1, x'00', 1)",
                      "migration 99 was previously applied but is missing in the resolved migrations", 99, "SELECT 1 FROM sqlite_master WHERE name = 'water_logs'"},
        LedgerFailure{"PartiallyApplied", 2,
                      "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
                      "VALUES (3, 'meal_plan_water_target', 0, x'00', -1)",
                      "migration 3 is partially applied; its ledger row must be fixed and removed by hand", 3, dropsSyncDeadLetters},
        // A script failing at its last statement rolls back whole: no column, no ledger row.
        LedgerFailure{"FailingScript", 8, "ALTER TABLE meal_plans ADD COLUMN end_date TEXT",
                      "migration 9 failed: duplicate column name: end_date", 8,
                      "SELECT 1 FROM pragma_table_info('professional_clients') WHERE name = 'goal'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemaDrift, IsRecordedReportedAndLeavesTheDatabaseUsable)
{
    TempDir dir;
    const QString path = dir.path("mealwright.db");
    {
        // An inbox table of some other shape is already there; create-if-not-exists keeps it.
        std::unique_ptr<Database> db = Database::open(path);
        // Holds id, received_at and an upper-case USER_ID, and lacks the other columns the
        // expected schema lists for notification_inbox.
        db->executeScript("CREATE TABLE notification_inbox (id TEXT PRIMARY KEY, USER_ID TEXT, received_at INTEGER)");
    }
    LogCapture log;
    LocalDatabase local(path);
    // Drift does not fail the open; it is only recorded.
    ASSERT_TRUE(local.initializeDatabase());
    ASSERT_TRUE(local.getSchemaDriftError().has_value());
    const SchemaDriftError& drift = *local.getSchemaDriftError();
    EXPECT_TRUE(drift.missingTables().isEmpty());
    ASSERT_EQ(drift.driftedTables().size(), 1);
    EXPECT_EQ(drift.driftedTables().first().table, "notification_inbox");
    // Column names compare without case: USER_ID counts as user_id.
    EXPECT_EQ(drift.driftedTables().first().missingColumns, QStringList({"type", "data", "read_at"}));
    // The message has a header line, one line per drifted table and a closing hint; the log line
    // repeats the header.
    const QStringList lines = drift.message().split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(1), "  notification_inbox: missing type, data, read_at");
    EXPECT_TRUE(lines.at(2).contains("additive column list"));
    EXPECT_TRUE(log.hasLineStartingWith("[db] schema drift — continuing degraded: " + lines.first()));
    // Degraded, not failed: the first success is remembered.
    EXPECT_TRUE(local.initializeDatabase());

    // A table dropped after the open is caught by a direct findSchemaDrift call, not by the result
    // remembered from the open.
    local.database().executeScript("DROP TABLE sync_rpc_queue");
    const std::optional<SchemaDriftError> again = findSchemaDrift(local.database());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->missingTables(), QStringList{"sync_rpc_queue"});
    // A missing table gets its own indented line between the header and the rest of the message.
    EXPECT_TRUE(again->message().contains("\n  sync_rpc_queue: table missing entirely\n"));
}

TEST(SchemaBootstrap, RecreatesALostTableAtTheNextStart)
{
    TempDir dir;
    const QString path = dir.path("mealwright.db");
    {
        LocalDatabase first(path);
        ASSERT_TRUE(first.initializeDatabase());
        // Removes the table that migration 4 creates, while the ledger still records migration 4
        // as applied.
        first.database().executeScript("DROP TABLE sync_dead_letters");
    }
    LocalDatabase second(path);
    // The next open recreates the table without rerunning any migration, so no drift is reported.
    ASSERT_TRUE(second.initializeDatabase());
    EXPECT_TRUE(hasTable(second.database(), "sync_dead_letters"));
    EXPECT_FALSE(second.getSchemaDriftError().has_value());
}
