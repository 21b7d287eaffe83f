#include "domain/foods/LocalFoodSearch.h"

#include "store/Database.h"

namespace sapor {
namespace {

// A LIKE pattern (escape character "\") that finds `text` anywhere in a value.
QString containsPattern(const QString& text)
{
    QString pattern;
    pattern.reserve(text.size() + 2);
    pattern.append(QLatin1Char('%'));
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            pattern.append(QLatin1Char('\\'));
        pattern.append(c);
    }
    pattern.append(QLatin1Char('%'));
    return pattern;
}

// `translatedColumn` is one of the three fixed names of translatedNameColumn, never user text.
// "+name" keeps SQLite from walking the name index in order: when few rows match, that visits
// every row out of table order, about twice the cost of one pass over the table and a sort.
QString searchSql(const QString& translatedColumn)
{
    return QStringLiteral("SELECT %1 FROM foods "
                          "WHERE name LIKE ? ESCAPE '\\' OR %2 LIKE ? ESCAPE '\\' OR brand LIKE ? ESCAPE '\\' "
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
