#pragma once

#include <QString>

namespace sapor {

class Database;

// Removes every local row of a patient the nutritionist deleted: plan items, meals, days and
// plans, measurements, food and water logs and the nutrition relation, each table after its
// push-failure records, children before parents; then the profile when no relation refers to the
// client any more. Pending rows go with the rest. Each step is one statement; a failing step
// stops the purge and throws, and the order leaves no orphan behind.
void purgePatientLocalData(Database& db, const QString& clientId);

} // namespace sapor
