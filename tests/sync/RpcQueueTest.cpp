/*
 * Tests the replay of queued remote calls. Each test enqueues calls in the mirror's bookkeeping,
 * or writes a queue row directly. It then runs one drain cycle against a scripted backend and
 * checks the recorded HTTP requests and the queue table. The fixture's cycle drains once with
 * false and, only if that returns false, once more with true. calledFunctions maps each recorded
 * request to the name tableOf takes from it. GoogleTest builds a new fixture for each test, so
 * every test starts with an empty mirror and backend.
 */
#include "SyncTestSupport.h"

#include "core/Clock.h"
#include "sync/RpcQueueDrain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

class RpcQueueTest : public ::testing::Test
{
protected:
    // One cycle's worth of draining: before the push, and again after it when the first stopped.
    void cycle()
    {
        // A new drain is built for every cycle over the same bookkeeping and client, so what
        // carries from one cycle to the next lives in the mirror's queue table.
        RpcQueueDrain drain(mirror.bookkeeping, backend.client, {}, QStringLiteral("test-sync"));
        // The second drain runs only when the first returns false. The refused-call test depends
        // on this, since it counts two requests for the stuck call in each cycle.
        if (!QCoro::waitFor(drain.drainRpcQueue(false)))
            QCoro::waitFor(drain.drainRpcQueue(true));
    }

    QStringList calledFunctions() const
    {
        QStringList names;
        for (const HttpRequest& request : backend.transport.requests)
            names.append(tableOf(request));
        return names;
    }

    Mirror mirror;
    ScriptedBackend backend;
};

TEST_F(RpcQueueTest, ReplaysInEnqueueOrderAndRemovesReplayedCalls)
{
    mirror.bookkeeping.enqueueRpc("set_patient_goal", {{"p_client_id", "c1"}, {"p_goal", "lose"}});
    // The second call carries an explicit JSON null, which must reach the request body as a key
    // that is present with a null value, not as a dropped key.
    mirror.bookkeeping.enqueueRpc("set_patient_goal", {{"p_client_id", "c1"}, {"p_goal", QJsonValue::Null}});

    cycle();

    // Each queued call is sent exactly once, and the first goes to the function's RPC endpoint.
    ASSERT_EQ(backend.transport.requests.size(), 2);
    EXPECT_TRUE(backend.transport.requests[0].url.path().endsWith("rest/v1/rpc/set_patient_goal"));
    const QJsonObject second = QJsonDocument::fromJson(backend.transport.requests[1].body).object();
    EXPECT_TRUE(second.contains("p_goal"));
    EXPECT_TRUE(second["p_goal"].isNull());
    EXPECT_TRUE(mirror.bookkeeping.getQueuedRpcs().isEmpty());
}

TEST_F(RpcQueueTest, RefusedCallIsDeadLetteredInItsFifthCycleAndTheNextGoesThrough)
{
    // The id returned by enqueueRpc is the queue row's id, used below to read its retry_count,
    // status and last_error.
    const QString stuck = mirror.bookkeeping.enqueueRpc("delete_nutrition_patient", {{"p_client_id", "c1"}});
    mirror.bookkeeping.enqueueRpc("set_patient_goal", {{"p_client_id", "c2"}, {"p_goal", "gain"}});
    // Every request for the delete function gets a P0001 error carrying the message, and anything
    // else succeeds with an empty body.
    backend.transport.onAnyRequest([](const HttpRequest& request) {
        return request.url.path().endsWith("delete_nutrition_patient") ? pgError("P0001", "GYM_MANAGED_PATIENT")
                                                                       : jsonResponse(200, QJsonValue());
    });

    for (int round = 1; round <= 4; ++round) {
        cycle();
        // Sent twice per cycle, counted once; the call behind it waits.
        EXPECT_EQ(backend.transport.requests.size(), 2 * round);
        // retry_count follows the round: 1 after the first cycle, up to 4 after the fourth, still
        // short of dead-lettering.
        EXPECT_EQ(mirror.db().queryValue("SELECT retry_count FROM sync_rpc_queue WHERE id = ?", {stuck}).toInt(), round);
    }
    cycle();

    // After four cycles eight requests were sent, so mid(8) is the fifth cycle alone. The stuck
    // call goes out twice, is dead-lettered, and only then does the call queued behind it go out.
    EXPECT_EQ(calledFunctions().mid(8), QStringList({"delete_nutrition_patient", "delete_nutrition_patient",
                                                     "set_patient_goal"}));
    // The dead row stays in the table with status 'dead' and the error message as last_error,
    // while getQueuedRpcs no longer returns it.
    EXPECT_EQ(mirror.db().queryValue("SELECT status FROM sync_rpc_queue WHERE id = ?", {stuck}).toString(), "dead");
    EXPECT_EQ(mirror.db().queryValue("SELECT last_error FROM sync_rpc_queue WHERE id = ?", {stuck}).toString(),
              "GYM_MANAGED_PATIENT");
    EXPECT_TRUE(mirror.bookkeeping.getQueuedRpcs().isEmpty());
}

TEST_F(RpcQueueTest, UnreadableArgumentsAreReplayedAsAnEmptyObject)
{
    // Written with raw SQL so that args holds text that is not JSON. enqueued_at is 1 and the
    // other columns take their defaults.
    mirror.db().execute("INSERT INTO sync_rpc_queue (id, fn, args, enqueued_at) VALUES ('q1', 'set_patient_goal', "
                        "'{not json', 1)");
    cycle();
    ASSERT_EQ(backend.transport.requests.size(), 1);
    // The call is still sent, with an empty object as its body, rather than being skipped or
    // stuck.
    EXPECT_EQ(QJsonDocument::fromJson(backend.transport.requests[0].body).object(), QJsonObject());
}

// Replays follow the order of the enqueues, minutes apart, also when the clock was set back
// between two of them.
TEST_F(RpcQueueTest, ReplaysInEnqueueOrderWhateverTheClockDid)
{
    ManualClock clock(1767225600000);
    ScopedClockOverride useClock(clock);
    for (const char* goal : {"lose", "maintain", "gain"}) {
        mirror.bookkeeping.enqueueRpc("set_patient_goal", {{"p_client_id", "c1"}, {"p_goal", goal}});
        // Trace: after "lose" the clock moves 120000 ms forward. After "maintain" it moves 3600000
        // ms back. So "gain" carries the earliest time of the three, yet replay order must still
        // be lose, maintain, gain.
        clock.advanceMs(QByteArray(goal) == "maintain" ? -3600000 : 120000);
    }

    cycle();

    QStringList goals;
    for (const HttpRequest& request : backend.transport.requests)
        goals.append(QJsonDocument::fromJson(request.body).object()["p_goal"].toString());
    EXPECT_EQ(goals, QStringList({"lose", "maintain", "gain"}));
}

} // namespace
