// The food store's search against the local backend, its catalogue seeded with the whole USDA
// table and the demo foods' Spanish and Italian names.

#include "domain/foods/FoodStore.h"

#include "backend/AuthClient.h"
#include "backend/Await.h"
#include "backend/BackendClient.h"
#include "core/SecretStore.h"
#include "store/StoreFixture.h"
#include "support/LocalBackend.h"

#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

struct FoodSearchBackendTest : ::testing::Test
{
    // The address and key come from the environment, so the test runs against whichever local
    // backend is configured.
    LocalBackend backend = LocalBackend::fromEnvironment();
    NetworkTransport transport;
    BackendClient http{BackendSettings{QUrl(backend.baseUrl), backend.anonKey}, transport};
    MemorySecretStore secrets;
    AuthClient auth{http, secrets};
    StoreFile store;
    QString language = QStringLiteral("en");
    // The lambda reads the fixture's member on every search, so a test switches language just by
    // assigning it.
    FoodStore foods{store.local, http, [this] { return language; }};

    void SetUp() override
    {
        // Every test starts signed in as the seeded demo user; the private-recipe checks below
        // depend on who that user is.
        await(auth.signInWithPassword(seedSetting("SAPOR_DEMO_EMAIL"), seedSetting("SAPOR_DEMO_PASSWORD")));
    }

    QStringList shownNames() const
    {
        QStringList names;
        for (const Food& food : foods.state().searchResults)
            names.append(localizedFoodName(food, language));
        return names;
    }
};

} // namespace

TEST_F(FoodSearchBackendTest, FindsCatalogueFoodsByTheNameOfTheLanguageWithAnEmptyMirror)
{
    language = QStringLiteral("es");
    await(foods.searchFoods(QStringLiteral("pollo")));
    EXPECT_FALSE(foods.state().error);
    EXPECT_TRUE(shownNames().contains(QStringLiteral("Pechuga de pollo, solo carne, asada"))) << shownNames().join(" | ").toStdString();

    language = QStringLiteral("en");
    await(foods.searchFoods(QStringLiteral("chicken")));
    // The local store starts empty, yet the results fill the cap, so they came from the backend
    // catalogue.
    EXPECT_EQ(foods.state().searchResults.size(), FOOD_RESULT_CAP) << "hundreds of chicken foods, capped";
}

TEST_F(FoodSearchBackendTest, TypedQuerySyntaxIsSearchedAsTextAndAnotherPracticesCustomFoodStaysHidden)
{
    for (const char* typed : {"a,b)", "x&or=(id.not.is.null)", "100%", "\"quoted\"", "back\\slash"}) {
        // Strings that hold filter syntax must neither throw nor set an error.
        EXPECT_NO_THROW(await(foods.searchFoods(QString::fromLatin1(typed)))) << typed;
        EXPECT_FALSE(foods.state().error) << typed;
        for (const Food& food : foods.state().searchResults)
            EXPECT_TRUE(food.name.contains(QString::fromLatin1(typed).remove('%'), Qt::CaseInsensitive))
                << typed << " found " << food.name.toStdString();
    }

    // The second nutritionist's recipe, private to her.
    await(foods.searchFoods(QStringLiteral("Insalata della casa")));
    // Nothing comes back, even though the recipe's name is typed exactly.
    EXPECT_TRUE(foods.state().searchResults.isEmpty());
    await(foods.searchFoods(QStringLiteral("House overnight oats")));
    // The signed-in user's own custom food is found by its exact name.
    EXPECT_EQ(shownNames(), QStringList{"House overnight oats"}) << "her own recipe";
}
