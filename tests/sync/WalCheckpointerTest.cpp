#include "core/Uuid.h"
#include "store/Database.h"
#include "store/LocalDatabase.h"
#include "store/WalCheckpointer.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

constexpr int kPageFrameBytes = 4096 + 24;

class WalCheckpointerTest : public ::testing::Test
{
protected:
    WalCheckpointerTest() { local.initializeDatabase(); }

    Database& db() { return local.database(); }
    int automaticCheckpointFrames() { return db().queryValue(QStringLiteral("PRAGMA wal_autocheckpoint")).toInt(); }
    qint64 logFileFrames() const { return QFileInfo(dir.path(QStringLiteral("mealwright.db-wal"))).size() / kPageFrameBytes; }

    // One write transaction of many rows, as a merge slice commits them.
    void writeSlice(int rows)
    {
        Transaction transaction(db());
        for (int i = 0; i < rows; ++i)
            db().execute(QStringLiteral("INSERT INTO water_logs (id, client_id, amount_ml, logged_at) VALUES (?, ?, 250, ?)"),
                         {newUuid(), newUuid(), i});
        transaction.commit();
    }

    test::TempDir dir;
    LocalDatabase local{dir.path(QStringLiteral("mealwright.db"))};
};

TEST_F(WalCheckpointerTest, KeepsTheLogNearItsCapAndHandsCheckpointsBack)
{
    constexpr int cap = 40;
    constexpr int slices = 60;
    qint64 sliceFrames = 0;
    qint64 longestLog = 0;
    {
        WalCheckpointer checkpoints(db(), cap);
        EXPECT_EQ(automaticCheckpointFrames(), 0);
        const WalCheckpointer::LogBound bound = checkpoints.logBound();
        for (int slice = 0; slice < slices; ++slice) {
            writeSlice(200);
            if (slice == 0)
                sliceFrames = logFileFrames();
            bound.keep();
            longestLog = std::max(longestLog, logFileFrames());
        }
        QCoro::waitFor(checkpoints.finish());
    }

    EXPECT_EQ(automaticCheckpointFrames(), 1000);
    EXPECT_EQ(db().queryValue(QStringLiteral("SELECT COUNT(*) FROM water_logs")).toInt(), slices * 200);
    // Unbounded, the log would grow by a slice's frames every slice; bounded, it starts over
    // after a checkpoint (how soon depends on how long the file syncs take).
    EXPECT_LT(longestLog, slices * sliceFrames / 2);
}

TEST_F(WalCheckpointerTest, HandsCheckpointsBackWhenDroppedUnfinishedOrOverlapping)
{
    // An abandoned pull's checkpointer ends while the next pull's one is still active.
    auto abandoned = std::make_unique<WalCheckpointer>(db());
    const WalCheckpointer::LogBound abandonedWriter = abandoned->logBound();
    writeSlice(10);
    abandonedWriter.keep();
    WalCheckpointer next(db());
    abandoned.reset();
    abandonedWriter.keep(); // a writer may outlive its checkpointer
    QCoro::waitFor(next.finish());
    EXPECT_EQ(automaticCheckpointFrames(), 1000);
}

} // namespace
