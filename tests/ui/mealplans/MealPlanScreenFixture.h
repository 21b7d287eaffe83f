/*
 * Base fixture for meal plan screen tests. It seeds a local mirror through test::PlanFixture,
 * signs a nutritionist into a FakeSession, and wires the router, unsaved-changes guard, navigation
 * and toasts, so services() can hand a screen all it needs. Helpers add patients linked to that
 * nutritionist, turn rows of the test food table into FoodSummary values, and read back the
 * visible toast messages.
 */
#pragma once

#include "../FakeSession.h"
#include "domain/mealplans/PlanFixture.h"

#include "domain/patients/PatientStore.h"
#include "host/fakes/FakeHostServices.h"
#include "ui/mealplans/MealPlanScreenServices.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Routes.h"
#include "ui/shell/Toasts.h"
#include "ui/shell/UnsavedChangesGuard.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>

namespace sapor::testing {

// A signed-in nutritionist with a local mirror of foods, patients and plans, and the services a
// meal plan screen takes.
class MealPlanScreenFixture : public ::testing::Test
{
protected:
    MealPlanScreenFixture()
    {
        // Sends toast calls to this fixture's Toasts so toastTexts() can read them; the destructor
        // uninstalls them before the member is destroyed.
        installToasts(&toasts);
        router.setSignedIn(true);
        // Authenticated, with no load pending and the profile already loaded, so screens see a
        // signed-in nutritionist from the start.
        session.set({.isLoading = false, .isAuthenticated = true, .profileLoaded = true, .userId = test::kNutritionist,
                     .displayName = QStringLiteral("Dr. Ana Ruiz"), .role = QStringLiteral("nutritionist"),
                     .profileRevision = QStringLiteral("1")});
    }
    ~MealPlanScreenFixture() override { installToasts(nullptr); }

    // An active patient of the nutritionist (or with the given relation status); returns its id.
    QString patient(const QString& fullName, const QString& status = QStringLiteral("active"))
    {
        test::StoreBuilder rows(plans.db());
        // The email is the first word of the full name in lower case, followed by @example.com.
        const QString clientId = rows.profile({{"full_name", fullName}, {"role", "client"},
                                               {"email", fullName.section(' ', 0, 0).toLower() + "@example.com"}});
        // Links the new client to test::kNutritionist; passing a status other than "active" lets
        // tests make non-active relations.
        rows.relation({{"professional_id", test::kNutritionist}, {"client_id", clientId}, {"status", status}});
        return clientId;
    }

    // A food of the table as the food picker hands it over (per 100 g).
    FoodSummary tableFood(int index) const
    {
        const test::TableFood& table = test::tableFoods().at(index);
        FoodSummary food;
        food.id = plans.foodId(index);
        food.name = table.name;
        // The serving size is 100 g, so the per-serving numbers are the table's per-100 g values
        // unchanged.
        food.serving_size = 100;
        food.calories = table.per100g.calories;
        food.protein = table.per100g.protein;
        food.carbs = table.per100g.carbs;
        food.fat = table.per100g.fat;
        return food;
    }

    // Each call builds a fresh bundle over the same fixture members, so every screen made in one
    // test shares the same stores, session and shell.
    MealPlanScreenServices services() { return {plans.store(), patients, session, navigation, toasts}; }

    QStringList toastTexts() const
    {
        QStringList texts;
        for (const Toast& toast : toasts.visible())
            texts.append(toast.message);
        return texts;
    }

    // Three rounds of event processing also run events posted while earlier ones were handled; one
    // round can leave them queued.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    test::PlanFixture plans;
    // Built from plans.local(), so plans must stay declared above it.
    PatientStore patients{plans.local()};
    FakeSession session;
    Router router;
    fakes::FakeWindowControl window;
    // guard and navigation take window and router, which are declared above them and so are built
    // first.
    UnsavedChangesGuard guard{window};
    Navigation navigation{router, guard};
    Toasts toasts;
};

} // namespace sapor::testing
