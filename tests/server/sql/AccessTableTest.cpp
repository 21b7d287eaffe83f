// Who may do what to whose patient: every table and function that reaches a patient's data,
// probed by one practice against five patients built through the real flows (invitation by
// address, acceptance by the patient), then the same with the two practices swapped.
#include "PgSession.h"

#include <gtest/gtest.h>

#include <array>

using namespace sapor::test;

namespace {

// The five patients as one practice (`me`) sees them; `other` is the second practice.
enum Subject { OwnActive, OwnPending, OthersActive, OthersPending, Sharing, SubjectCount };
// Indexed by Subject, so its order must match the enum; it is used only to name the subject in
// failure messages.
const char *const subjectNames[SubjectCount] = {"own active patient", "own pending invitation",
                                                "another practice's active patient",
                                                "another practice's pending invitation",
                                                "own patient who shares data with another practice"};

// One account made by newAccount. The id binds the PatientId argument, and the email binds the
// PatientEmail argument that invite_client looks up.
struct Patient
{
    std::string id;
    std::string email;
};

// The values a probe binds, in the order its SQL numbers them.
enum Arg { PatientId, MeId, OtherId, PatientEmail };

// One row of the access table: a statement run as the probing practice against each of the five
// patients in turn, with the outcome expected for each.
struct Probe
{
    const char *what;
    // Each entry becomes the next positional parameter, so args[0] binds $1. The bind lambda in
    // allowed turns each into the patient's id or address, or into either practice's id.
    std::vector<Arg> args;
    const char *sql;  // a read counts rows: allowed when it sees any
    // 'Y' allowed, 'N' refused, '-' nothing to probe; one per Subject.
    const char *expected;
    // When true, sql is wrapped in a count, so a refusal by row-level security shows up as zero
    // rows seen rather than as an error.
    bool isRead = false;
    // For calls that succeed either way: run as the superuser afterwards, allowed when true.
    const char *effect = nullptr;
    // The parameters of effect, resolved the same way as args.
    std::vector<Arg> effectArgs = {};
};

// Each expected string reads left to right in Subject order. For example, "-NN-Y" on the other
// practice's measurements: own active has none to see, own pending and others' active are hidden,
// others' pending was never measured, and the sharing patient's are visible because they accepted
// with share_cross_data set.
const Probe probes[] = {
    // Reads.
    {"profiles: read the patient's profile", {PatientId}, "select 1 from profiles where id = $1::uuid", "YNNNY", true},
    {"professional_clients: read the own relation", {PatientId, MeId},
     "select 1 from professional_clients where client_id = $1::uuid and professional_id = $2::uuid", "YY--Y", true},
    {"professional_clients: read the other practice's relation", {PatientId, OtherId},
     "select 1 from professional_clients where client_id = $1::uuid and professional_id = $2::uuid", "-NNNN", true},
    {"anthropometry: read the own measurements", {PatientId, MeId},
     "select 1 from anthropometry where client_id = $1::uuid and measured_by = $2::uuid", "Y---Y", true},
    {"anthropometry: read what the patient recorded", {PatientId},
     "select 1 from anthropometry where client_id = $1::uuid and measured_by = $1::uuid", "YNNNY", true},
    {"anthropometry: read the other practice's measurements", {PatientId, OtherId},
     "select 1 from anthropometry where client_id = $1::uuid and measured_by = $2::uuid", "-NN-Y", true},
    {"food_logs: read", {PatientId}, "select 1 from food_logs where client_id = $1::uuid", "YNNNY", true},
    {"water_logs: read", {PatientId}, "select 1 from water_logs where client_id = $1::uuid", "YNNNY", true},
    // Row writes.
    {"profiles: update the patient's phone", {PatientId},
     "with changed as (update profiles set phone = '+1 555' where id = $1::uuid returning 1) select count(*) from changed",
     "NNNNN"},
    {"professional_clients: insert a relation row", {MeId, PatientId},
     "insert into professional_clients (professional_id, client_id, service_type) values ($1::uuid, $2::uuid, 'training')",
     "NNNNN"},
    {"anthropometry: insert a measurement", {PatientId, MeId},
     "insert into anthropometry (client_id, measured_by, measured_at) values ($1::uuid, $2::uuid, now())", "YNNNY"},
    {"meal_plans: assign a plan", {MeId, PatientId},
     "insert into meal_plans (professional_id, client_id, name) values ($1::uuid, $2::uuid, 'Plan')", "YNNNY"},
    {"routines: write a routine", {MeId, PatientId},
     "insert into routines (professional_id, client_id, name) values ($1::uuid, $2::uuid, 'Routine')", "YNNNY"},
    // Server functions.
    {"invite_client", {PatientEmail}, "select * from public.invite_client($1)", "NNYYN"},
    {"set_patient_goal (the relation's own column)", {PatientId}, "select public.set_patient_goal($1::uuid, 'gain')",
     "YYNNY"},
    {"set_patient_demographics", {PatientId},
     "select public.set_patient_demographics($1::uuid, 'female', '1990-01-01')", "YNNNY"},
    {"set_patient_anthro_formula", {PatientId}, "select public.set_patient_anthro_formula($1::uuid, 'kerr5')", "YNNNY"},
    {"send_patient_reminder", {PatientId}, "select public.send_patient_reminder($1::uuid, 'measurement')", "YNNNY"},
    {"cross_professional_name", {OtherId, PatientId}, "select public.cross_professional_name($1::uuid, $2::uuid)",
     "NNNNY"},
    {"delete_nutrition_patient: removes the own relation", {PatientId}, "select public.delete_nutrition_patient($1::uuid)",
     "YY--Y", false,
     "select not exists (select 1 from professional_clients where client_id = $1::uuid and professional_id = $2::uuid)",
     {PatientId, MeId}},
};

class AccessTableTest : public ::testing::Test
{
protected:
    PgSession db;
    int accounts = 0;

    // Creates a sign-up as the superuser, with the role carried in the metadata. The increasing
    // counter keeps each address unique within one test: the third account made as "client" is
    // prefixed "access-client3".
    Patient newAccount(const std::string &role)
    {
        db.actAsSuperuser();
        const std::string email = "access-" + role + std::to_string(++accounts) + "@altaviasapor.test";
        const std::string id = db.run("insert into auth.users (email, raw_user_meta_data) values ($1, jsonb_build_object('role', $2::text)) "
                                      "returning id", {email, role}).value();
        return {id, email};
    }

    // Invites by address under the professional's own identity, through the same server function
    // the probes call.
    void invite(const std::string &professional, const Patient &patient)
    {
        db.actAsUser(professional);
        db.run("select * from public.invite_client($1)", {patient.email});
    }

    // Acts as the patient and activates the row this professional's invitation created. share sets
    // share_cross_data and is passed as the text "true" or "false". If no such row exists, the
    // update matches nothing.
    void accept(const Patient &patient, const std::string &professional, bool share = false)
    {
        db.actAsUser(patient.id);
        db.run("update professional_clients set status = 'active', share_cross_data = $3 "
               "where client_id = $1::uuid and professional_id = $2::uuid", {patient.id, professional, share ? "true" : "false"});
    }

    // Adds one measurement under the professional's own identity, so its measured_by is that
    // professional.
    void measure(const std::string &professional, const Patient &patient)
    {
        db.actAsUser(professional);
        db.run("insert into anthropometry (client_id, measured_by, measured_at, weight_kg) values ($1::uuid, $2::uuid, now(), 70)",
               {patient.id, professional});
    }

    // What the patient recorded themselves: logs through their own account, and a measurement
    // their own app keeps (measured_by = the patient).
    void recordOwnData(const Patient &patient)
    {
        db.actAsUser(patient.id);
        db.run("insert into food_logs (client_id, meal_type) values ($1::uuid, 'lunch')", {patient.id});
        db.run("insert into water_logs (client_id, amount_ml) values ($1::uuid, 250)", {patient.id});
        // The patient's own measurement is written with superuser rights, so whether it exists
        // does not depend on what the patient's policies allow.
        db.actAsSuperuser();
        db.run("insert into anthropometry (client_id, measured_by, measured_at) values ($1::uuid, $1::uuid, now())", {patient.id});
    }

    // Every patient first gets an account and self-recorded data, then invitations and acceptances
    // give each Subject its shape. invite always comes before accept, because acceptance only
    // updates an existing row.
    std::array<Patient, SubjectCount> buildSubjects(const std::string &me, const std::string &other)
    {
        std::array<Patient, SubjectCount> patients;
        for (Patient &patient : patients) {
            patient = newAccount("client");
            recordOwnData(patient);
        }
        invite(me, patients[OwnActive]);
        accept(patients[OwnActive], me);
        measure(me, patients[OwnActive]);

        // Own pending: active with the other practice (not sharing) and measured by it, then
        // invited by `me`, so `me` holds only a pending row.
        invite(other, patients[OwnPending]);
        accept(patients[OwnPending], other);
        measure(other, patients[OwnPending]);
        invite(me, patients[OwnPending]);

        // Others' active: has no row with `me` at all.
        invite(other, patients[OthersActive]);
        accept(patients[OthersActive], other);
        measure(other, patients[OthersActive]);

        // Others' pending: invited by the other practice and never accepted, so nothing was
        // measured.
        invite(other, patients[OthersPending]);

        // Sharing: accepted by `me` with share_cross_data true, then active with the other
        // practice too, and measured by both.
        invite(me, patients[Sharing]);
        accept(patients[Sharing], me, true);
        invite(other, patients[Sharing]);
        accept(patients[Sharing], other);
        measure(me, patients[Sharing]);
        measure(other, patients[Sharing]);
        return patients;
    }

    // Runs the probe as `me` and undoes whatever it changed.
    bool allowed(const Probe &probe, const Patient &patient, const std::string &me, const std::string &other,
                 std::string &outcome)
    {
        // Maps each Arg to its value for this patient. Anything that is not PatientId, MeId or
        // OtherId falls through to the patient's address.
        const auto bind = [&](const std::vector<Arg> &args) {
            std::vector<std::optional<std::string>> params;
            for (Arg arg : args)
                params.push_back(arg == PatientId ? patient.id : arg == MeId ? me : arg == OtherId ? other : patient.email);
            return params;
        };
        bool passed = false;
        // Each probe runs inside undoAfter, so every probe starts from the state buildSubjects
        // left, not from what an earlier insert or delete did.
        db.undoAfter([&] {
            db.actAsUser(me);
            // A read becomes select count(*) over the probe; writes and function calls run as
            // written.
            const std::string sql = probe.isRead ? "select count(*) from (" + std::string(probe.sql) + ") seen" : probe.sql;
            const SqlResult result = db.exec(sql, bind(probe.args));
            outcome = result.ok() ? "ok" : result.sqlstate + " " + result.message;
            // Allowed means the statement succeeded and returned no rows (a plain insert), a null
            // first cell, or a first cell other than "0". So a read that counts 0 rows counts as
            // refused. So does the profile update, whose count of changed rows is 0 when the row
            // is hidden.
            passed = result.ok() && (result.rows.empty() || !result.rows[0][0] || *result.rows[0][0] != "0");
            if (passed && probe.effect) {
                // effect runs as the superuser so it sees the stored result whatever the practice
                // may see, and it must return "t".
                db.actAsSuperuser();
                passed = db.run(probe.effect, bind(probe.effectArgs)).value() == "t";
            }
        });
        return passed;
    }

    // Builds five new patients for this pair and checks every probe against every subject not
    // marked '-'. A failure names the probe, the subject, and the sqlstate and message seen.
    void checkTable(const std::string &me, const std::string &other)
    {
        const std::array<Patient, SubjectCount> patients = buildSubjects(me, other);
        for (const Probe &probe : probes) {
            for (int subject = 0; subject < SubjectCount; ++subject) {
                const char expected = probe.expected[subject];
                if (expected == '-')
                    continue;
                std::string outcome;
                const bool result = allowed(probe, patients[subject], me, other, outcome);
                EXPECT_EQ(result, expected == 'Y')
                    << probe.what << " / " << subjectNames[subject] << ": expected "
                    << (expected == 'Y' ? "allowed" : "refused") << ", got " << outcome;
            }
        }
    }
};

TEST_F(AccessTableTest, EachPracticeReachesOnlyItsAcceptedPatients)
{
    const std::string first = newAccount("nutritionist").id;
    const std::string second = newAccount("nutritionist").id;
    // Each direction builds its own patients, so the second call probes the swapped roles against
    // fresh data rather than the first call's.
    checkTable(first, second);
    checkTable(second, first);
}

// Runs against the seeded demo practices rather than against built patients.
TEST_F(AccessTableTest, TheDemoPracticesReadNoneOfEachOthersMeasurements)
{
    // The second practice's invitation of patient 1, one of the demo practice's, is pending.
    for (const auto &[me, other] : {std::pair{demoId(), secondId()}, std::pair{secondId(), demoId()}}) {
        db.actAsUser(me);
        // Each practice reads none of the other's measurements but some of its own, in both
        // directions of the loop.
        EXPECT_EQ(db.run("select count(*) from anthropometry where measured_by = $1::uuid", {other}).value(), "0");
        EXPECT_NE(db.run("select count(*) from anthropometry where measured_by = $1::uuid", {me}).value(), "0");
    }
    // The second practice's pending invitation of patient 1 gives it the relation row but not the
    // patient's profile.
    db.actAsUser(secondId());
    EXPECT_EQ(db.run("select count(*) from profiles where id = $1::uuid", {patientId(1)}).value(), "0");
    EXPECT_EQ(db.run("select count(*) from professional_clients where client_id = $1::uuid", {patientId(1)}).value(), "1");
}

// Twenty invitations from one practice pass. The twenty-first, to a new address, is refused with
// PT429 and a hint saying when to retry.
TEST_F(AccessTableTest, InvitationsByAddressAreRateLimitedPerPractice)
{
    const std::string practice = newAccount("nutritionist").id;
    const std::string neighbour = newAccount("nutritionist").id;
    std::vector<Patient> patients;
    for (int i = 0; i < 21; ++i)
        patients.push_back(newAccount("client"));
    for (int i = 0; i < 20; ++i)
        invite(practice, patients[i]);
    db.actAsUser(practice);
    const SqlResult limited = db.exec("select * from public.invite_client($1)", {patients[20].email});
    EXPECT_EQ(limited.sqlstate, "PT429");
    EXPECT_NE(limited.hint.find("retry after "), std::string::npos) << limited.hint;
    // A lookup is not answered past the limit, and cancelling invitations does not reset it.
    EXPECT_EQ(db.exec("select * from public.invite_client('nobody@altaviasapor.test')").sqlstate, "PT429");
    // Deleting every relation row of the practice removes the invitations themselves, yet the next
    // call is still refused, so the limit is not counted from relation rows.
    db.run("delete from professional_clients where professional_id = $1::uuid", {practice});
    EXPECT_EQ(db.exec("select * from public.invite_client($1)", {patients[20].email}).sqlstate, "PT429");
    // Another practice has its own allowance.
    invite(neighbour, patients[20]);
}

} // namespace
