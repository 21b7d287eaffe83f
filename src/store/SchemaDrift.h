#pragma once

#include "core/AppError.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace sapor {

class Database;

// The live schema lacks tables or columns that the typed tables declare.
class SchemaDriftError : public DatabaseError
{
public:
    struct DriftedTable
    {
        QString table;
        QStringList missingColumns;
    };

    SchemaDriftError(QStringList missingTables, QList<DriftedTable> driftedTables);

    const QStringList& missingTables() const { return m_missingTables; }
    const QList<DriftedTable>& driftedTables() const { return m_driftedTables; }

private:
    QStringList m_missingTables;
    QList<DriftedTable> m_driftedTables;
};

// Compares every typed table's live columns (case-insensitively) with its declared ones.
std::optional<SchemaDriftError> findSchemaDrift(Database& db);

} // namespace sapor
