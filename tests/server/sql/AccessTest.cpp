// Row-level security and column guards, run as the gateway runs requests: role `authenticated`
// with the caller's JWT claims, inside a transaction that is rolled back afterwards.
#include "PgSession.h"

#include <gtest/gtest.h>

using namespace sapor::test;

namespace {

// Each test gets one session; per the file header its changes are rolled back, so tests may write
// into the seeded data.
class AccessTest : public ::testing::Test
{
protected:
    PgSession db;

    // Wraps any select in count(*) and parses the single value, so rows hidden by row-level
    // security give 0 rather than an error. params bind the inner query's $1, $2 and so on.
    long long count(const std::string &sql, const std::vector<std::optional<std::string>> &params = {})
    {
        return std::stoll(db.run("select count(*) from (" + sql + ") rows", params).value());
    }
};

// Rows that belong to the demo nutritionist's practice, one query per table. Patient 2 is
// followed only by the demo nutritionist.
struct ScopedRead
{
    const char *table;
    const char *sql;  // $1: patient 2, or the demo nutritionist for rows keyed by their owner
    // When true, $1 is bound to the demo nutritionist's id instead of patient 2's.
    bool keyedByOwner = false;
};

// Child tables are reached through joins up to meal_plans, so the patient key still selects only
// the practice's rows.
const ScopedRead demoRows[] = {
    {"profiles", "select 1 from profiles where id = $1::uuid"},
    {"professional_clients", "select 1 from professional_clients where client_id = $1::uuid"},
    {"meal_plans", "select 1 from meal_plans where client_id = $1::uuid"},
    {"meal_plan_days", "select 1 from meal_plan_days d join meal_plans p on p.id = d.meal_plan_id where p.client_id = $1::uuid"},
    {"meals", "select 1 from meals m join meal_plan_days d on d.id = m.meal_plan_day_id join meal_plans p on p.id = d.meal_plan_id where p.client_id = $1::uuid"},
    {"meal_items", "select 1 from meal_items i join meals m on m.id = i.meal_id join meal_plan_days d on d.id = m.meal_plan_day_id join meal_plans p on p.id = d.meal_plan_id where p.client_id = $1::uuid"},
    {"anthropometry", "select 1 from anthropometry where client_id = $1::uuid"},
    {"food_logs", "select 1 from food_logs where client_id = $1::uuid"},
    {"water_logs", "select 1 from water_logs where client_id = $1::uuid"},
    {"notifications", "select 1 from notifications where profile_id = $1::uuid", true},
    {"professional_invites", "select 1 from professional_invites where professional_id = $1::uuid", true},
    {"foods (custom)", "select 1 from foods where created_by = $1::uuid", true},
};

// For each table, the demo practice sees something, the second practice sees nothing, and a
// signed-out caller gets either an error or an empty count.
TEST_F(AccessTest, EachNutritionistSeesOnlyTheirOwnPractice)
{
    for (const ScopedRead &read : demoRows) {
        SCOPED_TRACE(read.table);
        const std::string key = read.keyedByOwner ? demoId() : patientId(2);
        db.actAsUser(demoId());
        EXPECT_GT(count(read.sql, {key}), 0);
        db.actAsUser(secondId());
        EXPECT_EQ(count(read.sql, {key}), 0);
        // Signed out: refused outright, or (the public catalogue) nothing of the practice.
        db.actAs("anon");
        // Uses exec, which returns a failure as a result, so the anonymous refusal's sqlstate can
        // be inspected.
        const SqlResult anon = db.exec("select count(*) from (" + std::string(read.sql) + ") rows", {key});
        // 42501 is PostgreSQL's insufficient_privilege. A table open to the anonymous role must
        // instead count 0.
        EXPECT_TRUE(anon.sqlstate == "42501" || (anon.ok() && anon.value() == "0")) << anon.sqlstate;
    }
}

TEST_F(AccessTest, PatientLogsAreVisibleOnlyWhileTheRelationIsActive)
{
    db.actAsUser(demoId());
    // Patient 13 is pending, 15 inactive; both log food and water.
    for (const char *table : {"food_logs", "water_logs"}) {
        SCOPED_TRACE(table);
        // Patient 1's visible logs show that the zero counts below come from the relation's
        // status, not from missing data.
        EXPECT_GT(count(std::string("select 1 from ") + table + " where client_id = $1::uuid", {patientId(1)}), 0);
        EXPECT_EQ(count(std::string("select 1 from ") + table + " where client_id = $1::uuid", {patientId(13)}), 0);
        EXPECT_EQ(count(std::string("select 1 from ") + table + " where client_id = $1::uuid", {patientId(15)}), 0);
    }
    // A former patient stays known by profile; an invitee is not known until they accept.
    EXPECT_GT(count("select 1 from profiles where id = $1::uuid", {patientId(15)}), 0);
    EXPECT_EQ(count("select 1 from profiles where id = $1::uuid", {patientId(13)}), 0);
    // The patient sees their own logs.
    db.actAsUser(patientId(13));
    EXPECT_GT(count("select 1 from food_logs where client_id = $1::uuid", {patientId(13)}), 0);
}

TEST_F(AccessTest, WritesIntoAnotherPracticeAreRefusedWith42501)
{
    db.actAsUser(secondId());
    // $1: patient 2 (followed by the demo nutritionist only), $2: the caller, $3: the demo nutritionist.
    const std::string params = "(select $1::uuid as patient, $2::uuid as caller, $3::uuid as demo) p";
    // Each is an insert that a policy check must reject. The catalogue food is refused even though
    // it names no other user.
    const struct { const char *what; std::string sql; } writes[] = {
        {"measurement of someone else's patient",
         "insert into anthropometry (client_id, measured_by, measured_at) select patient, caller, now() from " + params},
        {"plan assigned to someone else's patient",
         "insert into meal_plans (professional_id, client_id, name) select caller, patient, 'x' from " + params},
        {"plan in another professional's name",
         "insert into meal_plans (professional_id, name) select demo, 'x' from " + params},
        {"relation in another professional's name",
         "insert into professional_clients (professional_id, client_id) select demo, patient from " + params},
        {"food log for a patient", "insert into food_logs (client_id, meal_type) select patient, 'lunch' from " + params},
        {"custom food credited to another user",
         "insert into foods (name, source, created_by, is_public) select 'x', 'custom', demo, false from " + params},
        {"catalogue food",
         "insert into foods (name, source, is_public) select 'x' || patient, 'usda_sr_legacy', true from " + params},
    };
    for (const auto &write : writes) {
        SCOPED_TRACE(write.what);
        // Each must fail with exactly 42501, not succeed and not fail in another way.
        EXPECT_EQ(db.exec(write.sql, {patientId(2), secondId(), demoId()}).sqlstate, "42501");
    }
    // Updates and deletes of invisible rows change nothing.
    db.run("update meal_plans set name = 'hijacked' where professional_id = $1::uuid", {demoId()});
    db.run("delete from professional_clients where professional_id = $1::uuid", {demoId()});
    db.actAsSuperuser();
    EXPECT_EQ(count("select 1 from meal_plans where name = 'hijacked'"), 0);
    EXPECT_GT(count("select 1 from professional_clients where professional_id = $1::uuid", {demoId()}), 0);
}

TEST_F(AccessTest, TheRowPushUpsertsOwnRowsAndMeasurementsOfOwnPatients)
{
    db.actAsUser(demoId());
    // The push sends its rows as upserts keyed by id.
    db.run("insert into meal_plans (id, professional_id, client_id, name, is_active) "
           "values ('11111111-1111-4111-8111-111111111111', $1::uuid, $2::uuid, 'New plan', false) "
           "on conflict (id) do update set name = excluded.name", {demoId(), patientId(2)});
    // The day refers to the plan inserted just above in the same transaction.
    db.run("insert into meal_plan_days (id, meal_plan_id, day_name) values "
           "('22222222-2222-4222-8222-222222222222', '11111111-1111-4111-8111-111111111111', 'Monday')");
    db.run("insert into anthropometry (client_id, measured_by, measured_at, weight_kg) values ($1::uuid, $2::uuid, now(), 70)",
           {patientId(2), demoId()});
    // The demo profile already exists, so this takes the conflict path and only language changes.
    // The proposed row is still the caller's own.
    db.run("insert into profiles (id, email, role, language, created_at, updated_at) "
           "values ($1::uuid, 'demo@altaviasapor.test', 'nutritionist', 'es', now(), now()) "
           "on conflict (id) do update set language = excluded.language", {demoId()});
    // Not for an inactive patient, and not a day under another professional's plan.
    EXPECT_EQ(db.exec("insert into anthropometry (client_id, measured_by, measured_at) values ($1::uuid, $2::uuid, now())",
                      {patientId(15), demoId()}).sqlstate, "42501");
    // "plan:second:17" is a seeded plan of the second practice, so a day cannot be added under it.
    EXPECT_EQ(db.exec("insert into meal_plan_days (meal_plan_id, day_name) values ($1::uuid, 'x')",
                      {seedId("plan:second:17")}).sqlstate, "42501");
}

TEST_F(AccessTest, RelationColumnsFollowWhoseSideTheyAre)
{
    // The professional cannot accept on the patient's behalf or change the goal directly.
    db.actAsUser(demoId());
    // Patient 13 is pending with the demo practice; status is the patient's side of the relation.
    EXPECT_EQ(db.exec("update professional_clients set status = 'active' where client_id = $1::uuid", {patientId(13)}).sqlstate, "42501");
    EXPECT_EQ(db.exec("update professional_clients set goal = 'maintain' where client_id = $1::uuid", {patientId(2)}).sqlstate, "42501");
    // Patient 17 belongs to the second practice; inserting the relation already active is refused.
    EXPECT_EQ(db.exec("insert into professional_clients (professional_id, client_id, status) values ($1::uuid, $2::uuid, 'active')",
                      {demoId(), patientId(17)}).sqlstate, "42501");
    // The push's upsert of an unchanged relation passes.
    db.run("insert into professional_clients (id, professional_id, client_id, service_type) "
           "select id, professional_id, client_id, service_type from professional_clients where client_id = $1::uuid "
           "on conflict (id) do update set professional_id = excluded.professional_id, client_id = excluded.client_id, "
           "service_type = excluded.service_type", {patientId(2)});
    // The patient accepts; the acceptance time is filled in.
    db.actAsUser(patientId(13));
    // The patient activates their own pending row; run is used because this must succeed.
    db.run("update professional_clients set status = 'active' where client_id = $1::uuid", {patientId(13)});
    // Even the patient cannot set goal with a direct update.
    EXPECT_EQ(db.exec("update professional_clients set goal = 'gain' where client_id = $1::uuid", {patientId(13)}).sqlstate, "42501");
    db.actAsSuperuser();
    // Read back as the superuser: accepted_at must be set, though the patient's update did not
    // name it.
    EXPECT_EQ(db.run("select accepted_at is not null from professional_clients where client_id = $1::uuid and professional_id = $2::uuid",
                     {patientId(13), demoId()}).value(), "t");
}

TEST_F(AccessTest, TheProfileRoleIsChosenOnce)
{
    db.actAsUser(demoId());
    // Once the role is confirmed it cannot change, while other columns such as phone remain
    // editable.
    EXPECT_EQ(db.exec("update profiles set role = 'client' where id = $1::uuid", {demoId()}).sqlstate, "42501");
    db.run("update profiles set phone = '+39 333' where id = $1::uuid", {demoId()});
    // A provider account whose role was never confirmed takes the role once.
    db.actAsSuperuser();
    // A user made with no metadata gets an unconfirmed client profile, as the sign-up cases below
    // show; that is what lets the role be chosen once.
    const std::string fresh = db.run("insert into auth.users (email) values ('oauth.user@altaviasapor.test') returning id").value();
    db.actAsUser(fresh);
    // Role and role_confirmed change together; after that the role is fixed.
    db.run("update profiles set role = 'nutritionist', role_confirmed = true where id = $1::uuid", {fresh});
    EXPECT_EQ(db.exec("update profiles set role = 'trainer' where id = $1::uuid", {fresh}).sqlstate, "42501");
}

TEST_F(AccessTest, SignUpCreatesTheProfileFromItsMetadata)
{
    // Each case gives the metadata sent at sign-up and the profile expected. full_name is trimmed,
    // a role of "admin" falls back to an unconfirmed client, and language defaults to "en".
    const struct { const char *metadata; const char *role; const char *confirmed; const char *language; const char *name; } cases[] = {
        {R"({"full_name":" Ana Gil ","role":"nutritionist"})", "nutritionist", "t", "en", "Ana Gil"},
        {R"({"role":"admin","language":"it"})", "client", "f", "it", ""},
        {"{}", "client", "f", "en", ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.metadata);
        const std::string id = db.run("insert into auth.users (email, raw_user_meta_data) values ($1, $2::jsonb) returning id",
                                      {"Signup" + std::to_string(n++) + "@Altaviasapor.test", c.metadata}).value();
        const SqlResult row = db.run("select role, role_confirmed, language, coalesce(full_name, ''), email from profiles where id = $1::uuid", {id});
        // Exactly one profile per sign-up, so the indexing below is valid.
        ASSERT_EQ(row.rows.size(), 1u);
        EXPECT_EQ(*row.rows[0][0], c.role);
        EXPECT_EQ(*row.rows[0][1], c.confirmed);
        EXPECT_EQ(*row.rows[0][2], c.language);
        EXPECT_EQ(*row.rows[0][3], c.name);
        EXPECT_EQ(row.rows[0][4]->find_first_of("SA"), std::string::npos);  // stored lower-cased
    }
}

// The plan is deleted by its owner, and the superuser then confirms that days, a meal and an item
// under it are gone, though only the plan was named.
TEST_F(AccessTest, DeletingAPlanTakesItsWholeTree)
{
    const std::string plan = seedId("plan:demo:1");
    db.actAsUser(demoId());
    db.run("delete from meal_plans where id = $1::uuid", {plan});
    db.actAsSuperuser();
    EXPECT_EQ(count("select 1 from meal_plan_days where meal_plan_id = $1::uuid", {plan}), 0);
    EXPECT_EQ(count("select 1 from meal_items i where i.id = $1::uuid", {seedId("plan:demo:1:day:1:meal:1:item:1")}), 0);
    EXPECT_EQ(count("select 1 from meals where id = $1::uuid", {seedId("plan:demo:1:day:1:meal:1")}), 0);
}

TEST_F(AccessTest, AvatarsAreWrittenOnlyUnderTheOwnFolder)
{
    db.actAsUser(demoId());
    // The object name's first folder is the caller's id, so this insert must pass.
    db.run("insert into storage.objects (bucket_id, name, owner) values ('avatars', $1, $2::uuid)",
           {demoId() + "/avatar.png", demoId()});
    // The caller's owner id in another user's folder is refused by policy.
    EXPECT_EQ(db.exec("insert into storage.objects (bucket_id, name, owner) values ('avatars', $1, $2::uuid)",
                      {secondId() + "/avatar.png", demoId()}).sqlstate, "42501");
    // A path that starts in the own folder but climbs out with ".." is rejected with 23514, a
    // check-constraint violation, rather than 42501.
    EXPECT_EQ(db.exec("insert into storage.objects (bucket_id, name, owner) values ('avatars', $1, $2::uuid)",
                      {demoId() + "/../" + secondId() + "/avatar.png", demoId()}).sqlstate, "23514");
    // Reading avatars needs no sign-in: the anonymous role sees the object just written.
    db.actAs("anon");
    EXPECT_EQ(count("select 1 from storage.objects where name = $1", {demoId() + "/avatar.png"}), 1);
}

} // namespace
