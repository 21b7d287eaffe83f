/*
 * Builds the typed table list once, on first call: each mirror table with the columns the registry
 * gives it, then the call queue and the inbox with fixed columns.
 */
#include "store/TableDefinitions.h"

#include "core/SyncTables.h"

namespace sapor {

const QList<TableDefinition>& typedTables()
{
    // The lambda runs only on the first call; later calls return the same static list, so the
    // reference stays valid.
    static const QList<TableDefinition> tables = [] {
        QList<TableDefinition> typed;
        for (const MirrorTable& table : mirrorTables())
            typed.append({table.name, table.columns});
        typed.append({QStringLiteral("sync_rpc_queue"),
                      QStringList{"id", "fn", "args", "enqueued_at", "retry_count", "status", "last_error"}});
        typed.append({QStringLiteral("notification_inbox"),
                      QStringList{"id", "user_id", "type", "data", "received_at", "read_at"}});
        return typed;
    }();
    return tables;
}

} // namespace sapor
