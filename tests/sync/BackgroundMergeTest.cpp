/*
 * Tests BackgroundMerge, which writes server rows into the mirror database on its own thread while
 * the test thread acts concurrently. The cases are: a local edit during a merge, closing the write
 * gate and then clearing the mirror, destroying the merge mid-run, and repeated edits to the very
 * rows being merged, which must survive and be pushed. Each test starts a merge on the fixture's
 * mirror file, waits for its first rows, acts, then waits on the returned future and checks the
 * MergeOutcome and the mirror.
 */
#include "SyncTestSupport.h"

#include "store/LocalWrite.h"
#include "store/WalCheckpointer.h"
#include "sync/PushTables.h"
#include "sync/RowPush.h"
#include "sync/BackgroundMerge.h"
#include "sync/MirrorMerge.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Large enough that the merge is still running when the test acts on seeing its first rows.
constexpr int kRows = 20000;

QByteArray jsonOf(const QJsonArray& rows)
{
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

QJsonArray waterLogs()
{
    QJsonArray rows;
    // Ids are zero-padded to six digits, w000000 to w019999, so the last id is w019999, the row
    // the first test edits.
    for (int i = 0; i < kRows; ++i)
        rows.append(QJsonObject{{"id", QStringLiteral("w%1").arg(i, 6, 10, QLatin1Char('0'))},
                                {"client_id", "c1"},
                                {"amount_ml", 250},
                                {"logged_at", "2025-03-01T08:30:00Z"}});
    return rows;
}

class BackgroundMergeTest : public ::testing::Test
{
protected:
    // With `slowly`, each row takes a millisecond: the job certainly outlasts what the test does.
    QFuture<MergeOutcome> mergeWaterLogs(BackgroundMerge& merge, bool slowly = false)
    {
        // The whole array is a single payload, and every row goes through one upsert with the
        // water_logs spec.
        return merge.merge({jsonOf(waterLogs())}, [slowly](MirrorMerge& into, const QJsonObject& row) {
            into.upsert(mergeSpec(QStringLiteral("water_logs")), row);
            if (slowly)
                QThread::msleep(1);
        });
    }

    // Waits on this thread until the merge thread has written some rows.
    void waitUntilSomeRowsAreWritten()
    {
        // There is no timeout: a merge that never writes a row blocks the test here.
        while (mirror.count("water_logs") == 0)
            QThread::msleep(1);
    }

    Mirror mirror;
    // Its log bound is handed to each BackgroundMerge these tests create.
    WalCheckpointer checkpoints{mirror.db()};
    WriteGate gate;
};

TEST_F(BackgroundMergeTest, AnEditMadeOnTheLogicThreadWhileAMergeRunsIsKept)
{
    BackgroundMerge merge(mirror.db().path(), gate, 1700000000, checkpoints.logBound());
    QFuture<MergeOutcome> merging = mergeWaterLogs(merge);
    waitUntilSomeRowsAreWritten();
    // The last row is the merge's last write: the edit most likely lands before it, and it waits
    // for the merge's transaction rather than failing.
    mirror.db().execute(QStringLiteral("INSERT INTO water_logs (id, client_id, amount_ml, logged_at, pending_sync) "
                                       "VALUES ('w019999', 'c1', 500, 1, 1) ON CONFLICT (id) DO UPDATE SET "
                                       "amount_ml = 500, pending_sync = 1"));
    // The checks on w019999 below hold only if the merge's own upsert of that id leaves the
    // pending local row as it is.
    merging.waitForFinished();

    EXPECT_FALSE(merging.result().stopped);
    EXPECT_FALSE(merging.result().error.has_value());
    EXPECT_EQ(mirror.count("water_logs"), kRows);
    EXPECT_EQ(mirror.row("water_logs", "w019999")->value("amount_ml").toDouble(), 500);
    EXPECT_EQ(mirror.row("water_logs", "w019999")->value("pending_sync").toInt(), 1);
}

TEST_F(BackgroundMergeTest, AfterAStopNothingMoreIsWrittenSoAClearedMirrorStaysClear)
{
    BackgroundMerge merge(mirror.db().path(), gate, 1700000000, checkpoints.logBound());
    QFuture<MergeOutcome> merging = mergeWaterLogs(merge, true);
    waitUntilSomeRowsAreWritten();
    // The gate is closed before the delete, so the merge writes nothing more and the cleared table
    // stays empty.
    gate.close();
    mirror.db().execute(QStringLiteral("DELETE FROM water_logs")); // sign-out clears the mirror
    merging.waitForFinished();

    EXPECT_TRUE(merging.result().stopped);
    EXPECT_EQ(mirror.count("water_logs"), 0);
}

TEST_F(BackgroundMergeTest, ADroppedMergeEndsItsJobsWithoutWritingTheRest)
{
    QFuture<MergeOutcome> merging;
    {
        BackgroundMerge merge(mirror.db().path(), gate, 1700000000, checkpoints.logBound());
        merging = mergeWaterLogs(merge, true);
        waitUntilSomeRowsAreWritten();
    }
    merging.waitForFinished();

    EXPECT_TRUE(merging.result().stopped);
    // Fewer than kRows rows shows that the rest were not written after the drop.
    EXPECT_LT(mirror.count("water_logs"), kRows);
}

// A slow merge of meal items on the merge thread while the same items are edited on the logic
// thread through the local-write helper: every edit keeps its quantity and reaches the server.
TEST_F(BackgroundMergeTest, EditsMadeWhileASlowMergeOfTheSameRowsRunsSurviveAndArePushed)
{
    constexpr int kItems = 300;
    QJsonArray serverItems;
    for (int i = 0; i < kItems; ++i) {
        const QString id = QStringLiteral("i%1").arg(i, 3, 10, QLatin1Char('0'));
        // Every local item starts as synced, so any pending flag seen later comes from the edits
        // below.
        mirror.insert("meal_items", mealItemRow(id, "m1", {{"pending_sync", 0}, {"synced_at", 1}}));
        // Every server copy has quantity 999, so a merge that overwrote an edit would show 999
        // instead of 1000 + n.
        serverItems.append(QJsonObject{{"id", id},          {"meal_id", "m1"}, {"food_id", "food-1"}, {"quantity", 999},
                                       {"serving_size", 100}, {"serving_unit", "g"}, {"calories", 90},
                                       {"protein", 1},        {"carbs", 20},         {"fat", 0},   {"order", 0}});
    }
    BackgroundMerge merge(mirror.db().path(), gate, 1700000000, checkpoints.logBound());
    QFuture<MergeOutcome> merging = merge.merge({jsonOf(serverItems)}, [](MirrorMerge& into, const QJsonObject& row) {
        into.upsert(mergeSpec(QStringLiteral("meal_items")), row);
        QThread::usleep(500);
    });

    LocalWrite write(mirror.local);
    QMap<QString, double> edited;
    // Edits go on until the merge ends, and at least 20 times. n * 7 % 300 steps through ids by 7,
    // e.g. n = 0, 1, 2 edit i000, i007, i014. Since 7 and 300 share no factor, the first 300 edits
    // each hit a different item.
    for (int n = 0; !merging.isFinished() || n < 20; ++n) {
        const QString id = QStringLiteral("i%1").arg(n * 7 % kItems, 3, 10, QLatin1Char('0'));
        const double quantity = 1000 + n;
        ASSERT_TRUE(write.update("meal_items", id, {{"quantity", quantity}}));
        // A later edit of the same id replaces its entry, so edited holds the last quantity
        // written per item.
        edited.insert(id, quantity);
        QThread::usleep(300);
    }
    merging.waitForFinished();
    // The message dereferences the error only when the assertion fails, that is, when it holds a
    // value.
    ASSERT_FALSE(merging.result().error.has_value()) << merging.result().error->toStdString();

    for (auto it = edited.constBegin(); it != edited.constEnd(); ++it) {
        const Row row = *mirror.row("meal_items", it.key());
        EXPECT_EQ(row.value("quantity").toDouble(), it.value()) << it.key().toStdString();
        EXPECT_EQ(row.value("pending_sync").toInt(), 1) << it.key().toStdString();
    }

    ScriptedBackend backend;
    RowPush push(mirror.bookkeeping, backend.client, pushTables(), {}, QStringLiteral("test-sync"));
    QCoro::waitFor(push.pushPendingRows());
    QMap<QString, double> pushed;
    // Each request body is read as an array of rows, the last quantity per id kept; QMap equality
    // then demands that exactly the edited items were pushed, with their last quantities.
    for (const HttpRequest& request : backend.transport.requests) {
        for (const QJsonValue& row : QJsonDocument::fromJson(request.body).array())
            pushed.insert(row["id"].toString(), row["quantity"].toDouble());
    }
    EXPECT_EQ(pushed, edited);
}

} // namespace
