// A whole engine on the in-memory REST stand-in: what a cycle that ends early may still do.
#include "SyncTestSupport.h"

#include "core/Connectivity.h"
#include "store/LocalWrite.h"
#include "sync/SyncService.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// The user behind the session, as the user check answers it.
QCoro::Task<std::optional<QString>> signedIn(QString userId)
{
    co_return userId;
}

QJsonObject serverPlan(const QString& id, const QString& name)
{
    return {{"id", id},   {"professional_id", "pro-1"}, {"name", name}, {"is_active", false},
            {"created_at", "2025-01-01T00:00:00Z"}, {"updated_at", "2025-01-01T00:00:00Z"}};
}

bool eventually(const std::function<bool()>& condition)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition() && elapsed.elapsed() < 3000)
        QTest::qWait(5);
    return condition();
}

class CycleSafetyTest : public ::testing::Test
{
protected:
    CycleSafetyTest()
    {
        backend.transport.onAnyRequest([this](const HttpRequest& request) { return server.answer(request); });
    }

    std::unique_ptr<SyncService> makeService(SyncEngineSettings settings = {})
    {
        return std::make_unique<SyncService>(
            SyncService::Dependencies{mirror.local, mirror.bookkeeping, backend.client,
                                      [this] { return signedIn(server.userId); },
                                      online, failures},
            settings);
    }

    bool requested(const QByteArray& method, const QString& table)
    {
        return std::any_of(backend.transport.requests.begin(), backend.transport.requests.end(),
                           [&](const HttpRequest& request) { return request.method == method && tableOf(request) == table; });
    }

    Mirror mirror;
    ScriptedBackend backend;
    FakeRestServer server;
    ManualOnlineStatus online{true};
    PushFailureList failures;
};

// The pull of a cycle abandoned at its deadline holds a read of the plans taken before the next
// cycle pushed a rename and a new plan; handed over afterwards, it must not undo either.
TEST_F(CycleSafetyTest, APullAbandonedAtTheDeadlineWritesNothingAfterTheNextCycle)
{
    server.tables["meal_plans"] = {serverPlan("p-renamed", "Old name")};
    const auto sync = makeService({.cycleTimeoutMs = 400});
    QCoro::waitFor(sync->syncOnce());
    ASSERT_TRUE(mirror.row("meal_plans", "p-renamed"));

    bool holding = true;
    backend.transport.hold([&](const HttpRequest& request) {
        return holding && request.method == "GET" && tableOf(request) == "meal_plans";
    });
    QCoro::waitFor(sync->syncOnce());
    ASSERT_TRUE(sync->engine().state().lastError);
    ASSERT_TRUE(sync->engine().state().lastError->startsWith("[sync] pull timed out")) << sync->engine().state().lastError->toStdString();
    holding = false;

    LocalWrite write(mirror.local);
    ASSERT_TRUE(write.update("meal_plans", "p-renamed", {{"name", "New name"}}));
    write.insert("meal_plans", {{"id", "p-new"}, {"professional_id", "pro-1"}, {"name", "Made offline"},
                                {"created_at", 1700000000}, {"updated_at", 1700000000}});
    QCoro::waitFor(sync->syncOnce());
    ASSERT_FALSE(sync->engine().state().lastError) << sync->engine().state().lastError->toStdString();
    ASSERT_EQ(server.row("meal_plans", "p-renamed")->value("name").toString(), "New name");

    const int foodReads = server.requestsSeen.value("foods");
    backend.transport.release();
    QTest::qWait(400); // the abandoned pull gets its stale page now

    EXPECT_EQ(mirror.row("meal_plans", "p-renamed")->value("name").toString(), "New name");
    EXPECT_TRUE(mirror.row("meal_plans", "p-new"));
    EXPECT_EQ(server.requestsSeen.value("foods"), foodReads); // and it read nothing more
}

// Sign-out stops the engine while the server's refusal of a row is on its way, then clears the
// push failures: the refusal reaches neither the list nor the row's attempt count, and the
// stopped cycle is no successful sync.
TEST_F(CycleSafetyTest, ACycleStoppedBySignOutIsNoSuccessAndLeavesNoFailureBehind)
{
    LocalWrite(mirror.local).insert("meal_items", {{"id", "i1"}, {"meal_id", "m1"}, {"food_id", "f1"}, {"quantity", 1}});
    backend.transport.onAnyRequest([this](const HttpRequest& request) {
        if (request.method == "POST" && tableOf(request) == "meal_items")
            return pgError("22P02", "invalid input syntax");
        return server.answer(request);
    });
    backend.transport.hold([held = false](const HttpRequest& request) mutable {
        return request.method == "POST" && !std::exchange(held, true);
    });
    const auto sync = makeService();
    QCoro::Task<void> cycle = sync->syncOnce();
    ASSERT_TRUE(eventually([&] { return requested("POST", "meal_items"); }));

    sync->stop();
    sync->clearPushFailures();
    backend.transport.release();
    QCoro::waitFor(std::move(cycle));

    EXPECT_FALSE(sync->engine().state().lastSyncAt);
    EXPECT_FALSE(sync->engine().state().isSyncing);
    EXPECT_TRUE(failures.entries().isEmpty());
    EXPECT_EQ(mirror.attempts("meal_items", "i1"), 0);
    EXPECT_FALSE(requested("GET", "meal_plans")); // no pull after the stop
}

} // namespace

// The service goes away (sign-out tearing the session down, the window closing) while its pull
// waits: for a page that is still on the wire, or for the merge thread writing the page it got.
// Whatever arrives afterwards must touch nothing that was freed and write nothing.
class ServiceDestroyedMidPull : public CycleSafetyTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ServiceDestroyedMidPull, LeavesTheLateWorkNothingToTouch)
{
    const bool whileMerging = QString(GetParam()) == "merge";
    for (int p = 0; p < 300; ++p) { // two pages of plans
        const QString plan = QStringLiteral("p-%1").arg(p, 4, 10, QLatin1Char('0'));
        server.tables["meal_plans"].append(serverPlan(plan, "Plan"));
        for (int d = 0; d < 3; ++d) {
            const QString day = QStringLiteral("%1-d%2").arg(plan).arg(d);
            server.tables["meal_plan_days"].append(QJsonObject{{"id", day}, {"meal_plan_id", plan}, {"day_name", "Day"}, {"order", d}});
        }
    }
    backend.transport.hold([whileMerging, held = false](const HttpRequest& request) mutable {
        return !whileMerging && request.method == "GET" && tableOf(request) == "meal_plans" && !std::exchange(held, true);
    });
    auto sync = makeService();
    bool resolved = false;
    const auto noteEnd = [](QCoro::Task<void> cycle, bool& ended) -> QCoro::Task<void> {
        co_await std::move(cycle);
        ended = true;
    };
    QCoro::Task<void> waiting = noteEnd(sync->syncOnce(), resolved);
    ASSERT_TRUE(eventually([&] { return whileMerging ? mirror.count("meal_plan_days") > 0 : requested("GET", "meal_plans"); }));

    sync.reset();
    backend.transport.release();
    QTest::qWait(500);

    if (!whileMerging) {
        EXPECT_EQ(mirror.count("meal_plans"), 0); // the page handed over late was not merged
    }
    EXPECT_FALSE(requested("GET", "foods"));      // and the pull went no further
    EXPECT_TRUE(eventually([&] { return resolved; })); // whoever waited for the cycle is answered
}

INSTANTIATE_TEST_SUITE_P(Await, ServiceDestroyedMidPull, ::testing::Values("read", "merge"));
