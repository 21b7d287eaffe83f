// A live notification of a patient's new log starts one cycle shortly; bursts share it, other
// notifications start none, and nothing runs offline or once the engine stopped.
#include "SyncTestSupport.h"

#include "core/Connectivity.h"
#include "sync/LiveChangeTrigger.h"
#include "sync/SyncEngine.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Debounce delay given to the trigger. The tests wait multiples of it so that a delayed cycle has
// time to run before pulls is checked.
constexpr int DELAY_MS = 40;

QCoro::Task<std::optional<QString>> signedInUser()
{
    co_return QStringLiteral("user-1");
}

class LiveChangeTriggerTest : public ::testing::Test
{
protected:
    // Builds a running engine whose pull step only counts calls. Once it has started, the fixture
    // waits one delay and then zeroes pulls, so each test counts only the cycles the trigger
    // starts.
    LiveChangeTriggerTest()
    {
        SyncEngineConfig config;
        config.backend = &backend.client;
        config.localStore = &mirror.bookkeeping;
        // Stands in for the real pull. Each cycle that reaches the pull step adds one to pulls.
        config.pull = [this](QString, WriteGate) -> QCoro::Task<void> {
            ++pulls;
            co_return;
        };
        config.fetchUserId = signedInUser;
        config.connectivity = &online;
        engine = std::make_unique<SyncEngine>(std::move(config));
        trigger = std::make_unique<LiveChangeTrigger>(*engine, &online, DELAY_MS);
        engine->start();
        QTest::qWait(DELAY_MS); // the start's own cycle
        pulls = 0;
    }

    ScriptedBackend backend;
    Mirror mirror;
    ManualOnlineStatus online;
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<LiveChangeTrigger> trigger;
    int pulls = 0;
};

TEST_F(LiveChangeTriggerTest, ABurstOfPatientLogsStartsOneCycleShortly)
{
    for (int i = 0; i < 5; ++i)
        trigger->notificationArrived(QStringLiteral("patient_logged_meal"));
    trigger->notificationArrived(QStringLiteral("patient_water_goal"));
    // Six notices arrive back to back, but no cycle has run yet, because the trigger only
    // schedules one after DELAY_MS.
    EXPECT_EQ(pulls, 0);
    QTest::qWait(DELAY_MS * 4);
    // Four delays later, exactly one pull has run for the whole burst of five meal notices plus
    // the water-goal notice.
    EXPECT_EQ(pulls, 1);
}

TEST_F(LiveChangeTriggerTest, OtherNoticesOfflineOrAStoppedEngineStartNothing)
{
    // An invite acceptance is not a logged entry, so three delays pass with no cycle.
    trigger->notificationArrived(QStringLiteral("patient_invite_accepted"));
    QTest::qWait(DELAY_MS * 3);
    EXPECT_EQ(pulls, 0);

    // With connectivity reported offline, even a meal notice starts no cycle.
    online.setOnline(false);
    trigger->notificationArrived(QStringLiteral("patient_logged_meal"));
    QTest::qWait(DELAY_MS * 3);
    EXPECT_EQ(pulls, 0);

    online.setOnline(true);
    QTest::qWait(1200); // the reconnection's own cycle
    pulls = 0;
    // Once pulls is reset and the engine is stopped, a meal notice must start nothing, even though
    // the status is online.
    engine->stop();
    trigger->notificationArrived(QStringLiteral("patient_logged_meal"));
    QTest::qWait(DELAY_MS * 3);
    EXPECT_EQ(pulls, 0);
}

} // namespace
