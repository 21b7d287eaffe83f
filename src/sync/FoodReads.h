#pragma once

#include "backend/BackendRequest.h"
#include "backend/PostgrestQuery.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace sapor {

class Database;
class ServerIds;

// The foods a plan of this practice can name: the user's own, every food a plan item of theirs or
// a patient's food log uses (a catalogue food far down the table included), and a stable slice
// of the public catalogue for searching offline. The rest of the catalogue is searched on the
// server.

// The user's own foods, read in keyset pages.
PostgrestQuery ownFoodsQuery(const QString& userId);

// The foods the items of the user's plans (merged, or written here and not yet pushed) and the
// patients' food logs point at, other than the given ones.
QStringList foodsUsedByPractice(Database& database, const QString& userId, const ServerIds& except);

// One request per chunk of the used foods, then a slice of `publicLimit` public foods: those with
// translated names first, then generic foods by name.
QList<BackendRequest> catalogueFoodReads(const QStringList& usedFoodIds, int chunkSize, int publicLimit);

} // namespace sapor
