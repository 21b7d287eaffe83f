/*
 * Reads foods from database rows and from JSON objects into Food, and picks each food's display
 * name by interface language. translatedName maps a language base to both a column name and a
 * FoodSummary member pointer. That keeps localizedFoodName and translatedNameColumn in agreement.
 * foodFromRow treats an invalid QVariant as no value. foodFromJson rejects objects without id or
 * name and fills defaults for the required numbers and unit.
 */
#include "domain/foods/Food.h"

#include "i18n/Languages.h"
#include "store/Database.h"

#include <cmath>

namespace sapor {
namespace {

std::optional<QString> optionalText(const Row& row, const QString& column)
{
    // Only an invalid QVariant counts as missing; any valid value, even empty text, is kept.
    const QVariant value = row.value(column);
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<double> optionalNumber(const Row& row, const QString& column)
{
    const QVariant value = row.value(column);
    return value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// Where the name in an interface language is: its column and its field.
struct TranslatedName
{
    QLatin1String column;
    std::optional<QString> FoodSummary::*field;
};

// The entries are static so the returned reference stays valid. Every base other than es and it
// falls back to English.
const TranslatedName& translatedName(const QString& language)
{
    static const TranslatedName spanish{QLatin1String("name_es"), &FoodSummary::name_es};
    static const TranslatedName italian{QLatin1String("name_it"), &FoodSummary::name_it};
    static const TranslatedName english{QLatin1String("name_en"), &FoodSummary::name_en};
    const QString base = foodLanguageBase(language);
    if (base == QLatin1String("es"))
        return spanish;
    if (base == QLatin1String("it"))
        return italian;
    return english;
}

std::optional<QString> jsonText(const QJsonObject& row, const char* column)
{
    const QJsonValue value = row.value(QLatin1String(column));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Accepts JSON numbers or numeric strings. A missing value reads as empty text, fails the parse
// and gives nothing, and non-finite text is also rejected.
std::optional<double> jsonNumber(const QJsonObject& row, const char* column)
{
    const QJsonValue value = row.value(QLatin1String(column));
    if (value.isDouble())
        return value.toDouble();
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

} // namespace

// Lists every column that foodFromRow reads.
const QString FOOD_COLUMNS = QStringLiteral(
    "id, name, name_en, name_es, name_it, brand, barcode, serving_size, serving_unit, calories, protein, carbs, "
    "fat, fiber, sugar, sodium, source, source_id, created_by, is_public");

// A translation that is absent, or blank after trimming, falls back to name. For example, an
// Italian interface with name_it "  " shows name.
QString localizedFoodName(const FoodSummary& food, const QString& language)
{
    const std::optional<QString>& translated = food.*translatedName(language).field;
    if (translated) {
        const QString trimmed = translated->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return food.name;
}

QString translatedNameColumn(const QString& language)
{
    return translatedName(language).column;
}

Food foodFromRow(const Row& row)
{
    Food food;
    food.id = row.value(QStringLiteral("id")).toString();
    food.name = row.value(QStringLiteral("name")).toString();
    food.name_en = optionalText(row, QStringLiteral("name_en"));
    food.name_es = optionalText(row, QStringLiteral("name_es"));
    food.name_it = optionalText(row, QStringLiteral("name_it"));
    food.brand = optionalText(row, QStringLiteral("brand"));
    food.serving_size = row.value(QStringLiteral("serving_size")).toDouble();
    food.serving_unit = row.value(QStringLiteral("serving_unit")).toString();
    food.calories = row.value(QStringLiteral("calories")).toDouble();
    food.protein = row.value(QStringLiteral("protein")).toDouble();
    food.carbs = row.value(QStringLiteral("carbs")).toDouble();
    food.fat = row.value(QStringLiteral("fat")).toDouble();
    food.fiber = optionalNumber(row, QStringLiteral("fiber"));
    food.sugar = optionalNumber(row, QStringLiteral("sugar"));
    food.barcode = optionalText(row, QStringLiteral("barcode"));
    food.sodium = optionalNumber(row, QStringLiteral("sodium"));
    food.source = optionalText(row, QStringLiteral("source"));
    food.source_id = optionalText(row, QStringLiteral("source_id"));
    food.created_by = optionalText(row, QStringLiteral("created_by"));
    // Any nonzero integer counts as public.
    food.is_public = row.value(QStringLiteral("is_public")).toLongLong() != 0;
    return food;
}

std::optional<Food> foodFromJson(const QJsonObject& row)
{
    Food food;
    food.id = jsonText(row, "id").value_or(QString());
    food.name = jsonText(row, "name").value_or(QString());
    // Both id and name must be non-empty strings, otherwise the object is skipped.
    if (food.id.isEmpty() || food.name.isEmpty())
        return std::nullopt;
    food.name_en = jsonText(row, "name_en");
    food.name_es = jsonText(row, "name_es");
    food.name_it = jsonText(row, "name_it");
    food.brand = jsonText(row, "brand");
    food.serving_size = jsonNumber(row, "serving_size").value_or(0);
    // Required numbers default to 0 and the unit to "g" when absent or unreadable.
    food.serving_unit = jsonText(row, "serving_unit").value_or(QStringLiteral("g"));
    food.calories = jsonNumber(row, "calories").value_or(0);
    food.protein = jsonNumber(row, "protein").value_or(0);
    food.carbs = jsonNumber(row, "carbs").value_or(0);
    food.fat = jsonNumber(row, "fat").value_or(0);
    food.fiber = jsonNumber(row, "fiber");
    food.sugar = jsonNumber(row, "sugar");
    food.barcode = jsonText(row, "barcode");
    food.sodium = jsonNumber(row, "sodium");
    food.source = jsonText(row, "source");
    food.source_id = jsonText(row, "source_id");
    food.created_by = jsonText(row, "created_by");
    // Only a JSON boolean true counts as public; a missing value gives false.
    food.is_public = row.value(QLatin1String("is_public")).toBool();
    return food;
}

} // namespace sapor
