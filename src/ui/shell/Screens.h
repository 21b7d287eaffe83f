#pragma once

#include "ui/shell/Routes.h"

#include <QHash>
#include <QSet>
#include <QWidget>
#include <functional>

namespace sapor {

class UnsavedChangesGuard;

using ScreenFactory = std::function<QWidget*(const Route& route, QWidget* parent)>;

// Which widget each route shows. Routes without a factory show a placeholder page.
class ScreenRegistry final
{
public:
    void set(Screen screen, ScreenFactory factory) { m_factories.insert(screen, std::move(factory)); }
    QWidget* create(const Route& route, QWidget* parent) const;

private:
    QHash<Screen, ScreenFactory> m_factories;
};

// The catalogue key of a route's title ("mealwright.patients", "settings.title"...).
QString screenTitleKey(Screen screen);

// A clean page for a screen that is not part of this build yet: its title and a short note.
class PlaceholderPage final : public QWidget
{
    Q_OBJECT
public:
    PlaceholderPage(Screen screen, QWidget* parent = nullptr);
};

// Shows the screen of the router's current route among the given screens. A screen is created
// when its route is entered, with the skeleton shown while a screen type loads for the first
// time. The builder routes are created again when the guard's discard counter moved.
class ScreenHost final : public QWidget
{
    Q_OBJECT
public:
    ScreenHost(Router& router, const ScreenRegistry& registry, const UnsavedChangesGuard* guard, QWidget* parent = nullptr);

    QWidget* currentScreen() const { return m_screen; }

private:
    void showRoute(const Route& route);
    void mount(const Route& route);

    const ScreenRegistry& m_registry;
    const UnsavedChangesGuard* m_guard;
    QWidget* m_screen = nullptr;
    std::optional<Route> m_mounted;
    int m_mountedEpoch = 0;
    QSet<Screen> m_loaded;
    quint64 m_generation = 0;
};

} // namespace sapor
