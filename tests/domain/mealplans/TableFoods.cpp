/*
 * Supplies a fixed list of foods, each with its values per 100 g and a usual portion in grams, for
 * the meal plan tests. The list is built once on the first call and returned by reference. Its
 * order matters, because PlanFixture stores the foods and picks items by their index in it.
 */
#include "TableFoods.h"

namespace sapor::test {

const QList<TableFood>& tableFoods()
{
    // Rows of sr28_foods.csv (description, energy_kcal, protein_g, carbohydrate_g, fat_g) and
    // a usual portion.
    static const QList<TableFood> foods = {
        {"08120", "Cereals, oats, regular and quick, not fortified, dry", {379, 13.15, 67.70, 6.52}, 40},
        {"09040", "Bananas, raw", {89, 1.09, 22.84, 0.33}, 120},
        {"01256", "Yogurt, Greek, plain, nonfat", {59, 10.19, 3.60, 0.39}, 170},
        {"12061", "Nuts, almonds", {579, 21.15, 21.55, 49.93}, 30},
        {"05064", "Chicken, broilers or fryers, breast, meat only, cooked, roasted", {165, 31.02, 0.00, 3.57}, 150},
        {"20045", "Rice, white, long-grain, regular, enriched, cooked", {130, 2.69, 28.17, 0.28}, 150},
        {"11090", "Broccoli, raw", {34, 2.82, 6.64, 0.37}, 100},
        {"04053", "Oil, olive, salad or cooking", {884, 0.00, 0.00, 100.00}, 10},
        {"15237", "Fish, salmon, Atlantic, farmed, cooked, dry heat", {206, 22.10, 0.00, 12.35}, 125},
        {"16070", "Lentils, mature seeds, cooked, boiled, without salt", {116, 9.02, 20.13, 0.38}, 150},
        {"09003", "Apples, raw, with skin", {52, 0.26, 13.81, 0.17}, 180},
        {"18075", "Bread, whole-wheat, commercially prepared", {252, 12.45, 42.71, 3.50}, 60},
        {"01129", "Egg, whole, cooked, hard-boiled", {155, 12.58, 1.12, 10.61}, 50},
        {"11529", "Tomatoes, red, ripe, raw, year round average", {18, 0.88, 3.89, 0.20}, 120},
        {"20137", "Quinoa, cooked", {120, 4.40, 21.30, 1.92}, 150},
        {"01077", "Milk, whole, 3.25% milkfat, with added vitamin D", {61, 3.15, 4.80, 3.25}, 250},
        {"11124", "Carrots, raw", {41, 0.93, 9.58, 0.24}, 80},
    };
    // The reference stays valid for the whole run because the list is a function-local static, so
    // callers may hold on to it.
    return foods;
}

} // namespace sapor::test
