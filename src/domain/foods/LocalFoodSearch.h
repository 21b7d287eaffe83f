#pragma once

#include "domain/foods/Food.h"

#include <QList>

namespace sapor {

class Database;

// The foods of the local mirror, deleted custom foods left out, whose name, name in the
// interface language (a tag such as "es-AR") or brand contains `text`: ASCII letters match
// case-insensitively; % and _ keep their LIKE meaning. Ordered by name, at most
// FOOD_RESULT_CAP. Reads only; throws DatabaseError.
QList<Food> searchLocalFoods(Database& db, const QString& text, const QString& language);

} // namespace sapor
