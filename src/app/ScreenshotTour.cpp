/*
 * Drives the running application through its screens as a coroutine and writes one PNG per view.
 * Each step clicks or types through QTest or navigates the router. It then either pauses a fixed
 * time for the interface to settle or polls a condition every 100 ms until it holds. Any timeout,
 * missing widget or failed save throws, and run() turns that into exit code 1. The theme switches
 * between light and dark around the shots, and the tour's language is set again after each
 * sign-in.
 */
#include "app/ScreenshotTour.h"

#include "app/Application.h"
#include "backend/notifications/NotificationInboxStore.h"
#include "domain/mealplans/MealPlanStore.h"
#include "domain/patients/PatientStore.h"
#include "i18n/Translator.h"
#include "store/LocalDatabase.h"
#include "ui/auth/LoginScreen.h"
#include "ui/invitations/InvitePatientDialog.h"
#include "ui/invitations/OpenInvitesBox.h"
#include "ui/invitations/PendingInvitationsWidget.h"
#include "ui/notifications/NotificationBell.h"
#include "ui/notifications/NotificationPanel.h"
#include "ui/patients/PatientsScreen.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/SideBar.h"
#include "ui/shell/StatusScreens.h"
#include "ui/shell/SyncIndicator.h"
#include "ui/widgets/SegmentedControl.h"
#include "ui/widgets/TextField.h"

#include <QCoroTimer>
#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace sapor {

namespace {

// A single-shot timer is awaited, so the event loop keeps painting and handling input during the
// pause.
QCoro::Task<void> pause(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// Takes the condition by value: a lambda turned into a std::function inside a co_await
// expression is a temporary that GCC 12 destroys wrongly.
template <typename Condition>
QCoro::Task<void> waitUntil(Condition condition, const char* what, std::chrono::seconds limit = 60s)
{
    // The condition is checked before each pause, so one that already holds costs no wait. Only
    // nominal time is counted, at 100 ms per round. With a 10 s limit the condition is checked at
    // 0, 100 … 10 100 ms, and the throw follows the 102nd false check.
    for (auto waited = 0ms; !condition(); waited += 100ms) {
        if (waited > limit)
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        co_await pause(100ms);
    }
}

} // namespace

ScreenshotTour::ScreenshotTour(Application& application, QMainWindow& window, Settings settings)
    : m_app(application)
    , m_window(window)
    , m_settings(std::move(settings))
{
}

// The application is asked to exit whether the steps finished or threw; only the code differs.
QCoro::Task<void> ScreenshotTour::run()
{
    int exitCode = 0;
    try {
        co_await steps();
    } catch (const std::exception& error) {
        qCritical().noquote() << "[tour] stopped:" << error.what();
        exitCode = 1;
    }
    QCoreApplication::exit(exitCode);
}

QCoro::Task<void> ScreenshotTour::steps()
{
    AppShell& shell = m_app.shell();
    Router& router = shell.navigation().router();
    // This waits up to the default 60 s. The language and the light theme are applied only after
    // the signed-out view appears.
    co_await waitUntil([&] { return shell.view() == AppShell::View::SignedOut; }, "the sign-in screen");
    appTranslator().setLanguage(m_settings.language);
    m_app.theme().choose(ThemeSetting::Light);
    co_await pause(500ms);
    shoot(QStringLiteral("01-sign-in"));
    // The provider sign-in is started and cancelled, so the plain form is back for the two
    // sign-ins below.
    co_await showProviderWaiting();

    router.navigate(QStringLiteral("/register"));
    co_await pause(500ms);
    shoot(QStringLiteral("02-register"));
    router.navigate(QStringLiteral("/login"));

    // The wrong-role account goes first. Its loading view must appear within 10 s and is shot 200
    // ms later, before the wrong-role notice replaces it.
    co_await signInThroughTheForm(m_settings.wrongRoleEmail);
    co_await waitUntil([&] { return shell.view() == AppShell::View::Loading; }, "the loading screen", 10s);
    co_await pause(200ms);
    shoot(QStringLiteral("03-loading"));
    co_await waitUntil([&] { return shell.view() == AppShell::View::WrongRole; }, "the wrong-role notice");
    co_await adoptTourLanguage();
    shoot(QStringLiteral("04-wrong-role"));
    // The notice's own button signs out, which brings back the sign-in form for the real account.
    QTest::mouseClick(shell.findChild<WrongRoleScreen*>()->logOutButton(), Qt::LeftButton);
    co_await waitUntil([&] { return shell.view() == AppShell::View::SignedOut; }, "the sign-out");

    co_await signInThroughTheForm(m_settings.email);
    co_await waitUntil([&] { return shell.view() == AppShell::View::SignedIn; }, "the dashboard");
    co_await adoptTourLanguage();
    // The dashboard is shot only once the inbox holds unread notifications.
    co_await waitUntil([] { return useNotificationInboxStore().state().unreadCount > 0; }, "the notifications");
    shoot(QStringLiteral("05-dashboard-light"));
    m_app.theme().choose(ThemeSetting::Dark);
    co_await pause(500ms);
    shoot(QStringLiteral("06-dashboard-dark"));

    // Shots 09 and 10 are taken before 07 and 08. The numbers order the file names, not the walk.
    QTest::mouseClick(shell.sideBar()->findChild<NotificationBell*>(), Qt::LeftButton);
    co_await pause(500ms);
    shoot(QStringLiteral("09-notifications-dark"));
    m_app.theme().choose(ThemeSetting::Light);
    co_await pause(500ms);
    shoot(QStringLiteral("10-notifications-light"));
    // The panel is closed before the palette opens over the same window.
    QTest::mouseClick(shell.findChild<NotificationPanel*>()->closeButton(), Qt::LeftButton);

    shell.searchPalette()->open();
    QTest::keyClicks(shell.searchPalette()->field(), QStringLiteral("a"));
    co_await pause(500ms);
    shoot(QStringLiteral("07-palette"));
    shell.searchPalette()->close();

    // Dead-lettered rows give the sync sheet given-up changes to list.
    giveUpSomeChanges();
    co_await pause(300ms);
    QTest::mouseClick(shell.sideBar()->findChild<SyncIndicator*>(), Qt::LeftButton);
    co_await pause(800ms);
    shoot(QStringLiteral("08-sync-sheet"));
    // Escape goes to whichever window is active at this moment.
    QTest::keyClick(QApplication::activeWindow(), Qt::Key_Escape);

    co_await visitWorkScreens(router);
}

QCoro::Task<void> ScreenshotTour::visitWorkScreens(Router& router)
{
    router.navigate(QStringLiteral("/patients"));
    // Waiting for a non-empty list also guarantees that the first-patient fallback below has an
    // entry to fall back on.
    co_await waitUntil([] { return !usePatientStore().state().patients.isEmpty(); }, "the patient list");
    co_await pause(800ms);
    shoot(QStringLiteral("11-patients"));
    co_await visitInvitations();
    // An active demo patient with measurements.
    const QList<PatientEntry>& patients = usePatientStore().state().patients;
    // The first active patient with trends is preferred, so the detail screen has measurements.
    // Without one, the first patient in the list is used.
    const auto measured = std::find_if(patients.begin(), patients.end(), [](const PatientEntry& patient) {
        return patient.status == QLatin1String("active") && patient.trends.has_value();
    });
    const QString patientId = (measured != patients.end() ? *measured : patients.constFirst()).client_id;
    router.navigate(QStringLiteral("/patients/") + patientId);
    co_await pause(1500ms);
    shoot(QStringLiteral("12-patient-detail"));

    router.navigate(QStringLiteral("/meal-plans"));
    co_await waitUntil([] { return !useMealPlanStore().state().mealPlans.isEmpty(); }, "the meal plans");
    co_await pause(800ms);
    shoot(QStringLiteral("13-meal-plans"));
    // The builder opens the first plan in the store's order, which relies on the non-empty wait
    // above.
    router.navigate(QStringLiteral("/meal-plans/") + useMealPlanStore().state().mealPlans.constFirst().id);
    co_await pause(1500ms);
    shoot(QStringLiteral("14-meal-plan-builder"));

    // These screens have no condition to poll, so only fixed pauses let them settle.
    router.navigate(QStringLiteral("/foods"));
    co_await pause(1500ms);
    shoot(QStringLiteral("15-foods"));
    router.navigate(QStringLiteral("/settings"));
    co_await pause(1000ms);
    shoot(QStringLiteral("16-settings"));
}

// The patients screen with a filter applied, the invite dialog from its form to a new invite by
// link, the pending invitations and the address correction, each in light and dark.
QCoro::Task<void> ScreenshotTour::visitInvitations()
{
    // When the patients screen is missing, the tour stops here with an error instead of clicking
    // into nothing.
    PatientsScreen* patients = m_app.shell().findChild<PatientsScreen*>();
    if (!patients)
        throw std::runtime_error("the patients screen is not shown");
    QTest::keyClicks(patients->searchField()->input(), QStringLiteral("a"));
    // The Right arrow on the first segment button moves the status filter one segment along. The
    // Left arrow below moves it back after the shots.
    QTest::keyClick(patients->statusFilter()->findChildren<QPushButton*>().first(), Qt::Key_Right);
    co_await shootBothThemes(QStringLiteral("11b-patients-filtered"));
    patients->searchField()->input()->clear();
    QTest::keyClick(patients->statusFilter()->findChildren<QPushButton*>().first(), Qt::Key_Left);

    QTest::mouseClick(patients->addPatientButton(), Qt::LeftButton);
    co_await pause(300ms);
    auto* invite = m_window.findChild<InvitePatientDialog*>();
    if (!invite)
        throw std::runtime_error("the invite dialog did not open");
    // The submit must lead to the no-account box, which is polled for up to 10 s.
    QTest::keyClicks(invite->emailField()->input(), QStringLiteral("lucia.navarro@example.com"));
    QTest::mouseClick(invite->submitButton(), Qt::LeftButton);
    co_await waitUntil([invite] { return invite->noAccountBox()->isVisible(); }, "the no-account answer", 10s);
    co_await shootBothThemes(QStringLiteral("17-invite-dialog"));
    // Both the created view and its link label must be visible before the shot.
    QTest::mouseClick(invite->createInviteButton(), Qt::LeftButton);
    co_await waitUntil([invite] { return invite->createdView() && invite->linkLabel()->isVisible(); }, "the new invite", 10s);
    co_await shootBothThemes(QStringLiteral("18-invite-created"));
    QTest::mouseClick(invite->doneButton(), Qt::LeftButton);
    co_await pause(300ms);

    auto* pending = patients->findChild<PendingInvitationsWidget*>();
    // The null check sits inside the condition, so a missing pending widget times out after 10 s
    // instead of being dereferenced.
    co_await waitUntil([pending] { return pending && !pending->linkInvitesBox()->items().isEmpty(); }, "the invites by link", 10s);
    co_await shootBothThemes(QStringLiteral("19-pending-invitations"));
    // This opens the edit action of the first invite by link. Escape then closes it.
    QTest::mouseClick(pending->linkInvitesBox()->items().first()->editButton(), Qt::LeftButton);
    co_await pause(300ms);
    co_await shootBothThemes(QStringLiteral("20-edit-invite-email"));
    QTest::keyClick(QApplication::activeWindow(), Qt::Key_Escape);
    co_await pause(200ms);
}

// The routine ends on light, so the single shots after it keep the light theme.
QCoro::Task<void> ScreenshotTour::shootBothThemes(QString name)
{
    co_await pause(500ms);
    shoot(name + QStringLiteral("-light"));
    m_app.theme().choose(ThemeSetting::Dark);
    co_await pause(500ms);
    shoot(name + QStringLiteral("-dark"));
    m_app.theme().choose(ThemeSetting::Light);
    co_await pause(300ms);
}

QCoro::Task<void> ScreenshotTour::showProviderWaiting()
{
    LoginScreen* login = m_app.shell().findChild<LoginScreen*>();
    // The provider button puts the screen into its waiting state, which is shot and then cancelled
    // through its link.
    QTest::mouseClick(login->googleButton(), Qt::LeftButton);
    co_await pause(400ms);
    shoot(QStringLiteral("01b-sign-in-provider-waiting"));
    QTest::mouseClick(login->providerCancelLink(), Qt::LeftButton);
    co_await pause(200ms);
}

QCoro::Task<void> ScreenshotTour::signInThroughTheForm(QString email)
{
    AppShell& shell = m_app.shell();
    // This waits for the form itself, then fills both fields and clicks submit. It returns without
    // waiting for the outcome; each caller waits for the view it expects.
    co_await waitUntil([&] { return shell.findChild<LoginScreen*>() != nullptr; }, "the sign-in form");
    LoginScreen* login = shell.findChild<LoginScreen*>();
    login->emailField()->setText(email);
    login->passwordField()->setText(m_settings.password);
    QTest::mouseClick(login->submitButton(), Qt::LeftButton);
}

QCoro::Task<void> ScreenshotTour::adoptTourLanguage()
{
    // Signing in adopts the account's language; the tour's language is chosen after that.
    co_await pause(1500ms);
    appTranslator().setLanguage(m_settings.language);
    co_await pause(500ms);
}

// Each chosen row gets ten recorded attempts and is then dead-lettered with an error text. The
// rows are at most one meal plan with a non-null client_id and at most two meal items. The
// dead-letter count is refreshed last, so the indicator includes them.
void ScreenshotTour::giveUpSomeChanges()
{
    Database& db = localDatabase().database();
    SyncBookkeeping& bookkeeping = m_app.bookkeeping();
    const auto giveUp = [&](const QString& table, const QString& id, const QString& error) {
        for (int attempt = 0; attempt < 10; ++attempt)
            bookkeeping.markRowAttempt(table, id);
        bookkeeping.deadLetterRow(table, id, error);
    };
    if (const auto plan = db.queryFirst(QStringLiteral("SELECT id FROM meal_plans WHERE client_id IS NOT NULL LIMIT 1")))
        giveUp(QStringLiteral("meal_plans"), plan->value(QStringLiteral("id")).toString(),
               QStringLiteral("new row violates check constraint \"meal_plans_name_check\""));
    for (const Row& item : db.query(QStringLiteral("SELECT id FROM meal_items LIMIT 2")))
        giveUp(QStringLiteral("meal_items"), item.value(QStringLiteral("id")).toString(),
               QStringLiteral("quantity must be positive"));
    m_app.sync().status().refreshDeadLetterCount();
}

void ScreenshotTour::shoot(const QString& name)
{
    // Pending events are processed first, so the latest theme, language or navigation is painted
    // before the grab.
    QCoreApplication::processEvents();
    const QRect frame = m_window.frameGeometry();
    // The grab takes the frame rectangle from the screen, so the borders are included and any
    // window lying over it is captured too.
    const QPixmap shot = m_window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const QString path = QDir(m_settings.folder).filePath(m_settings.language + u'-' + name + QStringLiteral(".png"));
    // A failed save throws, which ends the tour with exit code 1.
    if (!shot.save(path))
        throw std::runtime_error("could not write " + path.toStdString());
    qInfo().noquote() << "[tour] wrote" << path;
}

} // namespace sapor
