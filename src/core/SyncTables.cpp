#include "core/SyncTables.h"

#include "core/AppError.h"

#include <algorithm>

namespace sapor {

bool isSyncTable(const QString& table)
{
    return std::any_of(SYNC_TABLES.begin(), SYNC_TABLES.end(),
                       [&](const char* name) { return table == QLatin1String(name); });
}

void assertSyncTable(const QString& table)
{
    if (!isSyncTable(table))
        throw AppError(QStringLiteral("Invalid sync table: ") + table);
}

} // namespace sapor
