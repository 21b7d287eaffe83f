// Change reads: the stamps kept by triggers, the deletions log with its row-level security and
// trimming, reads of a practice's changes since a cursor (a transaction that commits late
// included), relations opening and closing a patient's history, and the switch.
#include "PgSession.h"

#include <gtest/gtest.h>

using namespace sapor::test;

namespace {

// The tables whose rows must carry a change_xid stamp; the first test touches one row of each.
const char *const kSyncedTables[] = {"profiles", "professional_clients", "foods", "meal_plans", "meal_plan_days",
                                     "meals", "meal_items", "anthropometry", "food_logs", "water_logs"};

// The demo nutritionist follows patient 2 alone; patient 13 is invited (pending), 15 inactive.
class ChangeReadsTest : public ::testing::Test
{
protected:
    PgSession db;

    // Takes the summary's horizon in the given session, so another connection can also produce
    // cursors for later reads.
    std::string horizon(PgSession &session, const std::string &user)
    {
        session.actAsUser(user);
        return session.run("select public.sync_change_summary(null) ->> 'horizon'").value();
    }

    // One field of the caller's change summary since the cursor.
    std::string summary(const std::string &user, const std::string &cursor, const std::string &path)
    {
        db.actAsUser(user);
        return db.run("select public.sync_change_summary($1::xid8) #>> $2::text[]", {cursor, path}).value();
    }

    long long changed(const std::string &user, const std::string &cursor, const std::string &table)
    {
        return std::stoll(summary(user, cursor, "{changed," + table + "}"));
    }

    // The ids on the pages of changed rows of a table, as the caller reads them.
    std::string changedIds(PgSession &session, const std::string &user, const std::string &table,
                           const std::string &cursor)
    {
        session.actAsUser(user);
        return session.run("select coalesce(string_agg(r ->> 'id', ',' order by r ->> 'id'), '') "
                           "from jsonb_array_elements(public.sync_changed_rows($1, $2::xid8)) r", {table, cursor}).value();
    }

    // Ordered by each entry's seq, so ids come in the order they were logged.
    std::string deletedIds(const std::string &user, const std::string &cursor)
    {
        db.actAsUser(user);
        return db.run("select coalesce(string_agg(d ->> 'row_id', ',' order by (d ->> 'seq')::bigint), '') "
                      "from jsonb_array_elements(public.sync_deletions_since($1::xid8)) d", {cursor}).value();
    }

    // A superuser read, used to check what is actually stored regardless of the caller's
    // visibility.
    std::string superValue(const std::string &sql, const std::vector<std::optional<std::string>> &params = {})
    {
        db.actAsSuperuser();
        return db.run(sql, params).value();
    }
};

TEST_F(ChangeReadsTest, EveryWriteStampsItsRowWithItsTransaction)
{
    // Each table needs at least one seeded row, because bool_and over no rows is null, not "t".
    db.actAsSuperuser();
    for (const char *table : kSyncedTables) {
        SCOPED_TRACE(table);
        const std::string t = table;
        // Setting id to itself changes nothing, but the update still fires, and the stamp left on
        // the row must be the current transaction's id.
        EXPECT_EQ(db.run("with touched as (update " + t + " set id = id where id = (select id from " + t +
                         " order by id limit 1) returning change_xid) "
                         "select bool_and(change_xid = pg_current_xact_id()) from touched").value(), "t");
    }
    // A stamp sent by a client is replaced, on insert and on update.
    db.actAsUser(patientId(2));
    // The patient sends a forged change_xid of '1' on insert; the row comes back with its own
    // stamp.
    const std::string id = db.run("insert into water_logs (client_id, amount_ml, change_xid) "
                                  "values ($1::uuid, 250, '1') returning id", {patientId(2)}).value();
    EXPECT_EQ(db.run("update water_logs set change_xid = '1' where id = $1::uuid "
                     "returning change_xid = pg_current_xact_id()", {id}).value(), "t");
    // Nor can a client move a relation's scope stamp.
    const std::string scope = "select scope_xid::text from professional_clients where client_id = $1::uuid and professional_id = $2::uuid";
    // scope_xid is read before and after the patient's attempt to set it, and it must stay the
    // same.
    const std::string before = db.run(scope, {patientId(2), demoId()}).value();
    db.run("update professional_clients set scope_xid = '1' where client_id = $1::uuid and professional_id = $2::uuid",
           {patientId(2), demoId()});
    EXPECT_EQ(db.run(scope, {patientId(2), demoId()}).value(), before);
}

TEST_F(ChangeReadsTest, DeletionsAreLoggedWithWhomTheyBelongedTo)
{
    db.actAsSuperuser();
    // Picks patient 2's first plan and one item deep in its tree, both as the superuser.
    const std::string plan = db.run("select id from meal_plans where client_id = $1::uuid order by id limit 1", {patientId(2)}).value();
    const std::string item = db.run("select i.id from meal_items i join meals m on m.id = i.meal_id "
                                    "join meal_plan_days d on d.id = m.meal_plan_day_id where d.meal_plan_id = $1::uuid "
                                    "order by i.id limit 1", {plan}).value();
    const std::string log = db.run("delete from food_logs where id = (select id from food_logs where client_id = $1::uuid "
                                   "order by id limit 1) returning id", {patientId(2)}).value();
    db.run("delete from meal_items where id = $1::uuid", {item});
    // Formats an entry as "owner client plan same-transaction", with "-" for null. A deleted food
    // log gives "-", then patient 2's id, "-", "true".
    const std::string entry = "select coalesce(owner_id::text, '-') || ' ' || coalesce(client_id::text, '-') || ' ' || "
                              "coalesce(plan_id::text, '-') || ' ' || (change_xid = pg_current_xact_id()) "
                              "from sync_deletions where table_name = $1 and row_id = $2::uuid";
    EXPECT_EQ(db.run(entry, {"food_logs", log}).value(), "- " + patientId(2) + " - true");
    // A meal item's entry records the plan's owner, the patient and the plan, resolved up its
    // tree.
    EXPECT_EQ(db.run(entry, {"meal_items", item}).value(), demoId() + " " + patientId(2) + " " + plan + " true");

    // A plan deleted with its tree leaves one entry: the plan's.
    const std::string children = db.run("select count(*) from meal_plan_days d where d.meal_plan_id = $1::uuid", {plan}).value();
    ASSERT_NE(children, "0");
    db.run("delete from meal_plans where id = $1::uuid", {plan});
    // Apart from the plan's own entry, only the item deleted explicitly above is tied to the plan.
    // The days, meals and items removed with the plan were not logged.
    EXPECT_EQ(db.run("select string_agg(table_name, ',') from sync_deletions where plan_id = $1::uuid or row_id = $1::uuid",
                     {plan}).value(), "meal_items,meal_plans");
}

TEST_F(ChangeReadsTest, ANutritionistSeesOnlyTheDeletionsOfTheirOwnPractice)
{
    db.actAsSuperuser();
    // Deletes a table's first row for the client, by id order, and returns its id.
    const auto deleteFirst = [&](const std::string &table, const std::string &client) {
        return db.run("delete from " + table + " where id = (select id from " + table +
                      " where client_id = $1::uuid order by id limit 1) returning id", {client}).value();
    };
    const std::string ownLog = deleteFirst("food_logs", patientId(2));
    const std::string ownMeasurement = deleteFirst("anthropometry", patientId(2));
    const std::string ownPlan = deleteFirst("meal_plans", patientId(2));
    // Patient 13's relation with the demo practice is still pending, so the demo practice must not
    // see this deletion.
    const std::string pendingLog = deleteFirst("water_logs", patientId(13));
    const std::string otherLog = deleteFirst("food_logs", patientId(17));  // the second nutritionist's patient

    const std::string visible = "select count(*) from sync_deletions where row_id = $1::uuid";
    // Each case gives the caller, a deleted row, and whether that caller sees its log entry.
    // Patient 13 sees their own pending deletion but not patient 2's.
    const struct { std::string who; std::string row; bool sees; } cases[] = {
        {demoId(), ownLog, true}, {demoId(), ownMeasurement, true}, {demoId(), ownPlan, true},
        {demoId(), pendingLog, false}, {demoId(), otherLog, false},
        {secondId(), ownLog, false}, {secondId(), ownMeasurement, false}, {secondId(), ownPlan, false},
        {secondId(), otherLog, true},
        {patientId(13), pendingLog, true}, {patientId(13), ownLog, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.who + " / " + c.row);
        db.actAsUser(c.who);
        EXPECT_EQ(db.run(visible, {c.row}).value(), c.sees ? "1" : "0");
    }
    db.actAs("anon");
    // Signed out, the log is refused outright.
    EXPECT_EQ(db.exec(visible, {ownLog}).sqlstate, "42501");
    // The log is written by triggers only.
    db.actAsUser(demoId());
    // Even a practice with rows in the log can neither add an entry nor clear it.
    EXPECT_EQ(db.exec("insert into sync_deletions (table_name, row_id, owner_id) values ('meal_plans', $1::uuid, $1::uuid)",
                      {demoId()}).sqlstate, "42501");
    EXPECT_EQ(db.exec("delete from sync_deletions").sqlstate, "42501");
}

TEST_F(ChangeReadsTest, AReadReturnsWhatChangedInThePracticeSinceTheCursor)
{
    // The cursor is taken before any change, so the first summary reports nothing changed.
    const std::string cursor = horizon(db, demoId());
    EXPECT_EQ(summary(demoId(), cursor, "{changed,food_logs}"), "0");

    db.actAsUser(patientId(2));
    const std::string log = db.run("insert into food_logs (client_id, meal_type, calories) values ($1::uuid, 'lunch', 420) "
                                   "returning id", {patientId(2)}).value();
    db.actAsSuperuser();
    const std::string meal = db.run("select m.id from meals m join meal_plan_days d on d.id = m.meal_plan_day_id "
                                    "join meal_plans p on p.id = d.meal_plan_id where p.client_id = $1::uuid "
                                    "order by m.id limit 1", {patientId(2)}).value();
    const std::string plan = db.run("select d.meal_plan_id from meals m join meal_plan_days d on d.id = m.meal_plan_day_id "
                                    "where m.id = $1::uuid", {meal}).value();
    // One meal of patient 2's plans is removed; it shows below as a change of its plan and as a
    // deletion.
    db.run("delete from meals where id = $1::uuid", {meal});

    EXPECT_EQ(changed(demoId(), cursor, "food_logs"), 1);
    // The deleted meal makes its plan count as changed, though no meal_plans row was written.
    EXPECT_EQ(changed(demoId(), cursor, "meal_plans"), 1);
    EXPECT_EQ(changed(demoId(), cursor, "anthropometry"), 0);
    EXPECT_EQ(changedIds(db, demoId(), "food_logs", cursor), log);
    // A plan comes whole, nested as the REST embed gives it, without the meal that went.
    db.actAsUser(demoId());
    // The columns are the plan id, whether it has days, whether the deleted meal's id appears
    // anywhere in its text, and whether items sit nested under meals.
    const SqlResult tree = db.run(
        "select r ->> 'id', jsonb_array_length(r -> 'meal_plan_days') > 0, "
        "       r::text like '%' || $2 || '%', jsonb_path_exists(r, '$.meal_plan_days[*].meals[*].meal_items') "
        "from jsonb_array_elements(public.sync_changed_rows('meal_plans', $1::xid8)) r", {cursor, meal});
    ASSERT_EQ(tree.rows.size(), 1u);
    EXPECT_EQ(*tree.rows[0][0], plan);
    EXPECT_EQ(*tree.rows[0][1], "t");
    EXPECT_EQ(*tree.rows[0][2], "f");
    EXPECT_EQ(*tree.rows[0][3], "t");
    // The meal's own deletion is returned by sync_deletions_since.
    EXPECT_EQ(deletedIds(demoId(), cursor), meal);

    // Nothing of it reaches another practice.
    for (const char *table : {"food_logs", "meal_plans", "sync_deletions"})
        EXPECT_EQ(changed(secondId(), cursor, table), 0) << table;
    EXPECT_EQ(changedIds(db, secondId(), "food_logs", cursor), "");
    EXPECT_EQ(deletedIds(secondId(), cursor), "");
}

TEST_F(ChangeReadsTest, PagesFollowTheIdsAndRefuseUnknownTables)
{
    const std::string cursor = horizon(db, demoId());
    db.actAsUser(patientId(2));
    // Five logs are inserted in one statement, all after the cursor.
    db.run("insert into water_logs (client_id, amount_ml) select $1::uuid, 100 + n from generate_series(1, 5) n", {patientId(2)});
    db.actAsUser(demoId());
    // The first page has no start id and size 3. The second starts after the first page's third
    // id, so the five rows split "3 2".
    const std::string pages =
        "with first as (select public.sync_changed_rows('water_logs', $1::xid8, null, 3) r), "
        "     second as (select public.sync_changed_rows('water_logs', $1::xid8, ((select r from first) -> 2 ->> 'id')::uuid, 3) r) "
        "select jsonb_array_length((select r from first)) || ' ' || jsonb_array_length((select r from second))";
    EXPECT_EQ(db.run(pages, {cursor}).value(), "3 2");
    // These names are not offered as changed-row tables. Each gets 22023, PostgreSQL's
    // invalid_parameter_value.
    for (const char *table : {"notifications", "auth.users", "sync_deletions"})
        EXPECT_EQ(db.exec("select public.sync_changed_rows($1, $2::xid8)", {table, cursor}).sqlstate, "22023") << table;
}

TEST_F(ChangeReadsTest, AnAcceptedRelationBringsThePatientsWholeHistoryAndAnEndedOneStopsIt)
{
    db.actAsSuperuser();
    // Patient 13's logs all predate the cursor; their count is the history that must arrive on
    // acceptance.
    const std::string history = db.run("select count(*) from food_logs where client_id = $1::uuid", {patientId(13)}).value();
    ASSERT_NE(history, "0");

    const std::string cursor = horizon(db, demoId());
    // Patient 13 accepts and patient 2 ends the relation, each acting as the patient.
    db.actAsUser(patientId(13));
    db.run("update professional_clients set status = 'active' where client_id = $1::uuid and professional_id = $2::uuid",
           {patientId(13), demoId()});
    db.actAsUser(patientId(2));
    db.run("update professional_clients set status = 'inactive' where client_id = $1::uuid and professional_id = $2::uuid",
           {patientId(2), demoId()});

    EXPECT_EQ(summary(demoId(), cursor, "{entered}"), "[\"" + patientId(13) + "\"]");
    EXPECT_EQ(summary(demoId(), cursor, "{left}"), "[\"" + patientId(2) + "\"]");
    // Every one of patient 13's earlier logs counts as changed, though none was written after the
    // cursor.
    EXPECT_EQ(std::to_string(changed(demoId(), cursor, "food_logs")), history);
    EXPECT_EQ(changedIds(db, demoId(), "profiles", cursor).find(patientId(13)) != std::string::npos, true);
    // Two relation rows changed: the accepted one and the ended one.
    EXPECT_EQ(changed(demoId(), cursor, "professional_clients"), 2);
}

TEST_F(ChangeReadsTest, ARelationChangeThatOpensNothingIsNoScopeChange)
{
    const std::string cursor = horizon(db, demoId());
    db.actAsUser(demoId());
    // set_patient_goal changes the relation row, counted once, yet enters no patient and brings no
    // logs.
    db.run("select public.set_patient_goal($1::uuid, 'gain')", {patientId(2)});
    EXPECT_EQ(summary(demoId(), cursor, "{entered}"), "[]");
    EXPECT_EQ(changed(demoId(), cursor, "professional_clients"), 1);
    EXPECT_EQ(changed(demoId(), cursor, "food_logs"), 0);
}

TEST_F(ChangeReadsTest, ACursorOlderThanTheKeptDeletionsIsRefused)
{
    const std::string cursor = horizon(db, demoId());
    db.actAsSuperuser();
    // Two entries stamped with the cursor's own xid: one eight days old and one a day old.
    const SqlResult entries = db.run(
        "insert into sync_deletions (table_name, row_id, owner_id, change_xid, deleted_at) "
        "values ('meal_plans', gen_random_uuid(), $1::uuid, $2::xid8, now() - interval '8 days'), "
        "       ('meal_plans', gen_random_uuid(), $1::uuid, $2::xid8, now() - interval '1 day') returning row_id",
        {demoId(), cursor});
    db.actAsUser(demoId());
    // Trimming is refused to a nutritionist; as service_role it removes one entry.
    EXPECT_EQ(db.exec("select public.trim_sync_deletions()").sqlstate, "42501");
    db.actAs("service_role");
    EXPECT_EQ(db.run("select public.trim_sync_deletions()").value(), "1");
    const std::string kept = "select count(*) from sync_deletions where row_id = $1::uuid";
    // The eight-day-old entry is gone and the one-day-old entry is kept.
    EXPECT_EQ(superValue(kept, {*entries.rows[0][0]}), "0");
    EXPECT_EQ(superValue(kept, {*entries.rows[1][0]}), "1");

    // The cursor may have missed what was trimmed: the client must read the whole scope.
    EXPECT_EQ(summary(demoId(), cursor, "{cursor_valid}"), "false");
    db.actAsUser(demoId());
    // Both change reads refuse the outdated cursor with PT410, not only the summary.
    EXPECT_EQ(db.exec("select public.sync_changed_rows('food_logs', $1::xid8)", {cursor}).sqlstate, "PT410");
    EXPECT_EQ(db.exec("select public.sync_deletions_since($1::xid8)", {cursor}).sqlstate, "PT410");
    // A cursor this database never issued is refused alike.
    EXPECT_EQ(summary(demoId(), "999999999999", "{cursor_valid}"), "false");
}

TEST_F(ChangeReadsTest, TheSwitchTurnsChangeReadsOffForEveryCaller)
{
    db.actAsUser(demoId());
    EXPECT_EQ(db.run("select public.sync_capabilities() ->> 'change_reads'").value(), "true");
    // Only service_role may flip the switch. Once off, capabilities report false and all three
    // reads fail with PT501.
    EXPECT_EQ(db.exec("select public.set_change_reads_enabled(false)").sqlstate, "42501");
    db.actAs("service_role");
    db.run("select public.set_change_reads_enabled(false)");
    db.actAsUser(demoId());
    EXPECT_EQ(db.run("select public.sync_capabilities() ->> 'change_reads'").value(), "false");
    EXPECT_EQ(db.exec("select public.sync_change_summary(null)").sqlstate, "PT501");
    EXPECT_EQ(db.exec("select public.sync_changed_rows('food_logs', '1')").sqlstate, "PT501");
    EXPECT_EQ(db.exec("select public.sync_deletions_since('1')").sqlstate, "PT501");
}

// Two transactions commit in the opposite order of their start: the one that started first
// commits after a read. Its row carries the older stamp, yet the next read returns it.
TEST_F(ChangeReadsTest, ARowCommittedLateByAnOlderTransactionIsReadNextTime)
{
    // A separate connection whose opening transaction is committed, so each read below runs in its
    // own short transaction.
    PgSession reader;
    reader.run("commit");
    // Wraps a read in begin and commit, so each read sees what had committed when it began.
    const auto inReadTransaction = [&](const std::function<std::string()> &read) {
        reader.run("begin");
        const std::string value = read();
        reader.run("commit");
        return value;
    };
    const std::string start = inReadTransaction([&] { return horizon(reader, demoId()); });

    // older inserts first, so its transaction has the older id, but it stays open.
    PgSession older;
    const std::string late = older.run("insert into water_logs (client_id, amount_ml) values ($1::uuid, 11) returning id",
                                       {patientId(2)}).value();
    // newer inserts after older and commits at once.
    PgSession newer;
    const std::string early = newer.run("insert into water_logs (client_id, amount_ml) values ($1::uuid, 12) returning id",
                                        {patientId(2)}).value();
    newer.run("commit");

    std::string firstRead;
    // The first read sees only newer's row and takes the next cursor while older is still open.
    const std::string next = inReadTransaction([&] {
        firstRead = changedIds(reader, demoId(), "water_logs", start);
        return horizon(reader, demoId());
    });
    // Only now does older commit, with a stamp from before `next`.
    older.run("commit");
    // Reading from `next` must still return older's row.
    const std::string secondRead = inReadTransaction([&] { return changedIds(reader, demoId(), "water_logs", next); });

    // Cleanup before the checks, so a failure leaves nothing behind.
    newer.run("begin");
    newer.run("delete from water_logs where id in ($1::uuid, $2::uuid)", {late, early});
    newer.run("delete from sync_deletions where row_id in ($1::uuid, $2::uuid)", {late, early});
    newer.run("delete from notifications where type = 'patient_water_goal' and data ->> 'clientId' = $1 "
              "and created_at > now() - interval '10 minutes'", {patientId(2)});
    newer.run("commit");
    // Reopens a transaction in both sessions, leaving them as they started.
    newer.run("begin");
    older.run("begin");

    EXPECT_EQ(firstRead, early);
    EXPECT_NE(secondRead.find(late), std::string::npos) << secondRead;
}

} // namespace
