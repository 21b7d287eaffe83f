/*
 * Tests the rules that flag a patient for a nutritionist's attention. Reasons come from the last
 * food log, the active plan, the last measurement and the body-fat trend, and are then weighed,
 * turned into a badge and ranked. The tests also cover how a patient's plans reduce to one active
 * state and end day. Each case starts from a subject with no reasons and changes one thing, and
 * days are counted as local calendar days from the fixture's fixed today.
 */
#include "PracticeFixture.h"

#include "core/TimeColumns.h"
#include "domain/patients/Attention.h"
#include "domain/patients/DayNumbers.h"

#include <gtest/gtest.h>

#include <functional>

namespace sapor {
namespace {

using test::daysAgo;
using test::fixtureNow;
using K = AttentionKind;

// Gives an ISO timestamp for a local time on the day `days` before the fixture's today. A negative
// count gives a day ahead.
QString localInstantDaysAgo(int days, QTime time)
{
    return isoFromMs(QDateTime(test::kFixtureToday.addDays(-days), time).toMSecsSinceEpoch());
}

// Logged today, an open-ended active plan, measured ten days ago, body fat stable.
AttentionSubject quietlyWell()
{
    AttentionSubject subject;
    subject.snapshot.lastLogDate = daysAgo(0);
    subject.snapshot.hasActivePlan = true;
    subject.snapshot.lastMeasuredAt = localInstantDaysAgo(10, QTime(9, 0));
    subject.goal = "lose";
    subject.bodyFat = {25.1, 0.1, TrendVerdict::Stable};
    return subject;
}

// One row of the limit table: the change applied to the quiet subject and the reasons expected, in
// order.
struct ReasonCase
{
    const char* name;
    std::function<void(AttentionSubject&)> change;
    QList<AttentionReason> expected;
};

// A silence of 3 days or more raises NoLog, and an unreadable log date counts as never logged. A
// plan ending 0 to 7 days ahead gives PlanEnding with the days left, 8 days gives nothing, and a
// past end gives PlanEnded with the days since. A measurement 30 days old is stale and one 29 days
// old is not. A worse body-fat rise is flagged for the lose goal but not for gain.
TEST(Attention, ReasonsAtAndAroundEachLimit)
{
    const ReasonCase cases[] = {
        {"all well", [](AttentionSubject&) {}, {}},
        {"logged yesterday", [](AttentionSubject& s) { s.snapshot.lastLogDate = daysAgo(1); }, {}},
        {"logged two days ago", [](AttentionSubject& s) { s.snapshot.lastLogDate = daysAgo(2); }, {}},
        {"quiet three days", [](AttentionSubject& s) { s.snapshot.lastLogDate = daysAgo(3); }, {{K::NoLog, 3, {}}}},
        {"never logged", [](AttentionSubject& s) { s.snapshot.lastLogDate.reset(); }, {{K::NeverLogged, {}, {}}}},
        {"unreadable log date", [](AttentionSubject& s) { s.snapshot.lastLogDate = "soon"; },
         {{K::NeverLogged, {}, {}}}},
        {"no plan", [](AttentionSubject& s) { s.snapshot.hasActivePlan = false; }, {{K::NoPlan, {}, {}}}},
        {"plan ends today", [](AttentionSubject& s) { s.snapshot.planEndDate = daysAgo(0); },
         {{K::PlanEnding, 0, {}}}},
        {"plan ends in 7 days", [](AttentionSubject& s) { s.snapshot.planEndDate = daysAgo(-7); },
         {{K::PlanEnding, 7, {}}}},
        {"plan ends in 8 days", [](AttentionSubject& s) { s.snapshot.planEndDate = daysAgo(-8); }, {}},
        {"plan ended yesterday", [](AttentionSubject& s) { s.snapshot.planEndDate = daysAgo(1); },
         {{K::PlanEnded, 1, {}}}},
        {"measured 29 days ago", [](AttentionSubject& s) { s.snapshot.lastMeasuredAt = localInstantDaysAgo(29, QTime(9, 0)); },
         {}},
        // A local calendar day apart, whatever the hours: 30 days even though under 30 × 24 h.
        {"measured late on the 30th day", [](AttentionSubject& s) {
             s.snapshot.lastMeasuredAt = localInstantDaysAgo(30, QTime(23, 59));
         }, {{K::StaleMeasurement, 30, {}}}},
        {"never measured", [](AttentionSubject& s) { s.snapshot.lastMeasuredAt.reset(); },
         {{K::NeverMeasured, {}, {}}}},
        {"body fat up 0.6 losing", [](AttentionSubject& s) { s.bodyFat = {25.6, 0.6, TrendVerdict::Worse}; },
         {{K::BodyFatUp, {}, 0.6}}},
        {"body fat up 0.6 gaining", [](AttentionSubject& s) {
             s.goal = "gain";
             s.bodyFat = {25.6, 0.6, TrendVerdict::Worse};
         }, {}},
        {"body fat down losing", [](AttentionSubject& s) { s.bodyFat = {24.4, -0.6, TrendVerdict::Better}; }, {}},
        {"everything at once", [](AttentionSubject& s) {
             // With several reasons, the expected list runs in the order log, plan, measurement,
             // body fat.
             s.snapshot.lastLogDate = daysAgo(5);
             s.snapshot.planEndDate = daysAgo(2);
             s.snapshot.lastMeasuredAt = localInstantDaysAgo(45, QTime(9, 0));
             s.bodyFat = {25.6, 0.6, TrendVerdict::Worse};
         }, {{K::NoLog, 5, {}}, {K::PlanEnded, 2, {}}, {K::StaleMeasurement, 45, {}}, {K::BodyFatUp, {}, 0.6}}},
    };
    for (const ReasonCase& c : cases) {
        AttentionSubject subject = quietlyWell();
        // The change lands on a fresh copy each time, so no case leaks into the next.
        c.change(subject);
        EXPECT_EQ(attentionReasons(subject, fixtureNow()), c.expected) << c.name;
    }
}

// The same three-day silence is checked at 00:01 and at 23:59 of the fixture day, so the count
// follows calendar days, not elapsed hours.
TEST(Attention, DaysCountLocalCalendarDaysWhateverTheHour)
{
    AttentionSubject subject = quietlyWell();
    subject.snapshot.lastLogDate = daysAgo(3);
    const QDateTime justAfterMidnight(test::kFixtureToday, QTime(0, 1));
    const QDateTime justBeforeMidnight(test::kFixtureToday, QTime(23, 59));
    EXPECT_EQ(attentionReasons(subject, justAfterMidnight), (QList<AttentionReason>{{K::NoLog, 3, {}}}));
    EXPECT_EQ(attentionReasons(subject, justBeforeMidnight), (QList<AttentionReason>{{K::NoLog, 3, {}}}));
}

TEST(Attention, WeightBadgeAndRanking)
{
    // A lone PlanEnded weighs 2, and adding NoLog and NoPlan brings the total to 4.
    EXPECT_EQ(attentionWeight({{K::PlanEnded, 1, {}}}), 2);
    EXPECT_EQ(attentionWeight({{K::NoLog, 3, {}}, {K::NoPlan, {}, {}}, {K::PlanEnded, 1, {}}}), 4);

    // No reasons give no badge, and a single PlanEnding shows its days left. A mix of reasons
    // falls back to a general Attention badge with no count.
    EXPECT_EQ(attentionBadge({}), std::nullopt);
    EXPECT_EQ(attentionBadge({{K::PlanEnding, 0, {}}}), (AttentionBadge{AttentionBadge::Kind::PlanEnding, 0}));
    EXPECT_EQ(attentionBadge({{K::PlanEnding, 2, {}}, {K::NoLog, 4, {}}}),
              (AttentionBadge{AttentionBadge::Kind::Attention, {}}));

    auto row = [](const char* id, std::function<void(AttentionSubject&)> change) {
        AttentionSubject subject = quietlyWell();
        change(subject);
        // The id fills both leading fields of the row, and the ranking below is read back by
        // clientId.
        return AttentionRow{id, id, subject};
    };
    const QList<AttentionRow> rows = {
        row("well", [](AttentionSubject&) {}),
        row("quiet 4", [](AttentionSubject& s) { s.snapshot.lastLogDate = daysAgo(4); }),
        row("never logged", [](AttentionSubject& s) { s.snapshot.lastLogDate.reset(); }),
        row("plan ended", [](AttentionSubject& s) { s.snapshot.planEndDate = daysAgo(1); }),
        row("quiet 9", [](AttentionSubject& s) { s.snapshot.lastLogDate = daysAgo(9); }),
        row("no plan", [](AttentionSubject& s) { s.snapshot.hasActivePlan = false; }),
    };
    QStringList order;
    for (const RankedAttention& ranked : attentionRanking(rows, fixtureNow()))
        order.append(ranked.row.clientId);
    // The quiet subject has no reasons and drops out. A longer silence outranks a shorter one, and
    // a missing plan ranks last here.
    EXPECT_EQ(order, (QStringList{"plan ended", "never logged", "quiet 9", "quiet 4", "no plan"}));
}

TEST(PlanState, ActivePlansAndTheirEndDates)
{
    // Builds a plan row for client c. Only plans that are active and not deleted count.
    auto plan = [](bool active, std::optional<QString> end, bool deleted = false) {
        return PlanStateRow{"c", active, deleted, end};
    };
    EXPECT_FALSE(planState({}).hasActivePlan);
    EXPECT_FALSE(planState({plan(false, {}), plan(true, {}, true)}).hasActivePlan);

    // One open-ended active plan leaves the end date empty, even beside a dated one.
    const PlanState openAndEnding = planState({plan(true, {}), plan(true, "2025-03-18")});
    EXPECT_TRUE(openAndEnding.hasActivePlan);
    EXPECT_EQ(openAndEnding.endDate, std::nullopt);

    // The latest end among active plans wins, taking the date part of a timestamp. The inactive
    // plan's later date is ignored.
    EXPECT_EQ(planState({plan(true, "2025-03-18"), plan(true, "2025-04-01T10:00:00"), plan(false, "2026-01-01")})
                  .endDate,
              "2025-04-01");

    // An end date that cannot be read keeps the plan active, sets no end date, and is reported
    // back as text. Beside a readable date, the readable one is used.
    const PlanState unreadable = planState({plan(true, "next month")});
    EXPECT_TRUE(unreadable.hasActivePlan);
    EXPECT_EQ(unreadable.endDate, std::nullopt);
    EXPECT_EQ(unreadable.unreadableEndDates, QStringList{"next month"});
    EXPECT_EQ(planState({plan(true, "next month"), plan(true, "2025-03-18")}).endDate, "2025-03-18");
}

TEST(PlanState, EndDateForms)
{
    const qint64 day = dayNumberOf(QDate(2025, 3, 20));
    // A plain date, a date with a time, and a local instant late that same evening all map to the
    // same day number.
    EXPECT_EQ(planEndDay("2025-03-20"), day);
    EXPECT_EQ(planEndDay("2025-03-20 08:30"), day);
    EXPECT_EQ(planEndDay(localInstantDaysAgo(-5, QTime(23, 30))), day);
    // An impossible date, trailing text, another layout or empty text give no day.
    EXPECT_EQ(planEndDay("2025-02-30"), std::nullopt);
    EXPECT_EQ(planEndDay("2025-03-20junk"), std::nullopt);
    EXPECT_EQ(planEndDay("20/03/2025"), std::nullopt);
    EXPECT_EQ(planEndDay(""), std::nullopt);
}

} // namespace
} // namespace sapor
