#pragma once

#include "store/Database.h"

#include <QHash>
#include <QList>
#include <optional>

namespace sapor {

// The mirror rows of one patient's export. Days, meals and items without a deletion mark, each
// list in ascending "order".
struct PatientExportRows
{
    Row relation;
    std::optional<Row> profile;
    QList<Row> measurements;
    QList<Row> plans;
    QList<Row> days;
    QList<Row> meals;
    QList<Row> items;
    QHash<QString, QString> foodNames;  // by food id
};

// Nothing when no nutrition relation of the professional and client is alive.
std::optional<PatientExportRows> readPatientExportRows(Database& db, const QString& professionalId,
                                                       const QString& clientId);

} // namespace sapor
