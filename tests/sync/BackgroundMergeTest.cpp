#include "SyncTestSupport.h"

#include "store/WalCheckpointer.h"
#include "sync/BackgroundMerge.h"
#include "sync/MirrorMerge.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

constexpr int kRows = 20000;

QJsonArray waterLogs()
{
    QJsonArray rows;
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
        return merge.merge(waterLogs(), [slowly](MirrorMerge& into, const QJsonObject& row) {
            into.upsert(mergeSpec(QStringLiteral("water_logs")), row);
            if (slowly)
                QThread::msleep(1);
        });
    }

    // Waits on this thread until the merge thread has written some rows.
    void waitUntilSomeRowsAreWritten()
    {
        while (mirror.count("water_logs") == 0)
            QThread::msleep(1);
    }

    Mirror mirror;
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
    EXPECT_LT(mirror.count("water_logs"), kRows);
}

} // namespace
