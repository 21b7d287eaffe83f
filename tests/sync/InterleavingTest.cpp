// Seeded random interleavings of local edits with whole sync cycles on the in-memory REST
// stand-in, with the real engine, mirror file and merge thread. Edits land between cycles, at
// requests, and from a timer while the pull merges on its own thread; cycles meet deadlines that
// fire mid-pull, stops and restarts of the engine, and connections cut after the server acted.
// After every step nothing the user did may be undone; after each seed every edit is on the
// server exactly once and nothing is left pending.
//
// SAPOR_FUZZ_STEPS sets the steps of a run (over all seeds, 10000 by default); SAPOR_FUZZ_SEED
// replays one seed.
#include "SyncTestSupport.h"

#include "core/Connectivity.h"
#include "core/Uuid.h"
#include "store/LocalWrite.h"
#include "sync/SyncService.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <iostream>

using namespace sapor;
using namespace sapor::test;

namespace {

// The user behind the session, as the user check answers it.
QCoro::Task<std::optional<QString>> signedIn(QString userId)
{
    co_return userId;
}

const QString kMeal = QStringLiteral("meal-1");

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

class Interleaving
{
public:
    explicit Interleaving(quint32 seed) : m_random(seed)
    {
        backend.transport.onAnyRequest([this](const HttpRequest& request) { return onRequest(request); });
        const SyncService::Dependencies deps{mirror.local, mirror.bookkeeping, backend.client,
                                             [this] { return signedIn(server.userId); },
                                             online, failures};
        m_sync = std::make_unique<SyncService>(deps, SyncEngineSettings{.cycleTimeoutMs = 5000});
        // A second engine on the same mirror with a short deadline: its pulls are abandoned.
        m_hasty = std::make_unique<SyncService>(deps, SyncEngineSettings{.cycleTimeoutMs = 60});
        m_editTimer.setInterval(1);
        QObject::connect(&m_editTimer, &QTimer::timeout, [this] {
            if (m_random.bounded(4) == 0)
                randomEdit();
        });
        // The plan, day and meal the items live in.
        write.insert("meal_plans", {{"id", "plan-1"}, {"professional_id", server.userId}, {"name", "Plan"},
                                    {"created_at", 1700000000}, {"updated_at", 1700000000}});
        write.insert("meal_plan_days", {{"id", "day-1"}, {"meal_plan_id", "plan-1"}, {"day_name", "Monday"}});
        write.insert("meals", {{"id", kMeal}, {"meal_plan_day_id", "day-1"}, {"meal_type", "lunch"}});
        for (int i = 0; i < 40; ++i)
            addItem();
    }

    // Runs the steps, checking after each one; false (with the failure recorded) at the first
    // broken rule.
    void run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE(QStringLiteral("step %1").arg(step).toStdString());
            const int kind = m_random.bounded(100);
            if (kind < 94)
                randomEdit();
            else
                cycle();
            checkNothingUndone();
            if (::testing::Test::HasFailure())
                return;
        }
        settle();
        QTest::qWait(50); // held requests of abandoned pulls end before the transport goes
    }

private:
    // Every request may come with an edit made while it is in flight.
    HttpResponse onRequest(const HttpRequest& request)
    {
        if (m_editing && m_random.bounded(100) < 20)
            randomEdit();
        if (m_stopAtRequest == ++m_requestsInCycle) {
            m_sync->stop();
            failures.clearAll();
        }
        return server.answer(request);
    }

    QString randomLiveItem()
    {
        return m_expected.keys().at(m_random.bounded(int(m_expected.size())));
    }

    void addItem()
    {
        const QString id = newUuid();
        const double quantity = m_random.bounded(1, 500);
        write.insert("meal_items", {{"id", id}, {"meal_id", kMeal}, {"food_id", "food-1"}, {"quantity", quantity},
                                    {"serving_size", 100}, {"serving_unit", "g"}});
        m_expected.insert(id, quantity);
    }

    void randomEdit()
    {
        const int kind = m_random.bounded(20);
        if (m_expected.size() < 5 || kind < 3) {
            addItem();
        } else if (kind < 5) {
            const QString id = randomLiveItem();
            ASSERT_TRUE(write.tombstone("meal_items", id));
            m_expected.remove(id);
            m_deleted.insert(id);
        } else if (kind < 8) {
            // A domain store's save of two rows: both, or neither.
            const QString first = randomLiveItem();
            const QString second = randomLiveItem();
            const double a = m_random.bounded(1, 500);
            const double b = m_random.bounded(1, 500);
            write.transaction([&](LocalWrite& tx) {
                ASSERT_TRUE(tx.update("meal_items", first, {{"quantity", a}}));
                ASSERT_TRUE(tx.update("meal_items", second, {{"quantity", b}, {"order", m_random.bounded(10)}}));
            });
            m_expected[first] = a;
            m_expected[second] = b;
        } else {
            const QString id = randomLiveItem();
            const double quantity = m_random.bounded(1, 500);
            ASSERT_TRUE(write.update("meal_items", id, {{"quantity", quantity}}));
            m_expected[id] = quantity;
        }
    }

    // One cycle with one fault, or none; the timer edits while it runs.
    void cycle()
    {
        m_requestsInCycle = 0;
        m_stopAtRequest = 0;
        backend.transport.cutMidBody({});
        const int fault = m_random.bounded(10);
        m_editTimer.start();
        if (fault == 0) {
            // The hasty engine's pull waits on a held page of plans past its deadline; the next
            // cycle runs before the page, read before that cycle's push, is handed over.
            m_holding = false;
            backend.transport.hold([this](const HttpRequest& request) {
                if (m_holding || request.method != "GET" || tableOf(request) != "meal_plans")
                    return false;
                m_holding = true;
                return true;
            });
            QCoro::waitFor(m_hasty->syncOnce());
            for (int waited = 0; !m_holding && waited < 2000; waited += 5)
                QTest::qWait(5);
            backend.transport.hold({});
            m_editTimer.stop();
            for (int i = 0; i < 5; ++i)
                randomEdit(); // after the held read, pushed by the next cycle
            QCoro::waitFor(m_sync->syncOnce());
            backend.transport.release();
            QTest::qWait(50);
        } else if (fault == 1) {
            m_stopAtRequest = 1 + m_random.bounded(6);
            QCoro::waitFor(m_sync->syncOnce());
            m_sync->start();
        } else if (fault == 2) {
            const int cutAt = 1 + m_random.bounded(8);
            int seen = 0;
            backend.transport.cutMidBody([cutAt, seen](const HttpRequest&) mutable { return ++seen == cutAt; });
            QCoro::waitFor(m_sync->syncOnce());
        } else {
            QCoro::waitFor(m_sync->syncOnce());
        }
        m_editTimer.stop();
        backend.transport.cutMidBody({});
        m_stopAtRequest = 0;
    }

    void checkNothingUndone()
    {
        QHash<QString, Row> local;
        for (const Row& row : mirror.db().query("SELECT id, quantity, deleted_at FROM meal_items"))
            local.insert(row.value("id").toString(), row);
        for (auto it = m_expected.constBegin(); it != m_expected.constEnd(); ++it) {
            const auto row = local.constFind(it.key());
            ASSERT_TRUE(row != local.constEnd()) << "lost " << it.key().toStdString();
            ASSERT_EQ(row->value("quantity").toDouble(), it.value()) << "reverted " << it.key().toStdString();
            ASSERT_TRUE(row->value("deleted_at").isNull()) << it.key().toStdString();
        }
        for (const QString& id : m_deleted) {
            const auto row = local.constFind(id);
            ASSERT_TRUE(row == local.constEnd() || !row->value("deleted_at").isNull()) << "resurrected " << id.toStdString();
        }
    }

    // Faults off, edits stopped: a few cycles carry everything over.
    void settle()
    {
        m_editing = false;
        for (int i = 0; i < 4 && mirror.bookkeeping.countPendingRows() != 0; ++i)
            QCoro::waitFor(m_sync->syncOnce());
        EXPECT_EQ(mirror.bookkeeping.countPendingRows(), 0) << "left pending";
        EXPECT_TRUE(mirror.bookkeeping.getDeadLetteredRows().isEmpty());
        QMap<QString, int> onServer;
        for (const QJsonValue& row : server.tables.value("meal_items"))
            ++onServer[row["id"].toString()];
        for (auto it = m_expected.constBegin(); it != m_expected.constEnd(); ++it) {
            ASSERT_EQ(onServer.value(it.key()), 1) << it.key().toStdString();
            EXPECT_EQ(server.row("meal_items", it.key())->value("quantity").toDouble(), it.value()) << it.key().toStdString();
        }
        for (const QString& id : m_deleted) {
            EXPECT_EQ(onServer.value(id), 0) << id.toStdString();
            EXPECT_FALSE(mirror.row("meal_items", id)) << id.toStdString();
        }
    }

    Mirror mirror;
    ScriptedBackend backend;
    FakeRestServer server;
    ManualOnlineStatus online{false}; // cycles run only when the test asks
    PushFailureList failures;
    LocalWrite write{mirror.local};
    QRandomGenerator m_random;
    std::unique_ptr<SyncService> m_sync;
    std::unique_ptr<SyncService> m_hasty;
    QTimer m_editTimer;
    QMap<QString, double> m_expected; // live item -> its last local quantity
    QSet<QString> m_deleted;
    bool m_editing = true;
    bool m_holding = false; // a page of plans is held for the hasty engine
    int m_requestsInCycle = 0;
    int m_stopAtRequest = 0; // the request of this cycle at which the engine stops; 0: none
};

TEST(InterleavingTest, NoLocalWorkIsLostWhateverTheTiming)
{
    const int steps = envInt("SAPOR_FUZZ_STEPS", 10000);
    QList<quint32> seeds = {20261215u, 7u, 4242u, 99991u};
    if (const int only = envInt("SAPOR_FUZZ_SEED", 0))
        seeds = {quint32(only)};
    for (const quint32 seed : seeds) {
        SCOPED_TRACE(QStringLiteral("seed %1 (replay: SAPOR_FUZZ_SEED=%1)").arg(seed).toStdString());
        Interleaving(seed).run(steps / int(seeds.size()));
        if (::testing::Test::HasFailure()) {
            std::cerr << "interleaving failed with seed " << seed << "; replay with SAPOR_FUZZ_SEED=" << seed << std::endl;
            return;
        }
    }
}

} // namespace
