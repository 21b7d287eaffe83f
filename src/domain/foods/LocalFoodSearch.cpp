#include "domain/foods/LocalFoodSearch.h"

#include "store/Database.h"

namespace sapor {
namespace {

// A LIKE pattern that finds `text` anywhere in a value; % and _ typed by the user keep their
// pattern meaning (the pattern is a bound value, so it only ever changes what matches).
QString containsPattern(const QString& text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// `translatedColumn` is one of the three fixed names of translatedNameColumn, never user text.
// "+name" keeps SQLite from walking the name index in order: when few rows match, that visits
// every row out of table order, about twice the cost of one pass over the table and a sort.
QString searchSql(const QString& translatedColumn)
{
    return QStringLiteral("SELECT %1 FROM foods "
                          "WHERE (name LIKE ? OR %2 LIKE ? OR brand LIKE ?) AND deleted_at IS NULL "
                          "ORDER BY +name LIMIT ?")
        .arg(FOOD_COLUMNS, translatedColumn);
}

} // namespace

QList<Food> searchLocalFoods(Database& db, const QString& text, const QString& language)
{
    const QString pattern = containsPattern(text);
    const QList<Row> rows =
        db.query(searchSql(translatedNameColumn(language)), {pattern, pattern, pattern, FOOD_RESULT_CAP});
    QList<Food> foods;
    foods.reserve(rows.size());
    for (const Row& row : rows)
        foods.append(foodFromRow(row));
    return foods;
}

} // namespace sapor
