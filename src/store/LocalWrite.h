#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

namespace sapor {

class Database;
class LocalDatabase;

// The one way a domain store writes a row of a pushed table (SYNC_TABLES). Each write sets the
// row's data and its pending mark in one transaction, so the pull, which merges on a thread and
// connection of its own, sees either the edit with its mark or neither: it can never write the
// server's values over an edit that is not marked yet.
//
//   LocalWrite write(localDatabase());
//   write.insert("meal_items", {{"id", newUuid()}, {"meal_id", meal}, {"food_id", food}, {"quantity", 120}});
//   write.update("meal_items", itemId, {{"quantity", 150}});
//   write.tombstone("meal_plans", planId);            // the plan, its days, meals and items
//   write.transaction([&](LocalWrite& tx) { ... });   // several writes, all or none
//
// The row the user acted on gets an `Edit` mark (pending; its push-failure record is forgotten);
// a row changed only as a consequence (a plan switched off when another is activated) gets a
// `SideEffect` mark (pending; revived when given up on, its attempt count kept). Table names
// pass assertSyncTable and column names must be columns of the table; values are bound as
// parameters. pending_sync and synced_at are the helper's own. Every failure throws and leaves
// the file as it was.
class LocalWrite
{
public:
    enum class Mark { Edit, SideEffect };

    explicit LocalWrite(LocalDatabase& local) : m_local(local) {}

    // Inserts a new row ("id" required).
    void insert(const QString& table, const QVariantMap& row, Mark mark = Mark::Edit);
    // Inserts the row, or rewrites the given columns of the row with the same id.
    void upsert(const QString& table, const QVariantMap& row, Mark mark = Mark::Edit);
    // Rewrites the given columns of the row. False, with nothing written, when there is no such row.
    [[nodiscard]] bool update(const QString& table, const QString& id, const QVariantMap& columns,
                              Mark mark = Mark::Edit);
    // Deletes by tombstone: deleted_at = now and pending, on the row (an edit) and, for a meal
    // plan, day or meal, on every row below it (side effects), all with one timestamp. False when
    // there is no such row. Throws for a table without tombstones (profiles).
    [[nodiscard]] bool tombstone(const QString& table, const QString& id);
    // Stores what the server has just written in answer to a call: the row clean (not pending,
    // synced now), inserted or rewritten by id.
    void storeServerRow(const QString& table, const QVariantMap& row);
    // The same, in place of a local row the server's row supersedes under another id (a relation
    // the server created anew for the same patient): that row takes the new id, then the values.
    // Only for rows that no other row refers to by id.
    void replaceWithServerRow(const QString& table, const QString& replacedId, const QVariantMap& row);
    // Shows at once what a queued server call will change on rows this device never pushes
    // (another user's profile, a relation's goal): the columns are written on every row whose
    // `match` columns hold the given values, without a pending mark. Returns the rows changed.
    qint64 mirrorQueuedCall(const QString& table, const QVariantMap& match, const QVariantMap& columns);

    // Runs the writes as one transaction: all of them, or none when one throws. Writes inside it
    // join it. `writes` must not suspend.
    void transaction(const std::function<void(LocalWrite&)>& writes);

private:
    template <typename Work>
    auto inTransaction(Work&& work);
    void markRow(Database& db, const QString& table, const QString& id, Mark mark);
    void writeRow(const QString& table, const QVariantMap& row, bool replaceExisting, bool pending, Mark mark);

    LocalDatabase& m_local;
    int m_depth = 0;
};

} // namespace sapor
