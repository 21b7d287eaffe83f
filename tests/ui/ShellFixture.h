#pragma once

#include "FakeSession.h"

#include "core/KeyValueStore.h"
#include "host/fakes/FakeHostServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Screens.h"
#include "ui/shell/ThemeController.h"
#include "ui/shell/Toasts.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace sapor::testing {

// A whole shell over fakes, shown in an offscreen window.
struct ShellFixture : ::testing::Test
{
    FakeSession session;
    Router router;
    fakes::FakeWindowControl window;
    fakes::FakeDarkModePreference systemDark;
    MemoryKeyValueStore keyValues;
    UnsavedChangesGuard guard{window};
    Toasts toasts;
    ScreenRegistry screens;
    ThemeController theme{keyValues, systemDark, window};
    QList<SearchItem> searchItems;
    std::unique_ptr<AppShell> shell;

    void start()
    {
        installToasts(&toasts);
        shell = std::make_unique<AppShell>(ShellParts{session, router, guard, toasts, screens, theme, window,
                                                      [this] { return searchItems; }, {}});
        shell->resize(1200, 800);
        shell->show();
        QApplication::setActiveWindow(shell.get());
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        shell.reset();
        // Content an error boundary discarded is deleted later; it must not outlive this
        // fixture's theme and session, which it still listens to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        installToasts(nullptr);
    }
};

} // namespace sapor::testing
