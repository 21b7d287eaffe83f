#include "PracticeFixture.h"

#include "core/Clock.h"
#include "core/TimeColumns.h"
#include "domain/patients/PatientActivityStore.h"
#include "domain/patients/PatientStore.h"

#include <QFile>

#include <gtest/gtest.h>

namespace sapor {
namespace {

using K = AttentionKind;

class PatientStores : public ::testing::Test
{
protected:
    ManualClock clock{test::fixtureNow().toMSecsSinceEpoch()};
    ScopedClockOverride useClock{clock};
    test::StoreFile file;
    test::PracticeBuilder practice{file.db()};
    PatientStore patients{file.local};
    PatientActivityStore activity{file.local};
};

TEST_F(PatientStores, TheListWithTrendsAndAttentionReasons)
{
    const test::FixturePatient regular = practice.monthOfLogs();
    const QString invited = practice.patient("Invited", {{"status", "pending"}, {"invited_at", 1700000000}});
    const QString noProfile = QStringLiteral("client-without-profile");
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
    EXPECT_EQ(list[1].invited_at, isoFromSeconds(1700000000));
    EXPECT_FALSE(list[1].trends);
    EXPECT_EQ(list[2].client_id, noProfile);
    EXPECT_FALSE(list[2].profile);
    EXPECT_FALSE(patients.state().isLoading);

    QStringList ids;
    for (const PatientEntry& patient : list)
        ids.append(patient.client_id);
    activity.load(ids);
    ASSERT_TRUE(activity.state().loaded);
    const auto reasonsOf = [&](const PatientEntry& patient) {
        return attentionReasons(attentionSubjectOf(patient, activity.state().byClient.value(patient.client_id)),
                                clock.now());
    };
    const QList<AttentionReason> regularReasons = reasonsOf(list[0]);
    ASSERT_EQ(regularReasons.size(), 4);
    EXPECT_EQ(regularReasons[3].kind, K::BodyFatUp);
    EXPECT_EQ(reasonsOf(list[2]),
              (QList<AttentionReason>{{K::NeverLogged, {}, {}}, {K::NoPlan, {}, {}}, {K::NeverMeasured, {}, {}}}));
}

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

TEST_F(PatientStores, AFailedReadSetsTheErrorAndKeepsTheStoresUsable)
{
    test::TempDir dir;
    const QString path = dir.path("mealwright.db");
    QFile notADatabase(path);
    ASSERT_TRUE(notADatabase.open(QIODevice::WriteOnly));
    notADatabase.write(QByteArray(4096, 'x'));
    notADatabase.close();
    LocalDatabase broken(path);
    PatientStore brokenPatients(broken);
    PatientActivityStore brokenActivity(broken);

    test::LogCapture log;
    EXPECT_ANY_THROW(brokenPatients.loadPatients(test::kProfessionalId));
    EXPECT_TRUE(brokenPatients.state().error);
    EXPECT_FALSE(brokenPatients.state().isLoading);

    brokenActivity.load({"a"});
    EXPECT_TRUE(brokenActivity.state().error);
    EXPECT_FALSE(brokenActivity.state().loaded);
    EXPECT_TRUE(log.hasLineStartingWith("Error loading patient activity:"));

    brokenActivity.reset();
    EXPECT_FALSE(brokenActivity.state().error);
    activity.load({});
    EXPECT_TRUE(activity.state().loaded);
    EXPECT_TRUE(activity.state().byClient.isEmpty());
}

} // namespace
} // namespace sapor
