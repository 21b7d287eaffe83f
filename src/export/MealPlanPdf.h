#pragma once

#include "export/ExportFile.h"
#include "export/ReportDocument.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace sapor {

class Translator;

inline const QString kMealPlanPdfMimeType = QStringLiteral("application/pdf");

// A food of a meal as the document shows it: nutrients already scaled to the quantity and
// rounded (computeItemNutrients).
struct MealPlanExportItem
{
    QString food_name;
    double quantity = 0;
    std::optional<QString> serving_unit; // absent or blank: grams
    double calories = 0;
    double protein = 0;
    double carbs = 0;
    double fat = 0;
};

struct MealPlanExportMeal
{
    QString meal_type;
    QString name; // the meal's label
    QList<MealPlanExportItem> items;
};

struct MealPlanExportDay
{
    QString day_name;
    QList<MealPlanExportMeal> meals;
};

struct MealPlanExportPlan
{
    QString name;
    std::optional<double> target_calories;
    std::optional<double> target_protein;
    std::optional<double> target_carbs;
    std::optional<double> target_fat;
    QList<MealPlanExportDay> meal_plan_days; // in display order
};

// The localized texts around the plan.
struct MealPlanExportContent
{
    std::optional<QString> patientName; // absent for a template
    std::array<QString, 6> columns;
    std::optional<QString> targetsLine;
    std::function<QString(const QString& dayName)> localizeDay; // absent: the stored day name
};

struct MealPlanExportInput
{
    MealPlanExportPlan plan;
    MealPlanExportContent content;
};

// The six column headers in the interface language.
std::array<QString, 6> mealPlanPdfColumns(const Translator& translator);

// "Targets: 1800 kcal | 120g P | 200g C | 0g F" in the interface language; nothing without a
// calorie target. A missing macro target reads 0.
std::optional<QString> mealPlanPdfTargetsLine(const Translator& translator, const MealPlanExportPlan& plan);

// The document of the plan: one section per meal, the day label above a day's first meal, one
// table row per item. A day without meals adds nothing.
ReportDocument mealPlanReport(const MealPlanExportInput& input);

// The plan name as a lower-case slug of a-z, 0-9 and single hyphens ("meal-plan" when nothing
// is left), a hyphen, the UTC date of the time and ".pdf": week-1-keto-2026-03-05.pdf.
QString pdfFileName(const QString& planName, const QDateTime& time);

// Draws the plan's document and saves it in the downloads folder under pdfFileName. Throws
// AppError when drawing or saving fails; nothing is saved then.
SavedExportFile exportMealPlanPdf(const QString& downloadsFolder, const MealPlanExportInput& input,
                                  const QDateTime& now);

} // namespace sapor
