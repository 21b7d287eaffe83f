#pragma once

#include "export/ExportFile.h"

#include <QList>
#include <QString>

#include <optional>

namespace sapor {

inline const QString kFoodLogCsvMimeType = QStringLiteral("text/csv;charset=utf-8;");

// One logged food as the CSV lists it.
struct FoodLogCsvRow
{
    QString logged_at; // ISO 8601
    QString meal_type; // the stored key
    QString food_name;
    std::optional<double> quantity;
    std::optional<double> calories;
    std::optional<double> protein;
    std::optional<double> carbs;
    std::optional<double> fat;
};

// The rows under an English header line, fields separated by commas, lines by single line
// feeds, no final line feed and no byte-order mark. Numbers are plain decimals, empty when
// absent. A text holding a comma, a double quote or a line break is quoted with its quotes
// doubled; a text a spreadsheet would take for a formula (starting with "=", "+", "-", "@", a
// tab or a carriage return) gets a leading apostrophe so that it is read as text.
QString foodLogsCsv(const QList<FoodLogCsvRow>& rows);

// Saves the rows as "food-logs-<patient>-<day>.csv" in the downloads folder. Throws AppError
// when the file cannot be saved.
SavedExportFile exportFoodLogsCsv(const QString& downloadsFolder, const QList<FoodLogCsvRow>& rows,
                                  const QString& patient, const QString& day);

} // namespace sapor
