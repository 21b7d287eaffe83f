#pragma once

#include "store/Database.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace sapor {

// One table the push carries to the backend.
struct PushTable
{
    QString tableName;
    // The server row for a local row, or nothing to leave the row out of the push.
    std::function<std::optional<QJsonObject>(const Row&)> mapRow;
    // True for a tombstone, which becomes a delete. Unset: the table has none.
    std::function<bool(const Row&)> isDelete;
    QString conflictTarget = QStringLiteral("id");
};

// The pushed tables in push order, with their server mappings (from the table registry).
QList<PushTable> pushTables();

// A local column value as JSON: NULL as null, integers and reals as numbers, text as text.
QJsonValue jsonFromColumn(const QVariant& value);

} // namespace sapor
