/*
 * Tests searchLocalFoods against a local store filled through StoreBuilder. The cases cover which
 * name, translation and brand columns are matched for each language, how typed pattern and quote
 * characters are treated, the cap and order of results, and whether every column of a row comes
 * back into Food. Each test builds its rows and then calls the search directly on the store's
 * database.
 */
#include "domain/foods/LocalFoodSearch.h"

#include "store/StoreFixture.h"

#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

class LocalFoodSearchTest : public ::testing::Test
{
protected:
    // Returns the names in the order the search gives them; the language defaults to "en".
    QStringList namesFound(const QString& text, const QString& language = QStringLiteral("en"))
    {
        QStringList names;
        for (const Food& food : searchLocalFoods(store.db(), text, language))
            names.append(food.name);
        return names;
    }

    // `store` is declared before `build`, so it exists when `build` is initialised from it.
    StoreFile store;
    StoreBuilder build = store.build();
};

} // namespace

TEST_F(LocalFoodSearchTest, MatchesTheNameTheTranslationOfTheLanguageAndTheBrand)
{
    build.food({{"name", "Chicken breast"}, {"name_es", "Pechuga de pollo"}, {"name_it", "Petto di pollo"}});
    build.food({{"name", "Greek yogurt"}, {"brand", "Fage"}});
    build.food({{"name", "Oats"}});

    // The Spanish and Italian translations both contain "pollo", so es, es-AR and it all find the
    // chicken. The Spanish-only "pechuga" finds nothing under it, and en does not search other
    // translations.
    EXPECT_EQ(namesFound("pollo", "es"), QStringList{"Chicken breast"});
    EXPECT_EQ(namesFound("pollo", "es-AR"), QStringList{"Chicken breast"});
    EXPECT_EQ(namesFound("pollo", "it"), QStringList{"Chicken breast"});
    EXPECT_EQ(namesFound("pechuga", "it"), QStringList{});
    EXPECT_EQ(namesFound("pollo", "en"), QStringList{});
    // Matching ignores case.
    EXPECT_EQ(namesFound("CHICK"), QStringList{"Chicken breast"});
    // The brand is searched too, so "fag" finds the yogurt.
    EXPECT_EQ(namesFound("fag"), QStringList{"Greek yogurt"});
}

TEST_F(LocalFoodSearchTest, TheEnglishTranslationIsSearchedBesideTheBaseName)
{
    build.food({{"name", "Insalata della casa"}, {"name_en", "House salad"}});
    EXPECT_EQ(namesFound("salad"), QStringList{"Insalata della casa"});
    EXPECT_EQ(namesFound("salad", "es"), QStringList{});
}

TEST_F(LocalFoodSearchTest, TypedWildcardsKeepTheirMeaningAndTypedSqlIsOnlyText)
{
    for (const char* name : {"Juice, 100% orange", "Milk, whole", "a_b", "axb", "C\\D", "O'Brien's oats"})
        build.food({{"name", QString::fromLatin1(name)}});

    // "%" still matches any run of characters: "100%orange" finds "100% orange" across the space.
    EXPECT_EQ(namesFound("100%orange"), QStringList{"Juice, 100% orange"});
    // "_" matches exactly one character, so "a_b" finds both "a_b" and "axb".
    EXPECT_EQ(namesFound("a_b"), (QStringList{"a_b", "axb"}));
    // A backslash is matched as a plain character.
    EXPECT_EQ(namesFound("\\"), QStringList{"C\\D"});
    EXPECT_EQ(namesFound("'s o"), QStringList{"O'Brien's oats"});
    // Quotes and SQL keywords are searched as text and match nothing.
    EXPECT_EQ(namesFound("x' OR '1'='1"), QStringList{});
    EXPECT_EQ(namesFound("'; DELETE FROM foods; --"), QStringList{});
    // A 10,000-character query returns an empty list rather than an error.
    EXPECT_EQ(namesFound(QString(10'000, QLatin1Char('a'))), QStringList{});
    // The six rows are still there, so none of the typed text ran as SQL.
    EXPECT_EQ(store.db().queryValue("SELECT count(*) FROM foods").toInt(), 6);
}

TEST_F(LocalFoodSearchTest, ReturnsAtMostTheCapInNameOrder)
{
    // Inserted from "Bread 70" down to "Bread 01", so the result order comes from sorting and not
    // from insertion.
    for (int i = 70; i > 0; --i)
        build.food({{"name", QStringLiteral("Bread %1").arg(i, 2, 10, QLatin1Char('0'))}});
    build.food({{"name", "Apple"}});

    const QStringList names = namesFound("bread");
    // With 70 matches the result is cut to the cap. The first is "Bread 01" and the last is "Bread
    // 50", the cap counted in name order.
    ASSERT_EQ(names.size(), FOOD_RESULT_CAP);
    EXPECT_EQ(names.first(), "Bread 01");
    EXPECT_EQ(names.last(), "Bread 50");
}

TEST_F(LocalFoodSearchTest, ReadsEveryColumnOfTheRecord)
{
    const QString custom = build.food({{"name", "Grandma's stew"}, {"brand", "Home"}, {"barcode", "8001"},
                                       {"serving_size", 250.0}, {"serving_unit", "portion"}, {"calories", 320.0},
                                       {"protein", 14.0}, {"carbs", 48.0}, {"fat", 8.5}, {"fiber", 6.0},
                                       {"sodium", 410.0}, {"source", "custom"}, {"created_by", "pro-1"},
                                       {"is_public", 0}});
    build.food({{"name", "Grapes, raw"}, {"name_es", "Uvas crudas"}, {"source", "usda_sr28"},
                {"source_id", "09132"}, {"serving_size", 100.0}});

    // "gra" matches both names; "Grandma's stew" sorts before "Grapes, raw".
    const QList<Food> found = searchLocalFoods(store.db(), QStringLiteral("gra"), QStringLiteral("en"));
    ASSERT_EQ(found.size(), 2);

    Food stew;
    stew.id = custom;
    stew.name = QStringLiteral("Grandma's stew");
    stew.brand = QStringLiteral("Home");
    stew.barcode = QStringLiteral("8001");
    stew.serving_size = 250;
    stew.serving_unit = QStringLiteral("portion");
    stew.calories = 320;
    stew.protein = 14;
    stew.carbs = 48;
    stew.fat = 8.5;
    stew.fiber = 6;
    stew.sodium = 410;
    stew.source = QStringLiteral("custom");
    stew.created_by = QStringLiteral("pro-1");
    stew.is_public = false;
    // Whole-record equality checks that every column written above is read back.
    EXPECT_EQ(found[0], stew);

    const Food& grapes = found[1];
    EXPECT_EQ(grapes.name_es, QStringLiteral("Uvas crudas"));
    // Columns never written read back as absent optionals, not as zero or empty values.
    EXPECT_FALSE(grapes.name_en.has_value());
    EXPECT_FALSE(grapes.sugar.has_value());
    EXPECT_EQ(grapes.source_id, QStringLiteral("09132"));
    // The grapes were built without a serving unit, yet it reads back as "g".
    EXPECT_EQ(grapes.serving_unit, "g");
    // The grapes were built without is_public and still read back as public.
    EXPECT_TRUE(grapes.is_public);
}
