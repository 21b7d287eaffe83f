/*
 * Checks the tray menu and icon. The menu holds three enabled items with fixed object names: two
 * request navigation and then focus the window, and Quit asks the process control to exit with 0.
 * Each test builds a Tray over fake window and process controls and compares their recorded calls
 * and exit codes with the expected sequences. Icon activation is driven directly through
 * onIconActivated.
 */
#include "host/Tray.h"
#include "host/fakes/FakeHostServices.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

struct TrayFixture
{
    fakes::FakeWindowControl window;
    fakes::FakeProcessControl process;
    Tray tray{window, process};

    // Finds an action by object name among the menu's children, returning nullptr if none has that
    // name.
    QAction* item(const char* id) const { return tray.menu().findChild<QAction*>(QString::fromLatin1(id)); }
};

} // namespace

TEST(Tray, MenuHasThreePlainItemsInOrder)
{
    TrayFixture f;
    const QList<QAction*> actions = f.tray.menu().actions();
    ASSERT_EQ(actions.size(), 3);
    const std::pair<const char*, const char*> expected[] = {
        {"new_plan", "New Meal Plan"}, {"patients", "Patients"}, {"quit", "Quit"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(expected[i].first));
        EXPECT_EQ(actions[i]->text(), QString::fromLatin1(expected[i].second));
        EXPECT_TRUE(actions[i]->isEnabled());
        EXPECT_FALSE(actions[i]->isSeparator());
        EXPECT_TRUE(actions[i]->shortcut().isEmpty());
    }
}

TEST(Tray, ShortcutItemsNavigateThenFocus)
{
    const std::pair<const char*, const char*> cases[] = {{"new_plan", "/meal-plans/new"}, {"patients", "/patients"}};
    for (const auto& [id, route] : cases) {
        SCOPED_TRACE(id);
        TrayFixture f;
        // The lambda appends to the fake window's own log, so navigation and focus land in one
        // list in the order they happened.
        QObject::connect(&f.tray, &Tray::navigationRequested,
                         [&](const QString& to) { f.window.calls << QStringLiteral("navigate ") + to; });
        f.item(id)->trigger();

        // Focus only: a minimized window is not restored first.
        EXPECT_EQ(f.window.calls, (QStringList{QStringLiteral("navigate ") + QString::fromLatin1(route),
                                               QStringLiteral("focus")}));
        // Shortcut items never request an exit.
        EXPECT_TRUE(f.process.exitCodes.isEmpty());
    }
}

TEST(Tray, ShortcutItemsDoNothingWithoutTheWindow)
{
    TrayFixture f;
    // With no window, neither a menu item nor a left click requests navigation.
    f.window.windowExists = false;
    QSignalSpy navigation(&f.tray, &Tray::navigationRequested);
    f.item("patients")->trigger();
    f.tray.onIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(navigation.count(), 0);
}

TEST(Tray, QuitExitsWithZeroAndNothingElse)
{
    TrayFixture f;
    QSignalSpy navigation(&f.tray, &Tray::navigationRequested);
    f.item("quit")->trigger();
    EXPECT_EQ(f.process.exitCodes, QList<int>{0});
    EXPECT_EQ(navigation.count(), 0);
    EXPECT_TRUE(f.window.calls.isEmpty());
}

TEST(Tray, OnlyALeftClickShowsAndFocusesTheWindow)
{
    // Only Trigger, a single left click, both shows and focuses the window; double, context and
    // middle clicks do nothing.
    const std::pair<QSystemTrayIcon::ActivationReason, QStringList> cases[] = {
        {QSystemTrayIcon::Trigger, {QStringLiteral("show"), QStringLiteral("focus")}},
        {QSystemTrayIcon::DoubleClick, {}},
        {QSystemTrayIcon::Context, {}},
        {QSystemTrayIcon::MiddleClick, {}},
    };
    for (const auto& [reason, calls] : cases) {
        TrayFixture f;
        f.tray.onIconActivated(reason);
        EXPECT_EQ(f.window.calls, calls) << reason;
    }
}
