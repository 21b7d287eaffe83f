/*
 * Compares the live SQLite schema with the declared typed tables. When tables or columns are
 * absent, it returns one SchemaDriftError that holds both lists and a readable report naming each
 * gap. Nothing in the schema is altered, and the caller decides whether to throw the error.
 */
#include "store/SchemaDrift.h"

#include "store/Database.h"
#include "store/TableDefinitions.h"

#include <QSet>

namespace sapor {
namespace {

QString reportOf(const QStringList& missingTables, const QList<SchemaDriftError::DriftedTable>& driftedTables)
{
    // One line per missing table, then one per drifted table listing its absent columns, then a
    // closing hint.
    QStringList lines{QStringLiteral("The local database schema does not match the typed tables:")};
    for (const QString& table : missingTables)
        lines.append(QStringLiteral("  ") + table + QStringLiteral(": table missing entirely"));
    for (const SchemaDriftError::DriftedTable& drifted : driftedTables)
        lines.append(QStringLiteral("  ") + drifted.table + QStringLiteral(": missing ")
                     + drifted.missingColumns.join(QStringLiteral(", ")));
    lines.append(QStringLiteral("Add each missing column to the additive column list of the schema bootstrap, "
                                "never to a migration that has already been applied."));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The DatabaseError base is built before the members whatever the listing order, so reportOf reads
// both lists before they are moved from.
SchemaDriftError::SchemaDriftError(QStringList missingTables, QList<DriftedTable> driftedTables)
    : DatabaseError(reportOf(missingTables, driftedTables)),
      m_missingTables(std::move(missingTables)),
      m_driftedTables(std::move(driftedTables))
{
}

std::optional<SchemaDriftError> findSchemaDrift(Database& db)
{
    QStringList missingTables;
    QList<SchemaDriftError::DriftedTable> driftedTables;
    for (const TableDefinition& definition : typedTables()) {
        QSet<QString> live;
        for (const Row& row : db.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {definition.name}))
            live.insert(row.values().first().toString().toLower());
        if (live.isEmpty()) {
            missingTables.append(definition.name);
            continue;
        }
        QStringList missingColumns;
        for (const QString& column : definition.columns) {
            // Names are lowered on both sides, so a declared Name matches a live column name.
            if (!live.contains(column.toLower()))
                missingColumns.append(column);
        }
        if (!missingColumns.isEmpty())
            driftedTables.append({definition.name, missingColumns});
    }
    // An empty optional means every typed table and column is present.
    if (missingTables.isEmpty() && driftedTables.isEmpty())
        return std::nullopt;
    return SchemaDriftError(std::move(missingTables), std::move(driftedTables));
}

} // namespace sapor
