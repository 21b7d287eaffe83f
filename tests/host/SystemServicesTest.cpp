/*
 * Tests the thin wrappers around desktop services. It checks which addresses may be handed to the
 * desktop to open, how the message dialog turns button presses into answers, how the tray notifier
 * treats a missing or hidden tray icon, and how the dark-mode preference follows the application
 * palette. The tests drive real QMessageBox widgets, a real QSystemTrayIcon and the real
 * application palette.
 */
#include "host/DarkModePreference.h"
#include "host/DesktopOpener.h"
#include "host/MessageDialog.h"
#include "host/TrayNotifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

using namespace sapor;

TEST(ExternalOpener, OnlyWebMailAndPhoneAddressesLeaveTheProgram)
{
    // Only http, https, mailto and tel pass, including http to localhost. File URLs, javascript, a
    // custom-scheme callback, a bare path and the empty address are refused.
    const std::pair<const char*, bool> cases[] = {
        {"https://altaviasapor.com/privacy", true},
        {"http://localhost:3000/", true},
        {"mailto:help@example.org", true},
        {"tel:+390212345678", true},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"javascript:alert(1)", false},
        {"com.brightforge.altavia.sapor.desktop://auth/callback", false},
        {"/patients", false},
        {"", false},
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(isExternallyOpenable(QUrl(QString::fromLatin1(address))), allowed) << address;
}

TEST(SystemMessageDialog, ReturnsTheLabelOfThePressedButton)
{
    struct Case
    {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        const char* expected;
    };
    // Escape counts as Cancel. The answer is the standard button name, OK or Cancel, not the
    // custom label shown on the button.
    const Case cases[] = {
        {"OK", [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); }, "OK"},
        {"Cancel", [](QMessageBox& box) { box.button(QMessageBox::Cancel)->click(); }, "Cancel"},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, "Cancel"},
    };
    SystemMessageDialog dialog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The box is already modal when ask returns its task, so the test can find it through
        // activeModalWidget and press a button before waiting on the task.
        QCoro::Task<QString> answer = dialog.ask(QStringLiteral("Sign out?"), QStringLiteral("Altavia Sapor"),
                                                 MessageKind::Warning, {QStringLiteral("Aceptar"), QStringLiteral("Cancelar")});
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Sign out?"));
        EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("Aceptar"));
        EXPECT_EQ(box->button(QMessageBox::Cancel)->text(), QStringLiteral("Cancelar"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        c.answer(*box);
        EXPECT_EQ(QCoro::waitFor(std::move(answer)), QString::fromLatin1(c.expected));
    }
    // A short wait lets the closed box be torn down, so no modal widget remains.
    QTest::qWait(10);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(TrayNotifier, AHiddenOrMissingTrayIconIsNoRefusal)
{
    // The test fails outright on a platform whose tray cannot show messages.
    ASSERT_TRUE(QSystemTrayIcon::supportsMessages());
    TrayNotifier notifier;
    // Permission is granted even before any tray icon is set, and stays granted while the icon is
    // hidden.
    EXPECT_TRUE(QCoro::waitFor(notifier.requestPermission())) << "before the tray is installed";
    QSystemTrayIcon icon;
    notifier.setTrayIcon(&icon);
    EXPECT_TRUE(notifier.isPermissionGranted()) << "while the icon is hidden";
    EXPECT_TRUE(QCoro::waitFor(notifier.requestPermission()));
    notifier.show(QStringLiteral("Ana"), QStringLiteral("logged a meal")); // dropped, not refused
}

TEST(SystemDarkModePreference, FollowsTheDesktopPalette)
{
    const QPalette original = QGuiApplication::palette();
    SystemDarkModePreference preference;
    QSignalSpy changed(&preference, &DarkModePreference::changed);

    // A dark window colour with white text is the palette the preference must read as dark.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    QGuiApplication::setPalette(dark);
    EXPECT_EQ(preference.prefersDark(), true);

    QGuiApplication::setPalette(original);
    EXPECT_EQ(preference.prefersDark(), false);
    // One change per palette switch, so it reacts in both directions.
    EXPECT_EQ(changed.count(), 2);
}
