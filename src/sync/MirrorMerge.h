#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace sapor {

class Database;

// How server rows of one table are written into the mirror.
struct MergeRule
{
    QString table;
    QString singular;              // the table's word in log lines
    QStringList insertColumns;     // written when the row is new
    QStringList updateColumns;     // rewritten on conflict, only while the local row is unprotected
    QStringList conflictColumns = {QStringLiteral("id")};
    QSet<QString> timeColumns;     // ISO text from the server, epoch seconds locally
    QSet<QString> flagColumns;     // JSON booleans, 1 or 0 locally
    QJsonObject insertDefaults;    // the value written when the server sent none
    bool hasTombstone = true;      // whether the local table has deleted_at
    QHash<QString, QString> updateExpressions; // what a column is rewritten with, when not its server value
    QString upsertSql;             // derived from the fields above (see mergeSpec)
};

// The merge rules of the pulled tables, by table name: profiles, professional_clients,
// meal_plans, meal_plan_days, meals, meal_items, anthropometry, food_logs, water_logs, foods.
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

private:
    QVariantList values(const MergeRule& rule, const QJsonObject& serverRow) const;

    Database& m_database;
    qint64 m_nowSeconds;
};

} // namespace sapor
