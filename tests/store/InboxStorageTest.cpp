/*
 * Tests InboxStorage on a fresh StoreFile: the per-user limit of INBOX_CAP entries, listing newest
 * first, duplicate ids, backfilled batches, read marks, deletes, stored data that is not a JSON
 * object, and the backfill cursor. Each entry is built by notification(), which always gives the
 * same type and data and a received time in epoch milliseconds. Because the tests compare listed
 * ids in order, they rely on the listing's ordering rules as much as on its contents.
 */
#include "StoreFixture.h"

#include "store/InboxStorage.h"

#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

QDateTime at(qint64 ms)
{
    // Uses UTC, so equality with stored times does not depend on the machine's time zone.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

IncomingNotification notification(const QString& id, qint64 receivedMs)
{
    return {id, QStringLiteral("plan_assigned"), {{"patient_name", "Ana"}}, at(receivedMs)};
}

class InboxStorageTest : public ::testing::Test
{
protected:
    // Keeps the order listInboxNotifications gives, which puts the newest received entry first.
    QStringList listedIds(const QString& userId)
    {
        QStringList ids;
        for (const InboxNotification& entry : inbox.listInboxNotifications(userId))
            ids.append(entry.id);
        return ids;
    }

    StoreFile store;
    InboxStorage inbox{store.local};
};

} // namespace

TEST_F(InboxStorageTest, The201stNotificationPushesOutTheUsersOldestOnly)
{
    // An entry for another user, to show that the limit is counted for each user separately.
    inbox.insertInboxNotification("other", notification("other-1", 1));
    for (int i = 1; i <= INBOX_CAP; ++i)
        inbox.insertInboxNotification("me", notification(QStringLiteral("n-%1").arg(i), 1000 + i));
    ASSERT_EQ(listedIds("me").size(), INBOX_CAP);

    // The newest entry, at 5000, pushes out n-1, the oldest, and nothing else.
    inbox.insertInboxNotification("me", notification("n-201", 5000));
    const QStringList ids = listedIds("me");
    EXPECT_EQ(ids.size(), INBOX_CAP);
    EXPECT_EQ(ids.first(), "n-201");
    EXPECT_FALSE(ids.contains("n-1"));
    EXPECT_TRUE(ids.contains("n-2"));
    EXPECT_EQ(listedIds("other"), QStringList{"other-1"});
}

TEST_F(InboxStorageTest, SameTimeKeepsTheLaterInsertAndDuplicatesAddNothing)
{
    inbox.insertInboxNotification("me", notification("first", 100));
    // This has the same received time as "first", so the later insert is listed first.
    inbox.insertInboxNotification("me", notification("second", 100));
    // If the duplicate were stored with time 999, "first" would be listed first, so the expected
    // order also shows it was ignored.
    inbox.insertInboxNotification("me", notification("first", 999)); // already stored: ignored
    EXPECT_EQ(listedIds("me"), QStringList({"second", "first"}));

    // Only ids that were not yet stored come back: "first" and "second" exist, so only "third" is
    // added.
    const QStringList added = inbox.insertBackfilledInboxNotifications(
        "me", {notification("first", 1), notification("third", 50), notification("second", 2)});
    EXPECT_EQ(added, QStringList{"third"});
    EXPECT_TRUE(inbox.insertBackfilledInboxNotifications("me", {notification("first", 1), notification("third", 1)})
                    .isEmpty());
    // An empty batch adds nothing and returns an empty list.
    EXPECT_TRUE(inbox.insertBackfilledInboxNotifications("me", {}).isEmpty());
}

TEST_F(InboxStorageTest, ReadMarksKeepTheFirstReadTime)
{
    inbox.insertInboxNotification("me", notification("a", 1));
    inbox.insertInboxNotification("me", notification("b", 2));
    inbox.insertInboxNotification("other", notification("c", 3));

    inbox.markInboxNotificationRead("me", "a", at(10));
    // A second mark at 20 does not move the read time away from 10.
    inbox.markInboxNotificationRead("me", "a", at(20));
    inbox.markInboxNotificationRead("other", "b", at(20)); // not that user's entry
    inbox.markAllInboxNotificationsRead("me", at(30));

    const QList<InboxNotification> entries = inbox.listInboxNotifications("me");
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].id, "b");
    // Mark-all stamped b, which was still unread, with 30 but left a's earlier read time of 10
    // alone, so it only touches unread entries.
    EXPECT_EQ(entries[0].readAt, at(30));
    EXPECT_EQ(entries[1].readAt, at(10));
    EXPECT_EQ(entries[1].receivedAt, at(1));
    EXPECT_EQ(entries[1].data.value("patient_name").toString(), "Ana");
    // The other user's entry was not touched by either mark.
    EXPECT_FALSE(inbox.listInboxNotifications("other").first().readAt.has_value());

    inbox.deleteInboxNotification("other", "a"); // wrong user: nothing
    inbox.deleteInboxNotification("me", "a");
    EXPECT_EQ(listedIds("me"), QStringList{"b"});
}

TEST_F(InboxStorageTest, StoredDataThatIsNotAnObjectReadsAsEmpty)
{
    for (const char* id : {"array", "broken", "number"})
        inbox.insertInboxNotification("me", notification(id, 1));
    // Writes straight to the table to bypass storage: an array, text that is not valid JSON, and a
    // number.
    store.db().execute("UPDATE notification_inbox SET data = '[1]' WHERE id = 'array'");
    store.db().execute("UPDATE notification_inbox SET data = '{oops' WHERE id = 'broken'");
    store.db().execute("UPDATE notification_inbox SET data = 42 WHERE id = 'number'");
    for (const InboxNotification& entry : inbox.listInboxNotifications("me"))
        EXPECT_TRUE(entry.data.isEmpty()) << entry.id.toStdString();
}

TEST_F(InboxStorageTest, BackfillCursorOnlyMovesForward)
{
    EXPECT_FALSE(inbox.getBackfillCursor("me").has_value());
    inbox.advanceBackfillCursor("me", at(5000));
    // A cursor older than the stored one is ignored.
    inbox.advanceBackfillCursor("me", at(4000));
    EXPECT_EQ(inbox.getBackfillCursor("me"), at(5000));
    inbox.advanceBackfillCursor("me", at(6000));
    EXPECT_EQ(inbox.getBackfillCursor("me"), at(6000));
    inbox.clearBackfillCursor("me");
    EXPECT_FALSE(inbox.getBackfillCursor("me").has_value());
}
