/*
 * Runs the command-line `status`, `migrate` and `exportMirror` functions against real mirror
 * files, and checks their exit codes and their printed or written output. `Captured` collects both
 * output streams as text so the tests can search it.
 */
#include "SyncTestSupport.h"

#include "cli/CliCommands.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

struct Captured
{
    QString out;
    QString err;
    QTextStream outStream{&out};
    QTextStream errStream{&err};
    cli::Console console() { return {outStream, errStream}; }
};

TEST(CliTest, StatusNamesPendingAndGivenUpRowsAndTheLastSync)
{
    Mirror mirror;
    mirror.insert("meal_items", mealItemRow("i1", "m1"));
    // i2 is marked synced with pending_sync 0, so only i1 is counted as pending. Its synced_at of
    // 1740817800 is the last sync that status prints.
    mirror.insert("meal_items", mealItemRow("i2", "m1", {{"synced_at", 1740817800}, {"pending_sync", 0}}));
    mirror.insert("meal_plans", planRow("p1", "pro"));
    // Recording one attempt before dead-lettering is what makes the output read "attempts 1".
    mirror.bookkeeping.markRowAttempt("meal_plans", "p1");
    mirror.bookkeeping.deadLetterRow("meal_plans", "p1", "permission denied");
    const QString path = mirror.local.path();

    Captured captured;
    EXPECT_EQ(cli::status(path, captured.console()), 0);
    EXPECT_TRUE(captured.out.contains("pending: 1\n"));
    EXPECT_TRUE(captured.out.contains("dead-lettered: 1\n  meal_plans p1 attempts 1: permission denied\n"));
    EXPECT_TRUE(captured.out.contains("last sync: 2025-03-01T08:30:00.000Z"));
}

TEST(CliTest, MigrateAndExportWorkOnAFile)
{
    TempDir dir;
    const QString path = dir.path("fresh.db");
    Captured captured;
    ASSERT_EQ(cli::migrate(path, captured.console()), 0);
    {
        LocalDatabase local(path);
        local.database().execute("INSERT INTO foods (id, name, source, pending_sync) VALUES ('f1', 'Oats', 'custom', 1)");
    }
    const QString out = dir.path("dump.json");
    ASSERT_EQ(cli::exportMirror(path, out, captured.console()), 0);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject dump = QJsonDocument::fromJson(file.readAll()).object();
    ASSERT_EQ(dump["foods"].toArray().size(), 1);
    EXPECT_EQ(dump["foods"].toArray()[0].toObject()["name"].toString(), "Oats");
    // The dump carries a `sync_rpc_queue` key even though nothing was queued.
    EXPECT_TRUE(dump.contains("sync_rpc_queue"));

    // The target folder does not exist, so the export must report failure with a nonzero code.
    EXPECT_NE(cli::exportMirror(path, dir.path("missing/folder/dump.json"), captured.console()), 0);
    EXPECT_NE(cli::status(dir.path("not-a-folder/x/y.db"), captured.console()), 0);
}

} // namespace
