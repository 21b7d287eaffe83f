#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sapor {

// How a local column goes into the server row the push sends.
enum class PushAs {
    Value,    // as stored (NULL: the fallback)
    IsoTime,  // epoch seconds as ISO 8601 UTC text
    Flag,     // 1 as true, anything else as false
    PushTime, // the time of the push as ISO text, whatever is stored
};

struct PushColumn
{
    QString name;
    PushAs as = PushAs::Value;
    QJsonValue fallback; // sent when the local value is NULL
};

// The row above in the meal-plan tree: its table and the column that points at it.
struct ParentLink
{
    QString table;
    QString column;
};

// How the pull reconciles deletions of a table.
enum class PruneScope {
    None,         // rows are only merged
    Practice,     // the user's relations: a complete empty read empties them
    PlanTree,     // a meal plan and its nested days, meals and items
    PatientChunk, // a chunk of patients' rows: an empty read proves nothing
};

// Everything the mirror, the push and the pull know about one mirrored table.
struct MirrorTable
{
    QString name;
    QString singular;   // the table's word in pull log lines
    QStringList columns; // every local column
    bool pushed = false; // one of the push tables (syncTables())

    // Push: the server row, column by column, and the rows sent (column = value; others stay
    // pending unsent). Empty for tables that are not pushed.
    QList<PushColumn> pushColumns;
    std::optional<std::pair<QString, QString>> pushOnlyWhere;

    // Pull: a new row writes insertColumns; an existing unprotected one has updateColumns rewritten.
    QStringList insertColumns;
    QStringList updateColumns;
    QStringList conflictColumns;
    QSet<QString> timeColumns; // ISO text from the server, epoch seconds locally
    QJsonObject insertDefaults; // the value written when the server sent none
    QHash<QString, QString> updateExpressions; // what a column is rewritten with, when not its server value
    PruneScope prune = PruneScope::None;
    std::optional<ParentLink> parent;

    bool hasTombstone() const { return columns.contains(QStringLiteral("deleted_at")); }
};

// The mirrored tables: the pushed ones in push order, then the read-only patient logs
// (food_logs, water_logs). The only table names that enter SQL text.
const QList<MirrorTable>& mirrorTables();

// Throws AppError "Invalid sync table: <name>" unless the name is a mirrored table.
const MirrorTable& mirrorTable(const QString& name);

// The pushed tables (SYNC_TABLES), in push order.
const QStringList& syncTables();

bool isSyncTable(const QString& table);

// Throws AppError "Invalid sync table: <name>" unless the name is one of syncTables().
void assertSyncTable(const QString& table);

} // namespace sapor
