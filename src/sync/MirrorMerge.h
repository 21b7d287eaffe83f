#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantList>

namespace sapor {

class Database;
struct MirrorTable;

// How server rows of one mirrored table are written: its registry entry and the upsert built
// from it.
struct MergeRule
{
    const MirrorTable& table;
    QString upsertSql;
};

// The merge rule of a mirrored table; throws "Invalid sync table" for any other name.
const MergeRule& mergeSpec(const QString& table);

// Upserts server rows into the mirror without ever touching a protected local row (pending, or
// a tombstone): the guard sits in the statement itself, so an edit made between a read and the
// write cannot be lost.
class MirrorMerge
{
public:
    MirrorMerge(Database& database, qint64 nowSeconds) : m_database(database), m_nowSeconds(nowSeconds) {}

    // True when the row was written, false when a protected local row kept it out. Throws.
    bool upsert(const MergeRule& rule, const QJsonObject& serverRow);
    // Merges a meal plan as the nested read returns it and, below every row a protected local
    // row did not keep out, its days, meals and items. Throws, leaving the rest of the tree.
    void upsertPlanTree(const QJsonObject& plan) { upsertTree(plan, 0); }

private:
    void upsertTree(const QJsonObject& node, int level);
    QVariantList values(const MirrorTable& table, const QJsonObject& serverRow) const;

    Database& m_database;
    qint64 m_nowSeconds;
};

} // namespace sapor
