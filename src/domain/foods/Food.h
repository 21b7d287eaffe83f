#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sapor {

class Row;

// Length of a search result list: the local query, each backend query and the merged list.
inline constexpr int FOOD_RESULT_CAP = 50;
// Length of the list of local foods.
inline constexpr int FOOD_LIST_LIMIT = 200;

// Serving units offered for custom foods, in menu order; each is labelled by the catalogue key
// "food.units." + unit. Stored units are free text: others are shown as they are.
inline constexpr std::array<const char*, 9> FOOD_SERVING_UNITS = {"g",     "ml",    "oz",    "cup",    "tbsp",
                                                                  "tsp",   "piece", "slice", "portion"};

// What a meal plan item shows of its food. Nutrients are per `serving_size` of `serving_unit`;
// an absent optional is NULL in the database.
struct FoodSummary
{
    QString id;
    QString name;
    std::optional<QString> name_en;
    std::optional<QString> name_es;
    std::optional<QString> name_it;
    std::optional<QString> brand;
    double serving_size = 0;
    QString serving_unit = QStringLiteral("g");
    double calories = 0;
    double protein = 0;
    double carbs = 0;
    double fat = 0;
    std::optional<double> fiber;
    std::optional<double> sugar;

    friend bool operator==(const FoodSummary&, const FoodSummary&) = default;
};

// A row of `foods`: a catalogue food (public, no creator) or a custom food of its creator.
struct Food : FoodSummary
{
    std::optional<QString> barcode;
    std::optional<double> sodium;
    std::optional<QString> source;
    std::optional<QString> source_id;
    std::optional<QString> created_by;
    bool is_public = true;

    friend bool operator==(const Food&, const Food&) = default;
};

// The name to show in the interface language (a tag such as "es-AR"): the translated name when
// it holds more than white space, else the base name.
QString localizedFoodName(const FoodSummary& food, const QString& language);

// The column of `foods` holding the name in the interface language: name_es, name_it or name_en.
QString translatedNameColumn(const QString& language);

// The columns a Food is read from, for a SELECT list.
extern const QString FOOD_COLUMNS;

// A food from a row selected with FOOD_COLUMNS.
Food foodFromRow(const Row& row);

// A food from a backend row of `foods`; nothing when it has no id or no name. Numbers that do
// not read as numbers count as absent (0 where the column is required).
std::optional<Food> foodFromJson(const QJsonObject& row);

} // namespace sapor
