#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace sapor {

// A table the application reads by column name, with every column it declares.
struct TableDefinition
{
    QString name;
    QStringList columns;
};

// The typed tables of the local database: the mirror tables (from the registry in
// core/SyncTables), the call queue and the inbox.
const QList<TableDefinition>& typedTables();

} // namespace sapor
