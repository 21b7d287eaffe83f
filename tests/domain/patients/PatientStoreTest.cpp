/*
 * Tests the read side of the patient stores against a seeded store file under a fixed manual
 * clock: the patient list with its trends and attention reasons, the activity store, the food log
 * day summary and adherence, and zero-filled water days. BrokenMirror gives a LocalDatabase a file
 * of junk bytes so its reads fail. The tests use it to check that each store records the failure
 * in its state and clears its loading flag. Every store keeps its results in state(), which the
 * tests read after each load call.
 */
#include "PracticeFixture.h"

#include "core/Clock.h"
#include "core/TimeColumns.h"
#include "domain/patients/FoodLogStore.h"
#include "domain/patients/PatientActivityStore.h"
#include "domain/patients/PatientStore.h"
#include "domain/patients/WaterLogStore.h"

#include <QFile>

#include <gtest/gtest.h>

namespace sapor {
namespace {

using K = AttentionKind;

// A mirror file that is not a database: every read through it fails.
struct BrokenMirror
{
    // Declared before local, so the directory exists when the database is built on a path inside
    // it.
    test::TempDir dir;
    LocalDatabase local{dir.path("mealwright.db")};

    // The junk is written in the constructor body, after local has been built on the same path.
    // The later reads through local are the ones expected to fail.
    BrokenMirror()
    {
        QFile garbage(dir.path("mealwright.db"));
        EXPECT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
};

class PatientStores : public ::testing::Test
{
protected:
    ManualClock clock{test::fixtureNow().toMSecsSinceEpoch()};
    ScopedClockOverride useClock{clock};
    test::StoreFile file;
    test::PracticeBuilder practice{file.db()};
    PatientStore patients{file.local, {}};
    PatientActivityStore activity{file.local};
};

// The list keeps only this professional's nutrition relations that have no deleted_at, including a
// pending invitation and a relation with no profile row, in the order checked below. Attention
// reasons are then built from each entry plus its activity.
TEST_F(PatientStores, TheListWithTrendsAndAttentionReasons)
{
    const test::FixturePatient regular = practice.monthOfLogs();
    const QString invited = practice.patient("Invited", {{"status", "pending"}, {"invited_at", 1700000000}});
    const QString noProfile = QStringLiteral("client-without-profile");
    // A relation whose client has no profile row is still listed, with an empty profile.
    file.build().relation({{"professional_id", test::kProfessionalId}, {"client_id", noProfile}});
    // Left out: a cancelled invitation, another nutritionist's patient, a training relation.
    practice.patient("Cancelled", {{"deleted_at", 5}});
    practice.patient("Other", {{"professional_id", "pro-2"}});
    practice.patient("Training", {{"service_type", "training"}});

    patients.loadPatients(test::kProfessionalId);
    const auto& list = patients.state().patients;
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].client_id, regular.clientId);
    EXPECT_EQ(list[0].id, regular.relationId);
    EXPECT_EQ(list[0].goal, "lose");
    EXPECT_EQ(list[0].profile->full_name, "Ana López");
    ASSERT_TRUE(list[0].trends);
    EXPECT_EQ(list[0].trends->bodyFat.verdict, TrendVerdict::Worse);
    EXPECT_EQ(list[0].trends->muscle.verdict, TrendVerdict::Stable);
    EXPECT_EQ(list[0].trends->sumSkinfolds, MetricTrend{});
    EXPECT_EQ(list[1].client_id, invited);
    EXPECT_EQ(list[1].status, "pending");
    // invited_at is seeded as seconds and read back as ISO text, so the comparison goes through
    // isoFromSeconds.
    EXPECT_EQ(list[1].invited_at, isoFromSeconds(1700000000));
    EXPECT_FALSE(list[1].trends);
    EXPECT_EQ(list[2].client_id, noProfile);
    EXPECT_FALSE(list[2].profile);
    EXPECT_FALSE(patients.state().isLoading);

    QStringList ids;
    for (const PatientEntry& patient : list)
        ids.append(patient.client_id);
    // Activity is loaded for exactly the ids the list returned, and looked up per client below.
    activity.load(ids);
    ASSERT_TRUE(activity.state().loaded);
    // Reasons are computed against the manual clock's now, so day-based reasons stay fixed across
    // runs.
    const auto reasonsOf = [&](const PatientEntry& patient) {
        return attentionReasons(attentionSubjectOf(patient, activity.state().byClient.value(patient.client_id)),
                                clock.now());
    };
    const QList<AttentionReason> regularReasons = reasonsOf(list[0]);
    ASSERT_EQ(regularReasons.size(), 4);
    EXPECT_EQ(regularReasons[3].kind, K::BodyFatUp);
    // With no logs, plan or measurements, the profile-less client gets these three reasons in this
    // order, each with empty detail fields.
    EXPECT_EQ(reasonsOf(list[2]),
              (QList<AttentionReason>{{K::NeverLogged, {}, {}}, {K::NoPlan, {}, {}}, {K::NeverMeasured, {}, {}}}));
}

// Two plans with the same unreadable end_date, loaded twice, give one warning line in all. The
// plan still counts as active, with no end date.
TEST_F(PatientStores, UnreadableEndDatesAreWarnedOncePerText)
{
    const QString a = practice.patient("A");
    const QString b = practice.patient("B");
    practice.plan(a, {{"end_date", "end of spring"}});
    practice.plan(b, {{"end_date", "end of spring"}});
    test::LogCapture log;
    activity.load({a, b});
    activity.load({a, b});
    EXPECT_EQ(log.lines().count("Ignoring unparseable meal plan end_date: end of spring"), 1);
    EXPECT_TRUE(activity.state().byClient.value(a).hasActivePlan);
    EXPECT_EQ(activity.state().byClient.value(a).planEndDate, std::nullopt);
}

// loadPatients throws on a failed read but still sets the error and clears isLoading. The activity
// load reports through its state and the log instead of throwing.
TEST_F(PatientStores, AFailedReadSetsTheErrorAndKeepsTheStoresUsable)
{
    BrokenMirror broken;
    PatientStore brokenPatients(broken.local, {});
    PatientActivityStore brokenActivity(broken.local);

    test::LogCapture log;
    EXPECT_ANY_THROW(brokenPatients.loadPatients(test::kProfessionalId));
    EXPECT_TRUE(brokenPatients.state().error);
    EXPECT_FALSE(brokenPatients.state().isLoading);

    brokenActivity.load({"a"});
    EXPECT_TRUE(brokenActivity.state().error);
    EXPECT_FALSE(brokenActivity.state().loaded);
    EXPECT_TRUE(log.hasLineStartingWith("Error loading patient activity:"));

    // reset clears the error, and an empty id list then loads with nothing in byClient.
    brokenActivity.reset();
    EXPECT_FALSE(brokenActivity.state().error);
    activity.load({});
    EXPECT_TRUE(activity.state().loaded);
    EXPECT_TRUE(activity.state().byClient.isEmpty());
}

TEST_F(PatientStores, FoodLogStoreSummarisesADayAndMeasuresAdherence)
{
    const test::FixturePatient regular = practice.monthOfLogs();
    const QString silent = practice.patient("Silent");
    FoodLogStore logs(file.local);

    logs.loadDailySummary(regular.clientId, test::daysAgo(3));
    ASSERT_TRUE(logs.state().dailySummary);
    EXPECT_EQ(logs.state().dailySummary->totals, (Nutrients{1800, 90, 180, 45}));
    EXPECT_EQ(logs.state().dailySummary->mealBreakdown.size(), 3);

    // One patient who logs and one silent patient.
    logs.loadAdherence({regular.clientId, silent});
    EXPECT_EQ(logs.state().adherence, (Adherence{50, 1, 2, 0}));
    logs.loadAdherence({});
    // With no patients, every count is zero and the last field is nullopt.
    EXPECT_EQ(logs.state().adherence, (Adherence{0, 0, 0, std::nullopt}));

    BrokenMirror broken;
    FoodLogStore brokenLogs(broken.local);
    test::LogCapture log;
    // loadDailySummary throws on failure, while loadAdherence only logs and leaves adherence at
    // nullopt.
    EXPECT_ANY_THROW(brokenLogs.loadDailySummary(regular.clientId, test::daysAgo(3)));
    EXPECT_TRUE(brokenLogs.state().error);
    EXPECT_FALSE(brokenLogs.state().isLoading);
    brokenLogs.loadAdherence({regular.clientId});
    EXPECT_EQ(brokenLogs.state().adherence, std::nullopt);
    EXPECT_TRUE(log.hasLineStartingWith("Error computing adherence:"));
}

// Seven days end today and run oldest first, each day filled even without logs. A bad date clears
// the days and sets the error.
TEST_F(PatientStores, WaterLogStoreLoadsZeroFilledDaysAndClearsThemOnFailure)
{
    const test::FixturePatient patient = practice.monthOfLogs();
    WaterLogStore water(file.local);
    water.loadRecent(patient.clientId, test::daysAgo(0), 7);
    ASSERT_EQ(water.state().days.size(), 7);
    EXPECT_EQ(water.state().days.first(), (WaterDay{test::daysAgo(6), 1000}));
    EXPECT_FALSE(water.state().error);

    water.loadRecent(patient.clientId, "not a date", 7);
    EXPECT_TRUE(water.state().error);
    EXPECT_TRUE(water.state().days.isEmpty());
    EXPECT_FALSE(water.state().isLoading);
    // requestId is 2 after two loads, so it counts every call, including the failed one.
    EXPECT_EQ(water.state().requestId, 2u);

    BrokenMirror broken;
    WaterLogStore brokenWater(broken.local);
    brokenWater.loadRecent(patient.clientId, test::daysAgo(0), 7);
    EXPECT_TRUE(brokenWater.state().error);
    EXPECT_TRUE(brokenWater.state().days.isEmpty());
}

} // namespace
} // namespace sapor
