/*
 * Tests localizedFoodName: which name of a FoodSummary it returns for a language tag, and when it
 * falls back to the base name or the English name.
 */
#include "domain/foods/Food.h"

#include <gtest/gtest.h>

using namespace sapor;

namespace {

// The Spanish name carries padding and the Italian name is only spaces, so the cases cover
// trimming and blank translations.
FoodSummary chickenBreast()
{
    FoodSummary food;
    food.name = QStringLiteral("Chicken breast");
    food.name_en = QStringLiteral("Chicken breast, raw");
    food.name_es = QStringLiteral("  Pechuga de pollo  ");
    food.name_it = QStringLiteral("   ");
    return food;
}

} // namespace

TEST(LocalizedFoodName, PicksTheTranslationOfTheLanguageBeforeTheFirstHyphen)
{
    const struct
    {
        const char* language;
        const char* expected;
    } cases[] = {
        {"es", "Pechuga de pollo"},    // trimmed
        {"es-AR", "Pechuga de pollo"}, // region ignored
        {"it", "Chicken breast"},      // only spaces: the base name
        {"it-CH", "Chicken breast"},
        {"en", "Chicken breast, raw"},
        {"fr", "Chicken breast, raw"}, // any other language reads English
        {"", "Chicken breast, raw"},
        {"es_ES", "Chicken breast, raw"}, // only "-" separates the region
    };
    // A blank Italian name falls back to the base name. Unknown or empty languages read name_en,
    // which differs from the base name here.
    for (const auto& c : cases)
        EXPECT_EQ(localizedFoodName(chickenBreast(), QString::fromLatin1(c.language)), QString::fromUtf8(c.expected))
            << c.language;
}

TEST(LocalizedFoodName, FallsBackToTheBaseNameWithoutATranslation)
{
    FoodSummary food = chickenBreast();
    // An absent English name and an empty Spanish one both fall back to `name`.
    food.name_en.reset();
    food.name_es = QString();
    EXPECT_EQ(localizedFoodName(food, QStringLiteral("en")), "Chicken breast");
    EXPECT_EQ(localizedFoodName(food, QStringLiteral("es")), "Chicken breast");
}
