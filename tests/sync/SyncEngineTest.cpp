/*
 * Tests SyncEngine's scheduling, deadlines, stop handling and listeners without a live backend.
 * The fixture's config wires together a scripted backend, a store with nothing to push, a user
 * that is always signed in, a manual online switch and a pull. That pull counts its starts and
 * blocks until the test releases it. Tests start cycles through syncOnce, syncIfConnected or
 * start. They turn the Qt event loop with eventually or qWait, release the pulls, and then read
 * the engine's state.
 */
#include "SyncTestSupport.h"

#include "core/AppError.h"
#include "core/Connectivity.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// A local store with nothing pending and nothing queued.
class EmptyLocalStore final : public SyncLocalStore
{
public:
    // Reads return nothing, writes do nothing, and attempt counters stay at 0, so each cycle's
    // work is the pull alone.
    QList<Row> getPendingSync(const QString&) override { return {}; }
    void clearPendingSync(const QString&, const QString&) override {}
    void hardDeleteRow(const QString&, const QString&) override {}
    std::optional<Row> readRow(const QString&, const QString&) override { return std::nullopt; }
    int markRowAttempt(const QString&, const QString&) override { return 0; }
    void deadLetterRow(const QString&, const QString&, const QString&) override {}
    QList<QueuedRpc> getQueuedRpcs() override { return {}; }
    void removeQueuedRpc(const QString&) override {}
    int markRpcAttempt(const QString&) override { return 0; }
    void deadLetterRpc(const QString&, const QString&) override {}
};

// A pull that blocks until the test releases it.
struct ControlledPull
{
    // started counts the pulls entered. releases holds one completion per pull. gates keeps the
    // write gate each pull was given, so tests can see whether it is still open.
    int started = 0;
    QList<std::shared_ptr<Completion>> releases;
    QList<WriteGate> gates;

    void releaseAll()
    {
        // Completes every release recorded so far. The list is never cleared.
        for (const auto& release : releases)
            release->complete();
    }
};

QCoro::Task<void> controlledPull(ControlledPull* pull, WriteGate gate)
{
    // The pull is counted and its gate recorded before it suspends, so started moves as soon as
    // the engine enters it.
    ++pull->started;
    pull->gates.append(gate);
    auto release = std::make_shared<Completion>();
    pull->releases.append(release);
    co_await waitFor(release);
}

QCoro::Task<std::optional<QString>> signedInUser()
{
    co_return QStringLiteral("user-1");
}

// Runs the event loop until the condition holds, for at most two seconds.
bool eventually(const std::function<bool()>& condition)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Polls every 5 ms while running Qt events, then checks once more, so a condition met at the
    // limit still counts.
    while (!condition() && elapsed.elapsed() < 2000)
        QTest::qWait(5);
    return condition();
}

class SyncEngineTest : public ::testing::Test
{
protected:
    SyncEngineConfig config(SyncEngineSettings settings = {})
    {
        SyncEngineConfig c;
        c.backend = &backend.client;
        c.localStore = &store;
        // The pull ignores its string argument and hands the gate to controlledPull.
        c.pull = [this](QString, WriteGate gate) { return controlledPull(&pull, gate); };
        c.fetchUserId = signedInUser;
        c.connectivity = &online;
        c.settings = settings;
        return c;
    }

    ScriptedBackend backend;
    EmptyLocalStore store;
    ManualOnlineStatus online{true};
    ControlledPull pull;
};

TEST_F(SyncEngineTest, RefusesInvalidSettings)
{
    struct Case
    {
        std::function<void(SyncEngineConfig&)> change;
        const char* message;
    };
    // Each case breaks one setting and expects the exact error text. Without a pull handler, the
    // config has neither push tables nor a pull.
    const QList<Case> cases = {
        {[](SyncEngineConfig& c) { c.settings.intervalMs = 0; }, "[sync] intervalMs must be a positive number (got 0)"},
        {[](SyncEngineConfig& c) { c.settings.userFetchTimeoutMs = -5; },
         "[sync] userFetchTimeoutMs must be a positive number (got -5)"},
        {[](SyncEngineConfig& c) { c.settings.cycleTimeoutMs = 0; }, "[sync] cycleTimeoutMs must be a positive number (got 0)"},
        {[](SyncEngineConfig& c) { c.settings.connectivityDebounceMs = -1; },
         "[sync] connectivityDebounceMs must be >= 0 (got -1)"},
        {[](SyncEngineConfig& c) { c.pull = nullptr; }, "[sync] config must provide at least one pushTable or a pull handler"},
    };
    for (const Case& testCase : cases) {
        SyncEngineConfig c = config();
        testCase.change(c);
        try {
            SyncEngine engine(c);
            ADD_FAILURE() << "accepted: " << testCase.message;
        } catch (const AppError& error) {
            EXPECT_EQ(error.message().toStdString(), testCase.message);
        }
    }
    SyncEngineConfig noDebounce = config();
    noDebounce.settings.connectivityDebounceMs = 0;
    // A debounce of 0 is allowed, unlike the other timings, which must be positive.
    EXPECT_NO_THROW(SyncEngine engine(noDebounce));
}

TEST_F(SyncEngineTest, PressesDuringACycleShareExactlyOneFollowUp)
{
    SyncEngine engine(config());
    QCoro::Task<void> first = engine.syncOnce();
    ASSERT_TRUE(eventually([&] { return pull.started == 1; }));
    std::vector<QCoro::Task<void>> presses;
    for (int i = 0; i < 3; ++i)
        presses.push_back(engine.syncOnce());
    // Three presses and a syncIfConnected all arrive while the first pull is blocked.
    QCoro::Task<void> joined = engine.syncIfConnected();

    pull.releaseAll();
    // Releasing the first pull ends its cycle and starts exactly one follow-up.
    ASSERT_TRUE(eventually([&] { return pull.started == 2; }));
    EXPECT_TRUE(eventually([&] { return first.isReady() && joined.isReady(); }));
    for (const auto& press : presses)
        EXPECT_FALSE(press.isReady());

    pull.releaseAll();
    for (auto& press : presses)
        QCoro::waitFor(std::move(press));
    QTest::qWait(20);
    // No third pull starts once the follow-up is released.
    EXPECT_EQ(pull.started, 2);
    EXPECT_FALSE(engine.state().isSyncing);
    EXPECT_TRUE(engine.state().lastSyncAt);
}

TEST_F(SyncEngineTest, StopResolvesAWaitingFollowUpWithoutRunningIt)
{
    SyncEngine engine(config());
    engine.start();
    ASSERT_TRUE(eventually([&] { return pull.started == 1; }));
    QCoro::Task<void> followUp = engine.syncOnce();

    // Stop comes while a pull is blocked and a follow-up is waiting.
    engine.stop();
    EXPECT_TRUE(eventually([&] { return followUp.isReady(); }));
    // The cycle in flight runs on, but may no longer write to the mirror.
    EXPECT_FALSE(pull.gates.first().isOpen());
    EXPECT_TRUE(engine.state().isSyncing);

    pull.releaseAll();
    ASSERT_TRUE(eventually([&] { return !engine.state().isSyncing; }));
    QTest::qWait(20);
    // The waiting follow-up resolved without a pull ever starting.
    EXPECT_EQ(pull.started, 1);
    EXPECT_FALSE(engine.state().isRunning);
}

TEST_F(SyncEngineTest, OfflineStartRunsNothingAndAFlappingNetworkSyncsOnceAfterItSettles)
{
    online.setOnline(false);
    SyncEngineSettings settings;
    settings.connectivityDebounceMs = 100;
    SyncEngine engine(config(settings));
    engine.start();
    // Starting offline marks the engine running but starts no cycle.
    QTest::qWait(20);
    EXPECT_EQ(pull.started, 0);
    EXPECT_TRUE(engine.state().isRunning);

    // Five flaps of about 10 ms each, all shorter than the 100 ms debounce.
    for (int flap = 0; flap < 5; ++flap) {
        online.setOnline(true);
        QTest::qWait(10);
        online.setOnline(false);
    }
    online.setOnline(true);
    QElapsedTimer sinceLastOnline;
    sinceLastOnline.start();
    ASSERT_TRUE(eventually([&] { return pull.started == 1; }));
    // The pull starts only after the network has stayed online for roughly the debounce; 90 ms
    // leaves room for timer slack.
    EXPECT_GE(sinceLastOnline.elapsed(), 90);
    pull.releaseAll();
    QTest::qWait(200);
    EXPECT_EQ(pull.started, 1);
    engine.stop();
}

TEST_F(SyncEngineTest, AStepPastTheDeadlineFailsTheCycleAndTheEngineGoesOn)
{
    SyncEngineSettings settings;
    settings.cycleTimeoutMs = 150;
    SyncEngine engine(config(settings));

    // The pull is never released, so the 150 ms deadline ends the cycle.
    QCoro::waitFor(engine.syncOnce());

    ASSERT_TRUE(engine.state().lastError);
    EXPECT_TRUE(engine.state().lastError->startsWith("[sync] pull timed out after "));
    EXPECT_TRUE(engine.state().lastError->endsWith("ms"));
    EXPECT_FALSE(engine.state().lastSyncAt);
    EXPECT_FALSE(engine.state().isSyncing);

    // The abandoned pull still runs; a new cycle starts anyway and succeeds.
    QCoro::Task<void> next = engine.syncOnce();
    // A new pull starts even though the first is still blocked.
    ASSERT_TRUE(eventually([&] { return pull.started == 2; }));
    pull.releaseAll();
    QCoro::waitFor(std::move(next));
    EXPECT_FALSE(engine.state().lastError);
    EXPECT_TRUE(engine.state().lastSyncAt);
}

TEST_F(SyncEngineTest, AUserCheckThatNeverAnswersFailsAtItsOwnLimit)
{
    SyncEngineSettings settings;
    settings.userFetchTimeoutMs = 50;
    SyncEngineConfig c = config(settings);
    auto never = std::make_shared<Completion>();
    c.fetchUserId = [never]() -> QCoro::Task<std::optional<QString>> {
        co_await waitFor(never);
        // The completion never fires during the cycle, so only the user-check limit can end it.
        co_return std::nullopt;
    };
    SyncEngine engine(c);
    QCoro::waitFor(engine.syncOnce());
    EXPECT_EQ(engine.state().lastError, QStringLiteral("[sync] supabase.auth.getUser timed out after 50ms"));
    EXPECT_EQ(pull.started, 0);
    // Completing it lets the abandoned coroutine finish before the test ends.
    never->complete();
}

TEST_F(SyncEngineTest, NoUserEndsTheCycleWithoutAnError)
{
    SyncEngineConfig c = config();
    // A throwing user check counts as no user: no pull, no error and no sync time.
    c.fetchUserId = []() -> QCoro::Task<std::optional<QString>> { throw BackendError("Auth session missing!"); };
    SyncEngine engine(c);
    QCoro::waitFor(engine.syncOnce());
    EXPECT_EQ(pull.started, 0);
    EXPECT_FALSE(engine.state().lastError);
    EXPECT_FALSE(engine.state().lastSyncAt);
}

TEST_F(SyncEngineTest, AThrowingListenerDoesNotStopTheOthers)
{
    // Offline, so start and stop only change isRunning and run no cycle.
    online.setOnline(false);
    SyncEngine engine(config());
    engine.subscribe([](const SyncEngineState&) { throw AppError("listener broke"); });
    QList<bool> seen;
    auto unsubscribe = engine.subscribe([&](const SyncEngineState& state) { seen.append(state.isRunning); });
    engine.start();
    engine.stop();
    unsubscribe();
    engine.start();
    // The throwing listener did not stop the other one. After unsubscribe, the second start is not
    // seen.
    EXPECT_EQ(seen, QList<bool>({true, false}));
    engine.stop();
}

} // namespace
