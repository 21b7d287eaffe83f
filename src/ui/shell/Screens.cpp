/*
 * Builds and swaps the widget for the router's current route. ScreenRegistry turns a route into a
 * widget through its factories, or a placeholder when none fits. ScreenHost listens to
 * Router::routeChanged and skips a route that is already mounted. The first time a screen type
 * appears it shows a skeleton and mounts the real screen one event-loop turn later. A generation
 * counter lets only the latest request finish, and the guard's discard epoch forces the builder
 * screens to be rebuilt.
 */
#include "ui/shell/Screens.h"

#include "i18n/Translator.h"
#include "ui/shell/ErrorBoundary.h"
#include "ui/shell/UnsavedChangesGuard.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/Theme.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace sapor {

QString screenTitleKey(Screen screen)
{
    switch (screen) {
    case Screen::Dashboard:
        return QStringLiteral("mealwright.dashboard");
    case Screen::Patients:
    // Detail screens share the title of their list; the edit screen shares the meal-plan list
    // title.
    case Screen::PatientDetail:
        return QStringLiteral("mealwright.patients");
    case Screen::MealPlans:
    case Screen::MealPlanEdit:
        return QStringLiteral("mealwright.mealPlans");
    case Screen::MealPlanNew:
        return QStringLiteral("mealwright.newMealPlan");
    case Screen::Foods:
        return QStringLiteral("mealwright.foods");
    case Screen::Settings:
        return QStringLiteral("settings.title");
    case Screen::Login:
        return QStringLiteral("auth.login");
    case Screen::Register:
        return QStringLiteral("auth.register");
    }
    // This is reached only for a value outside the enum, and gives an empty key.
    return {};
}

QWidget* ScreenRegistry::create(const Route& route, QWidget* parent) const
{
    if (const auto found = m_factories.constFind(route.screen); found != m_factories.constEnd())
        return (*found)(route, parent);
    // The placeholder ignores the route's parameters.
    return new PlaceholderPage(route.screen, parent);
}

PlaceholderPage::PlaceholderPage(Screen screen, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholderPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::xxl, Space::xxl, Space::xxl, Space::xxl);
    layout->setSpacing(Space::xl);
    auto* title = new QLabel(this);
    title->setProperty("role", "heading");
    layout->addWidget(title);
    auto* card = new QFrame(this);
    card->setProperty("role", "card");
    auto* cardLayout = new QVBoxLayout(card);
    auto* note = new EmptyState(card);
    note->setIcon(QStringLiteral("clipboard"));
    cardLayout->addWidget(note);
    layout->addWidget(card);
    layout->addStretch();
    // The labels are captured so their texts can be set again on each language change.
    followLanguage(this, [title, note, screen] {
        title->setText(translate(screenTitleKey(screen)));
        note->setTitle(translate(QStringLiteral("common.comingSoonTitle")));
        note->setText(translate(QStringLiteral("common.comingSoonBody")));
    });
}

ScreenHost::ScreenHost(Router& router, const ScreenRegistry& registry, const UnsavedChangesGuard* guard, QWidget* parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_guard(guard)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&router, &Router::routeChanged, this, &ScreenHost::showRoute);
    // The connection is made before the first show, so the initial route and later changes go
    // through the same path.
    showRoute(router.current());
}

void ScreenHost::showRoute(const Route& route)
{
    const int epoch = m_guard ? m_guard->discardEpoch() : 0;
    const bool isBuilder = route.screen == Screen::MealPlanNew || route.screen == Screen::MealPlanEdit;
    // A route equal to the mounted one is skipped, except a builder route whose epoch has moved.
    // After a discard at "/meal-plans/new", navigating there again rebuilds an empty builder.
    if (m_mounted == route && !(isBuilder && epoch != m_mountedEpoch))
        return;
    m_mounted = route;
    m_mountedEpoch = epoch;
    // Suppose a first visit to Foods takes generation 3 and shows the skeleton. Moving to Patients
    // before the timer fires takes 4, so the Foods callback sees 3 ≠ 4 and mounts nothing.
    const quint64 generation = ++m_generation;
    if (m_loaded.contains(route.screen)) {
        mount(route);
        return;
    }
    // First use of this screen: the skeleton, then the screen on the next turn of the loop.
    if (m_screen)
        m_screen->deleteLater();
    m_screen = new ScreenSkeleton(this);
    layout()->addWidget(m_screen);
    QTimer::singleShot(0, this, [this, route, generation] {
        if (generation == m_generation) {
            // A screen is marked loaded only when it is actually mounted, so later visits mount at
            // once.
            m_loaded.insert(route.screen);
            mount(route);
        }
    });
}

void ScreenHost::mount(const Route& route)
{
    // The old widget leaves the layout at once but is deleted later, so it may still be inside one
    // of its own handlers.
    if (m_screen) {
        layout()->removeWidget(m_screen);
        m_screen->deleteLater();
        m_screen = nullptr;
    }
    ErrorBoundary::protect(this, [&] {
        m_screen = m_registry.create(route, this);
        // An empty object name becomes "screen"; a name set by the factory is kept.
        m_screen->setObjectName(m_screen->objectName().isEmpty() ? QStringLiteral("screen") : m_screen->objectName());
        layout()->addWidget(m_screen);
    });
}

} // namespace sapor
