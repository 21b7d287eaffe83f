#pragma once

namespace sapor {

class MealPlanStore;
class Navigation;
class PatientStore;
class ShellSession;
class Toasts;

// What the meal plan screens work with.
struct MealPlanScreenServices
{
    MealPlanStore& plans;
    PatientStore& patients;
    ShellSession& session;
    Navigation& navigation;
    Toasts& toasts;
};

} // namespace sapor
