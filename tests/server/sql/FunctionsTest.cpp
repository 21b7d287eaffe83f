// Server functions: each one's success, its error signals, and that a refused call changes
// nothing. Calls run as `authenticated` with the caller's claims, as the gateway makes them.
#include "PgSession.h"

#include <gtest/gtest.h>

using namespace sapor::test;

namespace {

class FunctionsTest : public ::testing::Test
{
protected:
    // Every helper and test shares this one session, and a role switch stays in force on it. After
    // any helper runs, the session is left as superuser. That is why tests call actAsUser again
    // before their next call as a professional or patient.
    PgSession db;

    // Reads as superuser so the check sees every row whatever the caller may see. It returns
    // value() of the result, which the tests compare as text (counts come back as "0", "1" and so
    // on). As a side effect it leaves the session as superuser.
    std::string superValue(const std::string &sql, const std::vector<std::optional<std::string>> &params = {})
    {
        db.actAsSuperuser();
        return db.run(sql, params).value();
    }

    // Tells a cleared goal from a missing relation. coalesce turns a null goal into "-", and a
    // missing nutrition relation gives "(none)". Because coalesce never yields null, dereferencing
    // the first cell of a returned row is always valid.
    std::string goalOf(const std::string &professional, const std::string &client)
    {
        db.actAsSuperuser();
        const SqlResult r = db.run("select coalesce(goal, '-') from professional_clients "
                                   "where professional_id = $1::uuid and client_id = $2::uuid and service_type = 'nutrition'",
                                   {professional, client});
        return r.rows.empty() ? "(none)" : *r.rows[0][0];
    }
};

TEST_F(FunctionsTest, AnonymousCallersAreAskedToAuthenticate)
{
    db.actAs("anon");
    // 42501 is PostgreSQL's insufficient_privilege, which the anon role gets before any function
    // logic runs.
    EXPECT_EQ(db.exec("select public.touch_last_seen()").sqlstate, "42501");
    // The role is authenticated but no user claims are set. The function itself must notice the
    // missing user, so the message text is checked as well as the sqlstate.
    db.actAs("authenticated");  // a token without a user
    const SqlResult r = db.exec("select * from public.create_professional_invite('a@b.test', 'nutrition')");
    EXPECT_EQ(r.sqlstate, "42501");
    EXPECT_NE(r.message.find("must be authenticated"), std::string::npos);
}

TEST_F(FunctionsTest, InviteClientLinksARegisteredPatientOnce)
{
    db.actAsSuperuser();
    // Inserting into auth.users with role client in the metadata creates a registered patient
    // account. The returned id is what invite_client must resolve the address to.
    const std::string fresh = db.run("insert into auth.users (email, raw_user_meta_data) "
                                     "values ('fresh.patient@altaviasapor.test', '{\"role\":\"client\"}') returning id").value();
    db.actAsUser(demoId());
    // The address is padded and mixed-case. The expected columns show the function trims and
    // lowercases it before lookup and returns the normalized form.
    const SqlResult row = db.run("select relation_id, client_id, client_email from public.invite_client('  Fresh.Patient@AltaviaSapor.test ')");
    ASSERT_EQ(row.rows.size(), 1u);
    EXPECT_EQ(*row.rows[0][1], fresh);
    EXPECT_EQ(*row.rows[0][2], "fresh.patient@altaviasapor.test");
    EXPECT_EQ(superValue("select status from professional_clients where id = $1::uuid", {*row.rows[0][0]}), "pending");

    // Refusals are matched by the code inside the message, not by sqlstate. Order matters: the
    // first address is refused only because the call above already left it pending.
    const struct { const char *email; const char *code; } refusals[] = {
        {"fresh.patient@altaviasapor.test", "CLIENT_ALREADY_INVITED"},  // pending
        {"patient01@altaviasapor.test", "CLIENT_ALREADY_INVITED"},      // active
        {"nobody@altaviasapor.test", "CLIENT_NOT_FOUND"},
        {"second@altaviasapor.test", "CLIENT_NOT_FOUND"},               // not a patient account
        {"not an address", "CLIENT_NOT_FOUND"},
    };
    // Each iteration switches role itself, so a case does not depend on what the one before it
    // left.
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.email);
        db.actAsUser(demoId());
        const SqlResult r = db.exec("select * from public.invite_client($1)", {refusal.email});
        EXPECT_NE(r.message.find(refusal.code), std::string::npos) << r.message;
    }
    // An inactive relation comes back as a new pending invitation.
    db.actAsUser(demoId());
    db.run("select * from public.invite_client('patient15@altaviasapor.test')");
    // superValue is used here because the caller's role may not see the relation's status
    // directly; the lookup is by the professional and patient pair, not by relation id.
    EXPECT_EQ(superValue("select status from professional_clients where professional_id = $1::uuid and client_id = $2::uuid",
                         {demoId(), patientId(15)}), "pending");
    // Patients do not invite.
    db.actAsUser(patientId(1));
    // A patient caller gets the privilege error rather than one of the codes above.
    EXPECT_EQ(db.exec("select * from public.invite_client('patient02@altaviasapor.test')").sqlstate, "42501");
}

TEST_F(FunctionsTest, PatientSettersWorkOnlyForOwnPatientsAndValidValues)
{
    db.actAsUser(demoId());
    db.run("select public.set_patient_goal($1::uuid, 'gain')", {patientId(2)});
    db.run("select public.set_patient_demographics($1::uuid, 'female', '1990-04-05')", {patientId(2)});
    db.run("select public.set_patient_anthro_formula($1::uuid, 'yuhasz6')", {patientId(2)});
    EXPECT_EQ(goalOf(demoId(), patientId(2)), "gain");
    // Concatenating the three columns checks them in one value. birth_date prints in ISO form, so
    // "1990-04-05" round-trips unchanged.
    EXPECT_EQ(superValue("select sex || ' ' || birth_date || ' ' || default_anthro_formula from profiles where id = $1::uuid",
                         {patientId(2)}), "female 1990-04-05 yuhasz6");
    // Replaying the same call writes the same values; null clears.
    db.actAsUser(demoId());
    db.run("select public.set_patient_goal($1::uuid, null)", {patientId(2)});
    // The second null call must succeed as well, which shows clearing an already cleared goal is
    // not an error.
    db.run("select public.set_patient_goal($1::uuid, null)", {patientId(2)});
    EXPECT_EQ(goalOf(demoId(), patientId(2)), "-");

    // Each row runs as the demo professional. 22023 (invalid_parameter_value) marks an unknown
    // option. 22P02 comes from the $1::uuid cast in the statement, before the function runs. 22008
    // marks a future birth date that parses. 22007 marks text that is not a date at all.
    const struct { const char *call; std::string client; const char *sqlstate; } refusals[] = {
        {"select public.set_patient_goal($1::uuid, 'bulk')", patientId(2), "22023"},
        {"select public.set_patient_goal($1::uuid, 'lose')", patientId(17), "42501"},   // the other practice's
        {"select public.set_patient_goal($1::uuid, 'lose')", patientId(15), "42501"},   // inactive
        {"select public.set_patient_goal($1::uuid, 'lose')", "00000000-0000-4000-8000-000000000000", "42501"},
        {"select public.set_patient_goal($1::uuid, 'lose')", "not-a-uuid", "22P02"},
        {"select public.set_patient_demographics($1::uuid, 'other', null)", patientId(2), "22023"},
        {"select public.set_patient_demographics($1::uuid, null, '2999-01-01')", patientId(2), "22008"},
        {"select public.set_patient_demographics($1::uuid, null, 'yesterday-ish')", patientId(2), "22007"},
        {"select public.set_patient_demographics($1::uuid, 'male', null)", patientId(17), "42501"},
        {"select public.set_patient_anthro_formula($1::uuid, 'magic')", patientId(2), "22023"},
        {"select public.set_patient_anthro_formula($1::uuid, 'kerr5')", patientId(18), "42501"},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.call) + " " + refusal.client);
        db.actAsUser(demoId());
        EXPECT_EQ(db.exec(refusal.call, {refusal.client}).sqlstate, refusal.sqlstate);
    }
    // The goal is still the cleared "-", so none of the refused calls wrote anything.
    EXPECT_EQ(goalOf(demoId(), patientId(2)), "-");
    // The other practice's patient keeps its seeded goal and sex, even though demo tried to
    // overwrite both.
    EXPECT_EQ(goalOf(secondId(), patientId(17)), "maintain");
    EXPECT_EQ(superValue("select sex from profiles where id = $1::uuid", {patientId(17)}), "female");
}

TEST_F(FunctionsTest, DeletingAPatientRemovesTheirPlansAndRelationOnly)
{
    // This plan belongs to the relation being deleted; its days are the evidence that plans go
    // with the relation.
    const std::string plan = seedId("plan:demo:3");
    db.actAsUser(demoId());
    db.run("select public.delete_nutrition_patient($1::uuid)", {patientId(3)});
    EXPECT_EQ(superValue("select count(*) from professional_clients where professional_id = $1::uuid and client_id = $2::uuid",
                         {demoId(), patientId(3)}), "0");
    EXPECT_EQ(superValue("select count(*) from meal_plan_days where meal_plan_id = $1::uuid", {plan}), "0");
    // The patient's account, measurements, logs and other professionals stay; templates too.
    EXPECT_NE(superValue("select count(*) from anthropometry where client_id = $1::uuid", {patientId(3)}), "0");
    EXPECT_NE(superValue("select count(*) from food_logs where client_id = $1::uuid", {patientId(3)}), "0");
    // The one remaining relation is with a different professional, which the deletion must not
    // touch.
    EXPECT_EQ(superValue("select count(*) from professional_clients where client_id = $1::uuid", {patientId(3)}), "1");
    // Templates share the professional but have no patient, so deleting a patient must leave them.
    EXPECT_EQ(superValue("select count(*) from meal_plans where id = $1::uuid", {seedId("plan:demo:template:1")}), "1");
    // A replay finds nothing left to do and succeeds.
    db.actAsUser(demoId());
    // run is used because the replay is expected to succeed with nothing left to remove.
    db.run("select public.delete_nutrition_patient($1::uuid)", {patientId(3)});

    // A gym-managed patient is refused and kept.
    const SqlResult gym = db.exec("select public.delete_nutrition_patient($1::uuid)", {patientId(12)});
    EXPECT_NE(gym.message.find("GYM_MANAGED_PATIENT"), std::string::npos);
    // Another practice's patient: nothing of theirs changes.
    db.run("select public.delete_nutrition_patient($1::uuid)", {patientId(17)});
    EXPECT_EQ(superValue("select count(*) from professional_clients where client_id = $1::uuid", {patientId(12)}), "1");
    EXPECT_EQ(superValue("select count(*) from meal_plans where client_id = $1::uuid", {patientId(17)}), "1");
}

TEST_F(FunctionsTest, NotificationPrefsMergeOnlyKnownFlags)
{
    db.actAsUser(demoId());
    // Only one flag is sent. The result still holds all three known flags, so the stored prefs are
    // merged into and not replaced.
    const std::string merged = db.run("select public.merge_notification_prefs('{\"patient_water_goal\": false}'::jsonb)::text").value();
    // jsonb text output orders keys by length first: email_marketing has 15 characters,
    // patient_water_goal 18 and patient_logged_meal 19. That makes this exact string comparison
    // stable.
    EXPECT_EQ(merged, R"({"email_marketing": false, "patient_water_goal": false, "patient_logged_meal": false})");
    // A string value, an unknown key, an array and a bare scalar are each refused with
    // invalid_parameter_value.
    for (const char *bad : {R"({"patient_water_goal": "no"})", R"({"is_admin": true})", "[]", "true"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(db.exec("select public.merge_notification_prefs($1::jsonb)", {bad}).sqlstate, "22023");
    }
    // The stored value still equals the first merge, so none of the refused inputs was partly
    // applied.
    EXPECT_EQ(superValue("select notification_prefs::text from profiles where id = $1::uuid", {demoId()}), merged);
}

TEST_F(FunctionsTest, TouchLastSeenStampsTheCallerOnly)
{
    db.actAsUser(demoId());
    db.run("select public.touch_last_seen()");
    // Exactly one profile has a stamp, so the call wrote only the caller's row and no other.
    EXPECT_EQ(superValue("select count(*) from profiles where last_seen_at is not null"), "1");
    // The column is the server's: a direct write is refused.
    db.actAsUser(demoId());
    // The update goes straight at the table as the user. 42501 here means the role lacks privilege
    // on the column itself.
    EXPECT_EQ(db.exec("update profiles set last_seen_at = now() - interval '1 year' where id = $1::uuid", {demoId()}).sqlstate, "42501");
}

TEST_F(FunctionsTest, RemindersAreLimitedToOnePerDayPerPatientAndReason)
{
    db.actAsUser(demoId());
    // The return value is the next allowed time, formatted as UTC ISO text with milliseconds. An
    // exact match against now() + 24 hours needs now() to give the same instant in both
    // statements, as it does within one transaction.
    const std::string next = db.run("select public.send_patient_reminder($1::uuid, 'no_logs')", {patientId(6)}).value();
    EXPECT_EQ(next, superValue("select to_char((now() + interval '24 hours') at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"));
    db.actAsUser(demoId());
    const SqlResult again = db.exec("select public.send_patient_reminder($1::uuid, 'no_logs')", {patientId(6)});
    // A repeat with the same reason is refused with this custom sqlstate. detail carries the same
    // next-allowed time the first call returned.
    EXPECT_EQ(again.sqlstate, "P0429");
    EXPECT_EQ(again.detail, next);
    // Another reason is its own limit; the patient is told.
    db.run("select public.send_patient_reminder($1::uuid, 'measurement')", {patientId(6)});
    // Two reminder notifications now exist for the patient: one for no_logs and one for
    // measurement.
    EXPECT_EQ(superValue("select count(*) from notifications where profile_id = $1::uuid and type = 'nutritionist_reminder'",
                         {patientId(6)}), "2");

    // An unknown reason is a parameter error. A pending patient and another practice's patient are
    // both privilege errors.
    const struct { std::string client; const char *reason; const char *sqlstate; } refusals[] = {
        {patientId(6), "because", "22023"},
        {patientId(13), "no_logs", "42501"},  // pending: not following yet
        {patientId(17), "no_logs", "42501"},  // the other practice's
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.reason);
        db.actAsUser(demoId());
        EXPECT_EQ(db.exec("select public.send_patient_reminder($1::uuid, $2)", {refusal.client, refusal.reason}).sqlstate,
                  refusal.sqlstate);
    }
}

TEST_F(FunctionsTest, CrossProfessionalNameNeedsThePatientsConsent)
{
    db.actAsUser(demoId());
    // Patient 3's relation allows cross-professional sharing in the seed, so the trainer's name
    // comes back.
    EXPECT_EQ(db.run("select public.cross_professional_name($1::uuid, $2::uuid)", {trainerId(), patientId(3)}).value(),
              "Tomás Herrera");
    // No consent from patient 2; the trainer does not train patient 1.
    EXPECT_EQ(db.exec("select public.cross_professional_name($1::uuid, $2::uuid)", {trainerId(), patientId(2)}).sqlstate, "42501");
    db.actAsSuperuser();
    // Consent is granted on demo's relation with patient 1. The next call is still refused because
    // the trainer has no relation with that patient, so consent alone is not enough.
    db.run("update professional_clients set share_cross_data = true where professional_id = $1::uuid and client_id = $2::uuid",
           {demoId(), patientId(1)});
    db.actAsUser(demoId());
    EXPECT_EQ(db.exec("select public.cross_professional_name($1::uuid, $2::uuid)", {trainerId(), patientId(1)}).sqlstate, "42501");
    // With consent, the nutritionist also reads the trainer's relation and routines.
    EXPECT_EQ(db.run("select count(*) from professional_clients where client_id = $1::uuid and service_type = 'training'",
                     {patientId(3)}).value(), "1");
    // The joins count the exercises across the routine's days; the seeded training program for
    // patient 3 has 7.
    EXPECT_EQ(db.run("select count(*) from routines r join routine_days d on d.routine_id = r.id "
                     "join exercises e on e.routine_day_id = d.id where r.client_id = $1::uuid", {patientId(3)}).value(), "7");
    // Without consent, patient 2's routines count as zero from the nutritionist's view.
    EXPECT_EQ(db.run("select count(*) from routines where client_id = $1::uuid", {patientId(2)}).value(), "0");
}

TEST_F(FunctionsTest, DeleteAccountRefusesASoleGymOwnerAndOtherwiseRemovesEverything)
{
    db.actAsUser(secondId());
    // 23503 is foreign_key_violation. The message asks the owner to transfer or close the gym
    // first, and the account is left in place.
    const SqlResult owner = db.exec("select public.delete_account()");
    EXPECT_EQ(owner.sqlstate, "23503");
    EXPECT_NE(owner.message.find("transfer or close"), std::string::npos);
    EXPECT_EQ(superValue("select count(*) from auth.users where id = $1::uuid", {secondId()}), "1");

    db.actAsUser(demoId());
    db.run("select public.delete_account()");
    // Each query takes the deleted user's id as $1. Every table that refers to them by that id
    // must be empty afterwards.
    for (const char *sql : {"select count(*) from auth.users where id = $1::uuid",
                            "select count(*) from profiles where id = $1::uuid",
                            "select count(*) from meal_plans where professional_id = $1::uuid",
                            "select count(*) from professional_clients where professional_id = $1::uuid",
                            "select count(*) from foods where created_by = $1::uuid",
                            "select count(*) from notifications where profile_id = $1::uuid"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(superValue(sql, {demoId()}), "0");
    }
    // The patients keep their accounts and their own data.
    EXPECT_NE(superValue("select count(*) from food_logs where client_id = $1::uuid", {patientId(2)}), "0");
}

// --- invites by link ---------------------------------------------------------------------------

TEST_F(FunctionsTest, CreateInviteReturnsTheOpenInviteOfAnAddress)
{
    db.actAsUser(demoId());
    // The address is padded and mixed-case; the stored form checked below is trimmed and
    // lowercased.
    const SqlResult first = db.run("select invite_id, token, url, expires_at from public.create_professional_invite(' Someone@Example.test ', 'nutrition')");
    ASSERT_EQ(first.rows.size(), 1u);
    // This checks that the url ends with the token. The suffix is taken from the url's length
    // minus the token's: a 40-character url and a 10-character token compare the last 10
    // characters.
    EXPECT_EQ(first.rows[0][2]->substr(first.rows[0][2]->size() - first.rows[0][1]->size()), *first.rows[0][1]);
    // A trailing Z shows expires_at is returned as UTC text.
    EXPECT_EQ(first.rows[0][3]->back(), 'Z');
    const SqlResult again = db.run("select invite_id, token from public.create_professional_invite('someone@example.test', 'nutrition')");
    // The normalized address matches the open invite, so the same id and token come back and no
    // new row is made.
    EXPECT_EQ(again.rows[0], std::vector<std::optional<std::string>>({first.rows[0][0], first.rows[0][1]}));
    EXPECT_EQ(db.run("select email from professional_invites where id = $1::uuid", {*first.rows[0][0]}).value(), "someone@example.test");

    // The seeded invite 2 has expired: asking again renews it (same id, new token and validity).
    const SqlResult renewed = db.run("select invite_id, token, expires_at::timestamptz > now() from public.create_professional_invite('late.patient@altaviasapor.test', 'nutrition')");
    EXPECT_EQ(*renewed.rows[0][0], seedId("invite:2"));
    EXPECT_NE(*renewed.rows[0][1], "demo-invite-token-2");
    EXPECT_EQ(*renewed.rows[0][2], "t");
}

TEST_F(FunctionsTest, InviteFunctionsReportTheirErrorCodes)
{
    db.actAsSuperuser();
    // This seeds an invite already claimed, with a fixed id, so the cases can test refusals on
    // used invites.
    db.run("insert into professional_invites (id, professional_id, email, token, claimed_at) "
           "values ('33333333-3333-4333-8333-333333333333', $1::uuid, 'used@altaviasapor.test', 'used-token', now())", {demoId()});
    const std::string open = seedId("invite:1");
    const std::string expired = seedId("invite:2");
    const std::string used = "33333333-3333-4333-8333-333333333333";
    // Each case must fail and carry its code in the message. Active relations and another
    // practice's relations both report INVITATION_NOT_FOUND, so the caller cannot tell them apart.
    const struct { const char *call; std::vector<std::optional<std::string>> args; const char *code; } cases[] = {
        {"select * from public.create_professional_invite($1, 'nutrition')", {"patient01@altaviasapor.test"}, "ACCOUNT_EXISTS"},
        {"select * from public.create_professional_invite($1, 'nutrition')", {"no-at-sign"}, "INVALID_EMAIL"},
        {"select * from public.create_professional_invite($1, 'yoga')", {"x@y.test"}, "INVALID_SERVICE_TYPE"},
        {"select * from public.update_professional_invite_email($1::uuid, $2)", {open, "late.patient@altaviasapor.test"}, "INVITE_ALREADY_EXISTS"},
        {"select * from public.update_professional_invite_email($1::uuid, $2)", {expired, "x@y.test"}, "INVITE_EXPIRED"},
        {"select * from public.update_professional_invite_email($1::uuid, $2)", {used, "x@y.test"}, "INVITE_ALREADY_USED"},
        {"select * from public.update_professional_invite_email($1::uuid, $2)", {open, "bad"}, "INVALID_EMAIL"},
        {"select * from public.delete_professional_invite($1::uuid)", {"00000000-0000-4000-8000-000000000000"}, "INVITE_NOT_FOUND"},
        {"select * from public.delete_professional_invite($1::uuid)", {used}, "INVITE_ALREADY_USED"},
        {"select * from public.resend_invitation($1::uuid)", {seedId("relation:demo:1")}, "INVITATION_NOT_FOUND"},  // active
        {"select * from public.resend_invitation($1::uuid)", {seedId("relation:second:1")}, "INVITATION_NOT_FOUND"},  // not ours
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        db.actAsUser(demoId());
        const SqlResult r = db.exec(c.call, c.args);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.message.find(c.code), std::string::npos) << r.message;
    }
    // The other practice cannot touch the demo invites, and is told they do not exist.
    db.actAsUser(secondId());
    EXPECT_NE(db.exec("select * from public.delete_professional_invite($1::uuid)", {open}).message.find("INVITE_NOT_FOUND"),
              std::string::npos);
    // The demo count includes the claimed invite inserted above. Three remaining shows no case and
    // no foreign call deleted one.
    EXPECT_EQ(superValue("select count(*) from professional_invites where professional_id = $1::uuid", {demoId()}), "3");
}

TEST_F(FunctionsTest, UpdatingAnInviteAddressIssuesANewLinkAndDeleteRemovesIt)
{
    const std::string open = seedId("invite:1");
    db.actAsUser(demoId());
    // The new address is stored normalized. The id is kept, but the token is replaced, so any link
    // already sent stops matching.
    const SqlResult updated = db.run("select invite_id, token from public.update_professional_invite_email($1::uuid, 'Fixed@Example.test')", {open});
    EXPECT_EQ(*updated.rows[0][0], open);
    EXPECT_NE(*updated.rows[0][1], "demo-invite-token-1");
    // Changing the address resets send_count to 0 and clears sent_at, so the sending limits start
    // over for the new recipient.
    EXPECT_EQ(db.run("select email || ' ' || send_count || ' ' || (sent_at is null) from professional_invites where id = $1::uuid",
                     {open}).value(), "fixed@example.test 0 true");
    // The delete returns the id it removed, and the count then shows the row is gone.
    EXPECT_EQ(db.run("select invite_id from public.delete_professional_invite($1::uuid)", {open}).value(), open);
    EXPECT_EQ(db.run("select count(*) from professional_invites where id = $1::uuid", {open}).value(), "0");
}

TEST_F(FunctionsTest, ResendInvitationIsLimitedToOncePerDay)
{
    const std::string relation = seedId("relation:demo:13");
    db.actAsUser(demoId());
    const SqlResult sent = db.run("select relation_id, invited_at from public.resend_invitation($1::uuid)", {relation});
    EXPECT_EQ(*sent.rows[0][0], relation);
    const SqlResult again = db.exec("select * from public.resend_invitation($1::uuid)", {relation});
    // PT-prefixed sqlstates let PostgREST answer with the HTTP status in the code, here 429. The
    // hint gives the wait in seconds; 86399 is accepted as well because a second may tick between
    // the two calls.
    EXPECT_EQ(again.sqlstate, "PT429");
    EXPECT_NE(again.message.find("RESEND_TOO_SOON"), std::string::npos);
    EXPECT_TRUE(again.hint == "retry after 86400 seconds" || again.hint == "retry after 86399 seconds") << again.hint;
    // Only the first resend created a notification; the throttled one added none.
    EXPECT_EQ(superValue("select count(*) from notifications where profile_id = $1::uuid and type = 'invitation_reminder'",
                         {patientId(13)}), "1");
}

TEST_F(FunctionsTest, InviteEmailsAreLimitedInNumberAndPace)
{
    const std::string open = seedId("invite:1");  // e-mailed once, two days ago
    db.actAsUser(demoId());
    // Registering a send raises the count from the seeded 1 to 2.
    EXPECT_EQ(db.run("select send_count from public.register_professional_invite_send($1::uuid)", {open}).value(), "2");
    const SqlResult throttled = db.exec("select * from public.register_professional_invite_send($1::uuid)", {open});
    EXPECT_EQ(throttled.sqlstate, "PT429");
    EXPECT_NE(throttled.message.find("SEND_THROTTLED"), std::string::npos);
    // The pace limit is 300 seconds between sends; 299 is accepted for the same tick as above.
    EXPECT_TRUE(throttled.hint == "retry after 300 seconds" || throttled.hint == "retry after 299 seconds") << throttled.hint;
    db.actAsSuperuser();
    // With the last send an hour ago, the 300-second pace no longer applies. A count of 5 then
    // triggers the total limit instead.
    db.run("update professional_invites set send_count = 5, sent_at = now() - interval '1 hour' where id = $1::uuid", {open});
    db.actAsUser(demoId());
    EXPECT_NE(db.exec("select * from public.register_professional_invite_send($1::uuid)", {open}).message.find("INVITE_SEND_LIMIT"),
              std::string::npos);
}

TEST_F(FunctionsTest, SigningUpThroughAnInviteLinksThePatient)
{
    db.actAsSuperuser();
    // The insert alone links the patient: no function is called, so the work runs as a side effect
    // of creating the auth user. The token is read from raw_user_meta_data.
    const std::string patient = db.run(
        "insert into auth.users (email, raw_user_meta_data) values ('new.patient@altaviasapor.test', "
        "'{\"role\":\"client\",\"invite_token\":\"demo-invite-token-1\"}') returning id").value();
    EXPECT_EQ(db.run("select status from professional_clients where professional_id = $1::uuid and client_id = $2::uuid",
                     {demoId(), patient}).value(), "active");
    // The invite records who claimed it, and the professional gets a notification whose data names
    // the new client.
    EXPECT_EQ(db.run("select claimed_by from professional_invites where id = $1::uuid", {seedId("invite:1")}).value(), patient);
    EXPECT_EQ(db.run("select count(*) from notifications where profile_id = $1::uuid and type = 'patient_accepted_invite' "
                     "and data ->> 'clientId' = $2", {demoId(), patient}).value(), "1");
    // A used token links nobody else.
    const std::string other = db.run(
        "insert into auth.users (email, raw_user_meta_data) values ('other@altaviasapor.test', "
        "'{\"invite_token\":\"demo-invite-token-1\"}') returning id").value();
    EXPECT_EQ(db.run("select count(*) from professional_clients where client_id = $1::uuid", {other}).value(), "0");
}

} // namespace
