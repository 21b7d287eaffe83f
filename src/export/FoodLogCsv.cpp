/*
 * Turns food-log rows into CSV text and saves it as a UTF-8 file. Each row becomes one line of
 * eight fields: text fields are guarded against formula reading and then quoted, and numbers go
 * through plainDecimal. foodLogsCsv joins the header and these lines, and exportFoodLogsCsv hands
 * the bytes to saveExportFile.
 */
#include "export/FoodLogCsv.h"

#include "export/PlainDecimal.h"

#include <QStringList>

namespace sapor {
namespace {

const QString kHeader = QStringLiteral("Date,Meal Type,Food,Quantity (g),Calories,Protein (g),Carbs (g),Fat (g)");

bool looksLikeFormula(const QString& text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && formulaStarts.contains(text.front());
}

QString textField(const QString& text)
{
    // The apostrophe is added before the quoting test, so "=SUM(A,B)" first becomes "'=SUM(A,B)"
    // and then, since it holds a comma, is quoted whole with the apostrophe inside the quotes.
    const QString value = looksLikeFormula(text) ? u'\'' + text : text;
    const bool quoted = value.contains(u',') || value.contains(u'"') || value.contains(u'\n') || value.contains(u'\r');
    if (!quoted)
        return value;
    return u'"' + QString(value).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

QString numberField(std::optional<double> value)
{
    // An absent value gives an empty field, so it shows as two adjacent commas in the line.
    return value ? plainDecimal(*value) : QString();
}

QString line(const FoodLogCsvRow& row)
{
    return QStringList{textField(row.logged_at),   textField(row.meal_type), textField(row.food_name),
                       numberField(row.quantity),  numberField(row.calories), numberField(row.protein),
                       numberField(row.carbs),     numberField(row.fat)}
        .join(u',');
}

} // namespace

QString foodLogsCsv(const QList<FoodLogCsvRow>& rows)
{
    QStringList lines{kHeader};
    for (const FoodLogCsvRow& row : rows)
        lines << line(row);
    return lines.join(u'\n');
}

SavedExportFile exportFoodLogsCsv(const QString& downloadsFolder, const QList<FoodLogCsvRow>& rows,
                                  const QString& patient, const QString& day)
{
    return saveExportFile(downloadsFolder, foodLogsCsv(rows).toUtf8(), kFoodLogCsvMimeType,
                          QStringLiteral("food-logs-%1-%2.csv").arg(patient, day));
}

} // namespace sapor
