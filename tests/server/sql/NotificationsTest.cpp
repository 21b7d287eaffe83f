// Notifications written by triggers and by the scheduler's functions, their preference
// switches, and the announcement on the realtime channel.
#include "PgSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace sapor::test;

namespace {

class NotificationsTest : public ::testing::Test
{
protected:
    PgSession db;

    long long notificationsOf(const std::string &profile, const std::string &type)
    {
        db.actAsSuperuser();
        return std::stoll(db.run("select count(*) from notifications where profile_id = $1::uuid and type = $2",
                                 {profile, type}).value());
    }

    void setPref(const std::string &profile, const std::string &key, bool on)
    {
        db.actAsUser(profile);
        db.run("select public.merge_notification_prefs(jsonb_build_object($1::text, $2::boolean))",
               {key, on ? "true" : "false"});
    }
};

TEST_F(NotificationsTest, ALoggedMealNotifiesFollowingNutritionistsWhoAskedForIt)
{
    // Patient 1 is followed by the demo nutritionist (actively) and the second one (pending).
    const long long before = notificationsOf(demoId(), "patient_logged_meal");
    db.actAsUser(patientId(1));
    db.run("insert into food_logs (client_id, meal_type, logged_date) values ($1::uuid, 'lunch', current_date)", {patientId(1)});
    EXPECT_EQ(notificationsOf(demoId(), "patient_logged_meal"), before);  // switched off by default

    setPref(demoId(), "patient_logged_meal", true);
    db.actAsUser(patientId(1));
    db.run("insert into food_logs (client_id, meal_type, logged_date) values ($1::uuid, 'dinner', current_date)", {patientId(1)});
    EXPECT_EQ(notificationsOf(demoId(), "patient_logged_meal"), before + 1);
    EXPECT_EQ(db.run("select data ->> 'patientName' || '/' || (data ->> 'mealType') from notifications "
                     "where profile_id = $1::uuid and type = 'patient_logged_meal' order by created_at desc limit 1",
                     {demoId()}).value(), "Lucía Fernández/dinner");
    setPref(secondId(), "patient_logged_meal", true);
    db.actAsUser(patientId(1));
    db.run("insert into food_logs (client_id, meal_type) values ($1::uuid, 'lunch')", {patientId(1)});
    EXPECT_EQ(notificationsOf(secondId(), "patient_logged_meal"), 0);
}

TEST_F(NotificationsTest, MeetingTheWaterTargetNotifiesOncePerDay)
{
    // Patient 2's active plan asks for 2500 ml; tomorrow has no drinks yet.
    db.actAsSuperuser();
    const std::string target = db.run("select water_target_ml from meal_plans where id = $1::uuid", {seedId("plan:demo:2")}).value();
    ASSERT_EQ(target, "2500");
    auto drink = [&](int ml) {
        db.actAsUser(patientId(2));
        db.run("insert into water_logs (client_id, amount_ml, logged_date) values ($1::uuid, $2::int, current_date + 1)",
               {patientId(2), std::to_string(ml)});
    };
    const long long before = notificationsOf(demoId(), "patient_water_goal");
    drink(2000);
    EXPECT_EQ(notificationsOf(demoId(), "patient_water_goal"), before);
    drink(500);
    EXPECT_EQ(notificationsOf(demoId(), "patient_water_goal"), before + 1);
    drink(500);
    EXPECT_EQ(notificationsOf(demoId(), "patient_water_goal"), before + 1);

    // Switched off: nothing the next day.
    setPref(demoId(), "patient_water_goal", false);
    db.actAsUser(patientId(2));
    db.run("insert into water_logs (client_id, amount_ml, logged_date) values ($1::uuid, 3000, current_date + 2)", {patientId(2)});
    EXPECT_EQ(notificationsOf(demoId(), "patient_water_goal"), before + 1);

    // Hydration bounds.
    db.actAsUser(patientId(2));
    EXPECT_EQ(db.exec("insert into water_logs (client_id, amount_ml) values ($1::uuid, 0)", {patientId(2)}).sqlstate, "23514");
    EXPECT_EQ(db.exec("insert into water_logs (client_id, amount_ml) values ($1::uuid, 9000)", {patientId(2)}).sqlstate, "23514");
    db.actAsUser(demoId());
    EXPECT_EQ(db.exec("update meal_plans set water_target_ml = 50 where id = $1::uuid", {seedId("plan:demo:2")}).sqlstate, "23514");
}

TEST_F(NotificationsTest, TheSchedulerWritesMissedMealsAndWeeklyReports)
{
    db.actAsUser(demoId());
    EXPECT_EQ(db.exec("select public.notify_missed_meals()").sqlstate, "42501");
    EXPECT_EQ(db.exec("select public.send_weekly_nutrition_reports()").sqlstate, "42501");

    setPref(secondId(), "weekly_nutrition_report", false);
    db.actAsSuperuser();
    db.run("delete from notifications where type in ('weekly_nutrition_report', 'patient_missed_meals')");
    db.actAs("service_role");
    const long long written = std::stoll(db.run("select public.notify_missed_meals(3)").value());
    EXPECT_GE(written, 2);  // patient 6 (quiet five days) and patient 8 (never logged)
    db.actAsSuperuser();
    EXPECT_EQ(db.run("select data ->> 'days' from notifications where profile_id = $1::uuid and type = 'patient_missed_meals' "
                     "and data ->> 'clientId' = $2 order by created_at desc limit 1", {demoId(), patientId(6)}).value(), "5");
    db.actAs("service_role");
    EXPECT_EQ(db.run("select public.notify_missed_meals(3)").value(), "0");  // once a day
    // Other suites may have signed up more nutritionists: count only the two seeded ones.
    EXPECT_GE(std::stoll(db.run("select public.send_weekly_nutrition_reports()").value()), 1);
    EXPECT_EQ(db.run("select public.send_weekly_nutrition_reports()").value(), "0");
    db.actAsSuperuser();
    const char* reportsFor = "select count(*) from notifications where profile_id = $1::uuid and type = 'weekly_nutrition_report'";
    EXPECT_EQ(db.run(reportsFor, {demoId()}).value(), "1");
    EXPECT_EQ(db.run(reportsFor, {secondId()}).value(), "0");  // opted out
    db.actAs("service_role");
    EXPECT_EQ(db.exec("select public.notify_missed_meals(0)").sqlstate, "22023");
}

TEST_F(NotificationsTest, EveryNewNotificationIsAnnouncedOnTheRealtimeChannel)
{
    PgSession listener;
    listener.run("commit");
    listener.run("listen \"realtime:notifications\"");

    // Committed, so the announcement is delivered; removed again afterwards.
    PgSession writer;
    const std::string id = writer.run("insert into notifications (profile_id, type, data) "
                                      "values ($1::uuid, 'weekly_nutrition_report', '{\"k\":1}') returning id", {demoId()}).value();
    writer.run("commit");

    std::string payload;
    for (int i = 0; i < 50 && payload.empty(); ++i) {
        PQconsumeInput(listener.connection());
        while (PGnotify *notify = PQnotifies(listener.connection())) {
            payload = notify->extra;
            PQfreemem(notify);
        }
        if (payload.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writer.run("begin");
    writer.run("delete from notifications where id = $1::uuid", {id});
    writer.run("commit");
    writer.run("begin");

    ASSERT_FALSE(payload.empty());
    listener.run("select 1");
    const SqlResult fields = listener.run(
        "select p ->> 'id', p ->> 'user_id', p ->> 'type', p -> 'data' ->> 'k', (p ->> 'created_at') like '%Z' "
        "from (select $1::jsonb as p) x", {payload});
    EXPECT_EQ(*fields.rows[0][0], id);
    EXPECT_EQ(*fields.rows[0][1], demoId());
    EXPECT_EQ(*fields.rows[0][2], "weekly_nutrition_report");
    EXPECT_EQ(*fields.rows[0][3], "1");
    EXPECT_EQ(*fields.rows[0][4], "t");
}

} // namespace
