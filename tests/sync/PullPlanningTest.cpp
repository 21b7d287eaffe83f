/*
 * Checks the pure planning helpers used before any network read. ServerIds membership compares
 * exact text. PracticeClients merges relation batches into an ordered client list and an active
 * set. patientLogChunks turns that list into per-table id chunks with labels and their active
 * subset. catalogueFoodReads builds the food catalogue requests: used ids in fixed-size batches,
 * then one capped public read.
 */
#include "core/SyncTables.h"
#include "sync/FoodReads.h"
#include "sync/PatientChunks.h"
#include "sync/ServerIds.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

TEST(ServerIdsTest, UuidsAndOtherIdsAreFoundExactlyAsTheyWereSent)
{
    ServerIds ids;
    EXPECT_TRUE(ids.isEmpty());
    ids.insert("0f8fad5b-d9cb-469f-a165-70867728950e");
    ids.insert("r1");
    ids.insert("7C9E6679-7425-40DE-944B-E07FC1F90AE7"); // not canonical: kept as text

    EXPECT_TRUE(ids.contains("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_TRUE(ids.contains("r1"));
    EXPECT_TRUE(ids.contains("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
    EXPECT_FALSE(ids.contains("7c9e6679-7425-40de-944b-e07fc1f90ae7")); // SQLite compares text exactly
    EXPECT_FALSE(ids.contains("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_FALSE(ids.contains("r2"));
}

QJsonObject relation(const QString& client, const QString& status)
{
    return {{"client_id", client}, {"status", status}};
}

TEST(PatientChunksTest, ClientsComeOnceInFirstSeenOrderAndOnlyActiveOnesArePruned)
{
    PracticeClients clients;
    // c2 arrives first as pending and later as active. It keeps its first-seen position and still
    // joins the active set.
    clients.add({relation("c2", "pending"), relation("c1", "active")});
    clients.add({relation("c2", "active"), relation("c3", "inactive")});
    // c3 is inactive, so it is listed among the clients but left out of activeClientIds.
    EXPECT_EQ(clients.clientIds, QStringList({"c2", "c1", "c3"}));
    EXPECT_EQ(clients.activeClientIds, QSet<QString>({"c1", "c2"}));
}

TEST(PatientChunksTest, TwoHundredFiftyPatientsReadInThreeChunksPerLogTable)
{
    PracticeClients clients;
    QJsonArray relations;
    for (int i = 0; i < 250; ++i)
        relations.append(relation(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')), i == 120 ? "active" : "pending"));
    clients.add(relations);

    // With a chunk size of 100, the 250 ids split into 100, 100 and 50, giving three chunks. Three
    // log tables make nine chunks, grouped table by table.
    const QList<LogChunk> chunks = patientLogChunks(clients, 100);

    ASSERT_EQ(chunks.size(), 9);
    QStringList labels;
    for (const LogChunk& chunk : chunks)
        labels.append(chunk.label);
    EXPECT_EQ(labels, QStringList({"anthropometry chunk 1/3", "anthropometry chunk 2/3", "anthropometry chunk 3/3",
                                   "food_logs chunk 1/3", "food_logs chunk 2/3", "food_logs chunk 3/3",
                                   "water_logs chunk 1/3", "water_logs chunk 2/3", "water_logs chunk 3/3"}));
    EXPECT_EQ(chunks.at(3).table->name, "food_logs");
    EXPECT_EQ(chunks.at(3).clientIds.size(), 100);
    EXPECT_EQ(chunks.at(5).clientIds.size(), 50);
    // The last chunk starts at c200, because the first two chunks hold c000 to c199.
    EXPECT_EQ(chunks.at(5).clientIds.first(), "c200");
    EXPECT_TRUE(chunks.at(3).activeClientIds.isEmpty());
    // Food_logs chunk 1 covers c000 to c099 and has no active patient. Chunk 2 covers c100 to
    // c199, so its only active id is c120.
    EXPECT_EQ(chunks.at(4).activeClientIds, QStringList({"c120"}));
}

TEST(PatientChunksTest, NoPatientsNoChunks)
{
    // An empty client list gives no chunks at all, rather than chunks with no ids.
    EXPECT_TRUE(patientLogChunks({}, 100).isEmpty());
}

TEST(FoodReadsTest, UsedFoodsInChunksThenOnePublicSlice)
{
    QStringList used;
    for (int i = 0; i < 150; ++i)
        used.append(QStringLiteral("f%1").arg(i));
    // With 150 used ids and a batch of 100, there are two id reads (100 ids, then 50) plus one
    // public read capped at 500. That makes three requests.
    const QList<BackendRequest> reads = catalogueFoodReads(used, 100, 500);
    ASSERT_EQ(reads.size(), 3);
    for (const BackendRequest& read : reads)
        EXPECT_EQ(read.path, "rest/v1/foods");
    // Returns the first query value with that name, or an empty string when the request has none.
    const auto valueOf = [](const BackendRequest& request, const QString& key) {
        for (const auto& [name, value] : request.query) {
            if (name == key)
                return value;
        }
        return QString();
    };
    const QString first = valueOf(reads.at(0), "id");
    const QString second = valueOf(reads.at(1), "id");
    // 99 commas means 100 ids in the first batch; 49 commas means 50 in the second.
    EXPECT_EQ(first.count(','), 99);
    EXPECT_EQ(second.count(','), 49);
    // The split falls between f99 and f100, so each id lands in exactly one batch.
    EXPECT_TRUE(first.contains("f99") && !first.contains("f100"));
    EXPECT_TRUE(second.contains("f100") && second.contains("f149"));
    EXPECT_EQ(valueOf(reads.at(2), "is_public"), "eq.true");
    EXPECT_EQ(valueOf(reads.at(2), "limit"), "500");
}

} // namespace
