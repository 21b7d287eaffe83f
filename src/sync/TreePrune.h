#pragma once

#include "sync/PageRead.h"
#include "sync/ServerIds.h"

#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace sapor {

class Database;
struct MirrorTable;

// A local day, meal or item of the meal-plan tree.
struct LocalChild
{
    QString id;
    QString parentId;
    bool isProtected = false; // pending, or a tombstone
};

// The local side of the tree reconcile: the scope's plans and all their days, meals and items.
struct LocalTree
{
    QList<LocalScopeRow> plans;
    QList<LocalChild> days;
    QList<LocalChild> meals;
    QList<LocalChild> items;
};

// One level below the plans, as a read of nested plans returned it: the children's ids, and
// which parents sent their whole group of children (a group at the cap may be cut).
struct ServerLevel
{
    ServerIds ids;
    ServerIds reconciledParents;
    int truncatedParents = 0;
};

// What a read of nested plans returned below the plans, gathered page by page so that the pages
// themselves need not be kept.
class ServerTree
{
public:
    explicit ServerTree(int childArrayCap) : m_childArrayCap(childArrayCap) {}

    // Takes in one page of plans with their nested days, meals and items.
    void add(const QJsonArray& plans);

    ServerLevel days;
    ServerLevel meals;
    ServerLevel items;

private:
    // Takes in the parents' groups of children under `key` into `level`; returns the children.
    QJsonArray addLevel(ServerLevel& level, const QJsonArray& parents, const QString& key) const;

    int m_childArrayCap;
};

// The rows of one level below the plans that the prune removes.
struct ChildPrune
{
    QStringList ofRemovedParents; // their parent is to go, protected or not
    QStringList missing;          // unprotected, and absent from a parent the server sent whole
};

// What the tree reconcile deletes, and what it warns about.
struct TreePrune
{
    QStringList plans;
    ChildPrune days;
    ChildPrune meals;
    ChildPrune items;
    QStringList warnings;
};

// Plans the reconcile of the user's meal-plan trees against a read of nested plans: plans the
// read proves gone, with everything below them, and children missing from parents whose whole
// group of children the server sent. Pure: touches no database.
TreePrune planTreePrune(const PageResult& read, const ServerTree& server, const LocalTree& local);

// Carries out prunes planned earlier. Each statement guards the row itself, since a local edit
// may have landed since the plan was made: a row that is pending or a tombstone now is kept,
// except below a plan, day or meal that is itself gone by the time its children are deleted.
class MirrorPrune
{
public:
    explicit MirrorPrune(Database& database) : m_database(database) {}

    // Deletes the rows of the mirrored table that are still unprotected; returns how many went.
    // One transaction.
    int deleteUnprotected(const MirrorTable& table, const QStringList& ids);
    // Plans first, then days, meals and items. One transaction.
    void deleteTree(const TreePrune& prune);

private:
    // Below the table's parent link.
    int deleteChildren(const MirrorTable& table, const ChildPrune& prune);

    Database& m_database;
};

} // namespace sapor
