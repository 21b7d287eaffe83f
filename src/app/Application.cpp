/*
 * Builds every service, registers the screens and puts the shell into the host window. The
 * constructor first creates the services as members, each built from references to members created
 * before it. It then publishes some stores through process-wide install calls and registers a
 * factory for each screen. Finally it builds the shell, connects the host and session signals, and
 * starts the session restore. Screen factories capture this object and build each screen when the
 * shell asks for it. The destructor deletes the shell, then clears every installed pointer.
 */
#include "app/Application.h"

#include "backend/BackendSettings.h"
#include "core/AppIdentity.h"
#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/KeyValueStore.h"
#include "core/SecretStore.h"
#include "export/PatientExportFile.h"
#include "host/DownloadsFolder.h"
#include "host/Host.h"
#include "host/UrlSchemeService.h"
#include "host/updates/InstallerRunner.h"
#include "i18n/Translator.h"
#include "store/LocalDatabase.h"
#include "sync/CurrentUser.h"
#include "sync/PushFailures.h"
#include "ui/dashboard/DashboardScreen.h"
#include "ui/foods/FoodsScreen.h"
#include "ui/invitations/InvitePatientDialog.h"
#include "ui/invitations/PendingInvitationsWidget.h"
#include "ui/mealplans/MealPlanBuilderScreen.h"
#include "ui/mealplans/MealPlanListScreen.h"
#include "ui/mealplans/MealPlanSearch.h"
#include "ui/notifications/NotificationBell.h"
#include "ui/notifications/NotificationInbox.h"
#include "ui/patients/PatientSearchItems.h"
#include "ui/patientdetail/PatientDetailScreen.h"
#include "ui/patients/PatientsScreen.h"
#include "ui/settings/SettingsScreen.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/SyncIndicator.h"
#include "ui/shell/SyncReviewSheet.h"

#include <QMainWindow>

namespace sapor {

// Members are built in their order of declaration in Application.h, not the order of this list, so
// an initializer may only use members declared above it. m_router, m_toasts and m_screens are
// default-built, and m_shell starts null.
Application::Application(Host& host, QMainWindow& window)
    : m_host(host.services())
    , m_errorReporter(configValue("SAPOR_ERROR_REPORT_DSN"), &m_transport)
    , m_backend(BackendSettings::fromConfig(), m_transport)
    , m_auth(m_backend, secretStore())
    , m_notifications(m_auth, m_backend, m_host.notifier, localDatabase())
    , m_bookkeeping(localDatabase())
    , m_profileRow(localDatabase(), m_bookkeeping)
    , m_sync({localDatabase(), m_bookkeeping, m_backend, currentUserFrom(m_auth), useIsOnline(), pushFailures()})
    , m_database(localDatabase(), m_bookkeeping, m_profileRow)
    , m_localState(localKeyValueStore(), m_notifications.inbox())
    , m_messageDialog(m_host.messageDialog)
    , m_operations(m_backend)
    , m_authStore({m_auth, m_operations, m_database, m_sync, m_localState, m_messageDialog, localKeyValueStore()})
    , m_accountSettings(m_authStore, m_operations)
    , m_presence(m_operations, localKeyValueStore(), useIsOnline())
    , m_languageLink({m_auth, m_operations, m_profileRow, pushFailures()})
    , m_session(m_authStore, m_auth, m_presence)
    , m_patientNames(localDatabase())
    , m_foods(localDatabase(), m_backend, [] { return appTranslator().currentLanguage(); })
    , m_patientStores(localDatabase(), m_operations, useIsOnline())
    , m_mealPlans(localDatabase())
    , m_anthropometryStore(localDatabase())
    , m_planOverview(m_mealPlans)
    , m_inviteStore({m_operations, useIsOnline(), [] { return appTranslator().currentLanguage(); }})
    , m_invitations(m_operations, localDatabase(), m_patientStores.patients)
    , m_updates(UpdateSettings::fromBuild(), systemInstallerRunner(), m_host.process)
    , m_updateFlow(m_updates, m_host.process)
    , m_guard(m_host.window)
    , m_theme(localKeyValueStore(), m_host.darkMode, m_host.window)
{
    // 1. Error reporting before anything is drawn.
    installErrorReporter(&m_errorReporter);
    // 2. Catalogue and language, then the theme.
    startLanguage();
    m_theme.start();
    // 3. The shell: toasts, error boundaries, router.
    installToasts(&m_toasts);
    // Each install call publishes a member's address to code outside this class. The destructor
    // installs nullptr for every one of them.
    installAuthStore(&m_authStore);
    installNotificationInboxStore(&m_notifications.inbox());
    installFoodStore(&m_foods);
    installMealPlanStore(&m_mealPlans);
    installPatientInviteStore(&m_inviteStore);
    installAnthropometryStore(&m_anthropometryStore);
    // When the resetter runs this callback it empties five in-memory stores. A store left out of
    // this list would keep its contents across the reset.
    m_localState.addStoreReset([this] {
        m_foods.reset();
        m_patientStores.reset();
        m_mealPlans.reset();
        m_inviteStore.reset();
        m_anthropometryStore.reset();
    });
    // Registered before the shell exists because the shell takes m_screens. Factories that call
    // m_shell->navigation() only run later, once a screen is built, and by then m_shell is set.
    registerScreens();
    // Search items, the sync indicator and the bell are passed as callbacks, so the shell builds
    // them when it needs them, from what the stores hold then.
    m_shell = new AppShell(ShellParts{
        m_session, m_router, m_guard, m_toasts, m_screens, m_theme, m_host.window, [this] { return searchItems(); },
        [this] { return makeSyncIndicator(); },
        [this](QWidget* overlayHost, Navigation& navigation) { return makeNotificationBell(overlayHost, navigation); }});
    // The window takes ownership of the central widget. Because m_shell is a QPointer, it reads
    // null if the window deletes the shell first.
    window.setCentralWidget(m_shell);
    QObject::connect(&host, &Host::navigationRequested, m_shell, &AppShell::navigateFromHost);
    QObject::connect(&m_host.urlScheme, &UrlSchemeService::newUrl, &m_deepLinks, &DeepLinkFeed::newUrl);
    // The update flow's task is started and not awaited. Using m_updateFlow as the context object
    // ends the connection when it is destroyed.
    QObject::connect(m_shell, &AppShell::layoutShown, &m_updateFlow, [this] { (void)m_updateFlow.layoutShown(m_shell->window()); });
    QObject::connect(m_shell, &AppShell::layoutHidden, &m_updateFlow, &UpdateFlow::layoutHidden);
    // Each session change is handed to the notifications. They reload the inbox when the user
    // changes and switch the live channel on or off.
    QObject::connect(&m_session, &ShellSession::changed, &m_session,
                     [this] { m_notifications.follow(m_session.snapshot()); });
    // A patient's new log, announced live, is pulled at once rather than at the next cycle.
    QObject::connect(&m_notifications.subscription(), &NotificationSubscription::received, &m_session,
                     [this](const QString& type) { m_sync.onLiveNotification(type); });
    // 4. The session restore, behind the loading screen.
    (void)m_session.initialize();
}

Application::~Application()
{
    // The window may outlive the interface; nothing may reach these services afterwards.
    delete m_shell;
    // Cleared after the shell is gone and before the members are destroyed. Any later call through
    // these pointers then sees null instead of a dead member.
    installToasts(nullptr);
    installAuthStore(nullptr);
    installNotificationInboxStore(nullptr);
    installFoodStore(nullptr);
    installMealPlanStore(nullptr);
    installPatientInviteStore(nullptr);
    installAnthropometryStore(nullptr);
    installErrorReporter(nullptr);
    // The translator outlives this object, so it must stop calling m_languageLink before that
    // member is destroyed.
    appTranslator().setProfileSync(nullptr);
}

void Application::startLanguage()
{
    // From here on, language changes in the process-wide translator reach the signed-in user's
    // profile through m_languageLink.
    appTranslator().setProfileSync(&m_languageLink);
}

void Application::registerScreens()
{
    // Each factory receives the route and a parent widget and returns a new screen. It reads the
    // members at the moment of creation.
    m_screens.set(Screen::Login, [this](const Route&, QWidget* parent) {
        return new LoginScreen(m_session, m_router, m_toasts, providerSignIn(), parent);
    });
    m_screens.set(Screen::Register, [this](const Route&, QWidget* parent) {
        return new RegisterScreen(m_session, m_router, m_toasts, parent);
    });
    m_screens.set(Screen::Foods, [this](const Route&, QWidget* parent) {
        return new FoodsScreen(m_foods, m_session, m_toasts, parent);
    });
    m_screens.set(Screen::MealPlans, [this](const Route&, QWidget* parent) {
        return new MealPlanListScreen({m_mealPlans, m_patientStores.patients, m_session, m_shell->navigation(), m_toasts}, parent);
    });
    // One factory serves both the new and the edit routes. An absent or empty parameter becomes
    // nullopt. For example, a route with only client set opens the builder with no plan id and
    // that client.
    const auto planBuilder = [this](const Route& route, QWidget* parent) {
        const auto param = [&route](const char* name) {
            const QString value = route.params.value(QLatin1String(name));
            return value.isEmpty() ? std::nullopt : std::optional(value);
        };
        return new MealPlanBuilderScreen(
            {{m_mealPlans, m_patientStores.patients, m_session, m_shell->navigation(), m_toasts}, m_foods, localKeyValueStore(),
             m_guard, [this] { return m_host.downloads.path(); }},
            param("planId"), param("client"), parent);
    };
    m_screens.set(Screen::MealPlanNew, planBuilder);
    m_screens.set(Screen::MealPlanEdit, planBuilder);
    m_screens.set(Screen::Settings, [this](const Route&, QWidget* parent) {
        // Drift is checked each time the screen calls the lambda, not once when the screen is
        // built.
        return new SettingsScreen({.account = m_accountSettings,
                                   .sync = m_sync.status(),
                                   .theme = m_theme,
                                   .online = useIsOnline(),
                                   .imagePicker = m_host.imagePicker,
                                   .opener = m_host.opener,
                                   .patientNames = m_patientNames.lookup(),
                                   .hasSchemaDrift = [] { return localDatabase().getSchemaDriftError().has_value(); },
                                   .websiteUrl = configValue("SAPOR_WEBSITE_URL")},
                                  parent);
    });
    m_screens.set(Screen::Dashboard, [this](const Route&, QWidget* parent) {
        // The name is fixed when the dashboard is built. With no profile, or a profile without
        // full_name, the name is empty.
        const std::optional<UserProfile>& profile = m_authStore.state().profile;
        DashboardUser user{m_session.snapshot().userId, profile ? profile->full_name.value_or(QString()) : QString()};
        DashboardServices services{m_patientStores.patients, m_patientStores.activity, m_patientStores.foodLogs,
                                   m_planOverview, m_patientStores.reminders, useIsOnline(), m_toasts,
                                   [this](const QString& path) { navigate(path); }};
        return new DashboardScreen(std::move(services), std::move(user), parent);
    });
    m_screens.set(Screen::Patients, [this](const Route&, QWidget* parent) {
        PatientsScreenServices services{m_patientStores.patients, m_patientStores.activity,
                                        [this](const QString& path) { navigate(path); },
                                        [this](QWidget* over) { openInviteDialog(over); },
                                        [this](QWidget* over) { return new PendingInvitationsWidget(invitationServices(), over); }};
        return new PatientsScreen(std::move(services), m_session.snapshot().userId, parent);
    });
    m_screens.set(Screen::PatientDetail, [this](const Route& route, QWidget* parent) {
        // Reads the session on each call, so an export uses whoever is signed in when it runs.
        const auto userId = [this] { return m_session.snapshot().userId; };
        PatientDetailServices services{m_patientStores.patients, m_anthropometryStore, m_patientStores.foodLogs,
                                       m_patientStores.water, m_mealPlans, crossTrainingSource(m_operations),
                                       m_toasts, m_host.printer, m_router, userId,
                                       [this, userId](const QString& clientId) {
                                           // The export file goes into the host's downloads
                                           // folder, stamped with the clock's current time.
                                           return savePatientExport(localDatabase().database(), m_host.downloads.path(),
                                                                    userId(), clientId, appClock().now());
                                       },
                                       [this] { return m_host.downloads.path(); }};
        return new PatientDetailScreen(std::move(services), route.params.value(QStringLiteral("patientId")), parent);
    });
}

// "Add Patient" on the patients screen and its empty state.
void Application::openInviteDialog(QWidget* parent)
{
    // The dialog and the pending-invitations widget each get their own bundle from
    // invitationServices().
    InvitePatientDialog::openOver(parent, invitationServices());
}

InvitationServices Application::invitationServices()
{
    // The user id is passed as a lambda, so it reflects the session when it is called, not when
    // the bundle was built.
    return {m_inviteStore, m_invitations, m_patientStores.patients, useIsOnline(), m_host.clipboard, m_host.opener,
            m_toasts, [this] { return m_session.snapshot().userId; }};
}

void Application::navigate(const QString& path)
{
    // Before the shell is built, or after it has been deleted, the QPointer is null and the
    // navigation request is dropped.
    if (m_shell)
        m_shell->navigation().go(path);
}

// What the search palette lists besides its actions: what the stores hold now.
QList<SearchItem> Application::searchItems() const
{
    // Patients come first, then meal plans. Both are read from the stores at the moment of the
    // call.
    return patientSearchItems(m_patientStores.patients.state().patients) + mealPlanSearchItems(m_mealPlans);
}

ProviderSignIn Application::providerSignIn()
{
    // Each sign-in attempt builds a fresh OAuthServices bundle, with the callback address derived
    // from the app identifier. The role check runs as a lambda inside oauthSignIn.
    return [this](QString provider, OAuthCancel* cancel, std::function<void(const OAuthNotice&)> onNotice) {
        OAuthServices services{
            .settings = m_backend.settings(),
            .transport = m_transport,
            .auth = m_auth,
            .opener = m_host.opener,
            .deepLinks = m_deepLinks,
            .callbackUrl = oauthCallbackUrl(appIdentifier()),
        };
        return oauthSignIn(std::move(services), std::move(provider), cancel,
                           [this] { return confirmProviderRole(m_auth, m_operations, m_authStore); }, std::move(onNotice));
    };
}

QWidget* Application::makeNotificationBell(QWidget* overlayHost, Navigation& navigation)
{
    // Only the inbox's bell widget is returned. navigation is captured by reference, so it must
    // outlive the bell.
    return createNotificationInbox(m_notifications.inbox(), overlayHost,
                                   [&navigation](const QString& route) { navigation.go(route); })
        .bell;
}

QWidget* Application::makeSyncIndicator()
{
    // The indicator follows the sync status. Each opened signal creates a new review sheet
    // parented to the indicator's window. Because the indicator is the context object, the
    // connection ends when the indicator is deleted.
    auto* indicator = new SyncIndicator(m_patientNames.lookup());
    indicator->follow(m_sync.status());
    QObject::connect(indicator, &SyncIndicator::opened, indicator, [this, indicator] {
        auto* sheet = new SyncReviewSheet(m_sync.status(), m_host.clipboard, m_patientNames.lookup(), indicator->window());
        sheet->open();
    });
    return indicator;
}

} // namespace sapor
