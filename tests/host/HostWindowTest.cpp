/*
 * Tests Host, which ties together a single-instance guard, a database declaration, URL handling
 * and a main window over a temporary data folder. The fixture builds the guard and then the host
 * in member order, after the data folder they point into. Window tests flush deferred deletes so
 * that a QPointer shows whether close or destroy really deleted the window.
 */
#include "core/AppIdentity.h"
#include "host/Host.h"
#include "host/SchemeRegistration.h"
#include "host/SingleInstanceGuard.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

// A registrar that always fails. A returned string is the error, and std::nullopt means success.
class FailingRegistrar final : public SchemeRegistrar
{
public:
    std::optional<QString> registerSchemes(const QStringList&, const QString&) override
    {
        return QStringLiteral("cannot write the keys under HKEY_CURRENT_USER\\Software\\Classes");
    }
};

class HostTest : public ::testing::Test
{
protected:
    test::TempDir data;
    SingleInstanceGuard guard{{data.path(QStringLiteral("instance.lock")), data.path(QStringLiteral("instance.sock"))}};
    // The braced list ends with the callback URL, which DeclaresTheDatabaseWithoutOpeningIt
    // expects as the recorded launch URL.
    Host host{{QStringLiteral("altavia-sapor"), authCallbackUrl()}, data.path(), guard};
};

} // namespace

// The database is only described: the file path inside the data folder, the connection string and
// the migration count. No file is created yet.
TEST_F(HostTest, DeclaresTheDatabaseWithoutOpeningIt)
{
    EXPECT_EQ(host.database().connectionString, QStringLiteral("sqlite:mealwright.db"));
    EXPECT_EQ(host.database().migrationCount, 10);
    EXPECT_EQ(host.database().filePath, data.path(QStringLiteral("mealwright.db")));
    EXPECT_FALSE(QFile::exists(host.database().filePath));
    // The launch URL was recorded from the arguments.
    EXPECT_EQ(host.services().urlScheme.currentUrl(), authCallbackUrl());
}

TEST_F(HostTest, MainWindowFromTheSettings)
{
    // Host takes the label as the window content. The title, size and minimum size come from host
    // settings.
    QMainWindow& window = host.createMainWindow(new QLabel(QStringLiteral("content")));
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Altavia Sapor"));
    EXPECT_EQ(window.size(), QSize(1200, 800));
    EXPECT_EQ(window.minimumSize(), QSize(960, 640));
    // The icon artwork is drawn, not an empty picture.
    EXPECT_GT(window.windowIcon().pixmap(32).toImage().pixelColor(16, 16).alpha(), 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(host.services().window.exists());
}

// An interceptor returning true vetoes the close: close() reports false and the window survives.
// destroy() skips the interceptor, so asked stays at 1, and the window is deleted once deferred
// deletes run.
TEST_F(HostTest, CloseCanBeVetoedAndDestroyBypassesTheVeto)
{
    QPointer<QMainWindow> window = &host.createMainWindow(new QLabel);
    WindowControl& control = host.services().window;
    int asked = 0;
    control.interceptClose([&] {
        ++asked;
        return true;
    });

    EXPECT_FALSE(window->close());
    // Runs pending deleteLater calls so that a window deleted by mistake would already be gone
    // before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());

    control.destroy();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(control.exists());
    control.show(); // requests on a destroyed window are ignored
    control.focus();
}

// Without an interceptor, close() succeeds and the window is deleted on the next deferred-delete
// pass.
TEST_F(HostTest, WithoutAnInterceptorCloseDestroysTheWindow)
{
    QPointer<QMainWindow> window = &host.createMainWindow(new QLabel);
    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// focus() leaves a minimized window minimized, while show() restores it and keeps it visible.
TEST_F(HostTest, FocusLeavesAMinimizedWindowMinimizedAndShowRestoresIt)
{
    QMainWindow& window = host.createMainWindow(new QLabel);
    window.showMinimized();
    host.services().window.focus();
    EXPECT_TRUE(window.isMinimized());

    host.services().window.show();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

// runStartupHook writes the registration error to stderr after a fixed prefix and carries on, so
// the window stays visible.
TEST_F(HostTest, StartupHookReportsARegistrationFailureAndGoesOn)
{
    QMainWindow& window = host.createMainWindow(new QLabel);
    FailingRegistrar registrar;

    testing::internal::CaptureStderr();
    host.runStartupHook(registrar);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_NE(errors.find("deep-link scheme registration failed: cannot write the keys under "
                          "HKEY_CURRENT_USER\\Software\\Classes\n"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(window.isVisible());
}
