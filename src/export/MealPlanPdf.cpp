/*
 * Builds and saves a meal plan's PDF. mealPlanPdfColumns and mealPlanPdfTargetsLine give the
 * localized texts a caller places in MealPlanExportContent. mealPlanReport turns the plan and that
 * content into a ReportDocument with one section per meal. exportMealPlanPdf draws that document
 * with reportPdf and saves it under the name pdfFileName derives. Building the document translates
 * nothing itself; it only uses the texts the content already carries.
 */
#include "export/MealPlanPdf.h"

#include "export/PlainDecimal.h"
#include "export/ReportPdf.h"
#include "i18n/Translator.h"

#include <QRegularExpression>

namespace sapor {
namespace {

QString quantityText(const MealPlanExportItem& item)
{
    const QString unit = item.serving_unit.value_or(QString()).trimmed();
    // Example: quantity 150 with unit " cup " gives "150 cup", while an absent or blank unit gives
    // "150 g".
    return plainDecimal(item.quantity) + u' ' + (unit.isEmpty() ? QStringLiteral("g") : unit);
}

QStringList itemRow(const MealPlanExportItem& item)
{
    return {item.food_name,           quantityText(item),        plainDecimal(item.calories),
            plainDecimal(item.protein), plainDecimal(item.carbs), plainDecimal(item.fat)};
}

ReportTable mealTable(const MealPlanExportMeal& meal, const QStringList& columns)
{
    ReportTable table{columns, {}};
    for (const MealPlanExportItem& item : meal.items)
        table.rows << itemRow(item);
    return table;
}

} // namespace

std::array<QString, 6> mealPlanPdfColumns(const Translator& translator)
{
    return {translator.translate(QStringLiteral("mealwright.pdf.columnFood")),
            translator.translate(QStringLiteral("mealwright.pdf.columnQuantity")),
            translator.translate(QStringLiteral("mealwright.pdf.columnCalories")),
            translator.translate(QStringLiteral("mealwright.pdf.columnProtein")),
            translator.translate(QStringLiteral("mealwright.pdf.columnCarbs")),
            translator.translate(QStringLiteral("mealwright.pdf.columnFat"))};
}

std::optional<QString> mealPlanPdfTargetsLine(const Translator& translator, const MealPlanExportPlan& plan)
{
    // Only the calorie target decides whether a line exists; a missing macro target is still
    // passed, as "0".
    if (!plan.target_calories)
        return std::nullopt;
    TranslateOptions options;
    options.values = {{QStringLiteral("kcal"), plainDecimal(*plan.target_calories)},
                      {QStringLiteral("protein"), plainDecimal(plan.target_protein.value_or(0))},
                      {QStringLiteral("carbs"), plainDecimal(plan.target_carbs.value_or(0))},
                      {QStringLiteral("fat"), plainDecimal(plan.target_fat.value_or(0))}};
    return translator.translate(QStringLiteral("mealwright.pdf.targets"), options);
}

ReportDocument mealPlanReport(const MealPlanExportInput& input)
{
    const MealPlanExportContent& content = input.content;
    // The six headers are copied into one QStringList that every meal's table shares, so all
    // tables have the same columns.
    const QStringList columns(content.columns.begin(), content.columns.end());
    ReportDocument document;
    document.title = input.plan.name;
    document.subtitle = content.patientName;
    if (content.targetsLine)
        document.meta << *content.targetsLine;
    for (const MealPlanExportDay& day : input.plan.meal_plan_days) {
        // Without a localizeDay function the stored day name is shown as it is.
        const QString dayLabel = content.localizeDay ? content.localizeDay(day.day_name) : day.day_name;
        for (qsizetype m = 0; m < day.meals.size(); ++m) {
            const MealPlanExportMeal& meal = day.meals[m];
            // Only the first meal of a day carries the day label as heading, so the label appears
            // once per day; a day with no meals adds no section, and its label never appears.
            document.sections << ReportSection{m == 0 ? std::optional(dayLabel) : std::nullopt, meal.name,
                                               mealTable(meal, columns)};
        }
    }
    return document;
}

QString pdfFileName(const QString& planName, const QDateTime& time)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    // Each run of characters outside a-z and 0-9 collapses into one hyphen, so at most one hyphen
    // can lead and one can trail; one remove and one chop are enough. Example: "  Week 1: Keto! "
    // becomes "week-1-keto-" and then "week-1-keto".
    QString slug = planName.trimmed().toLower().replace(others, QStringLiteral("-"));
    if (slug.startsWith(u'-'))
        slug.remove(0, 1);
    if (slug.endsWith(u'-'))
        slug.chop(1);
    if (slug.isEmpty())
        slug = QStringLiteral("meal-plan");
    // The date is taken in UTC, so a time near a local midnight can carry the neighbouring day's
    // date.
    return slug + u'-' + time.toUTC().date().toString(Qt::ISODate) + QStringLiteral(".pdf");
}

SavedExportFile exportMealPlanPdf(const QString& downloadsFolder, const MealPlanExportInput& input,
                                  const QDateTime& now)
{
    // The whole PDF is drawn before saving starts, so a drawing error throws before any file is
    // written.
    const QByteArray pdf = reportPdf(mealPlanReport(input));
    return saveExportFile(downloadsFolder, pdf, kMealPlanPdfMimeType, pdfFileName(input.plan.name, now));
}

} // namespace sapor
