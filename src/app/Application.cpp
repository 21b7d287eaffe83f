#include "app/Application.h"

#include "backend/BackendSettings.h"
#include "backend/MessageText.h"
#include "core/AppIdentity.h"
#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/KeyValueStore.h"
#include "core/SecretStore.h"
#include "export/PatientExportFile.h"
#include "host/DownloadsFolder.h"
#include "host/Host.h"
#include "host/UrlSchemeService.h"
#include "i18n/Translator.h"
#include "store/LocalDatabase.h"
#include "sync/CurrentUser.h"
#include "sync/PushFailures.h"
#include "ui/notifications/NotificationBell.h"
#include "ui/notifications/NotificationInbox.h"
#include "ui/patientdetail/PatientDetailScreen.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/SyncIndicator.h"
#include "ui/shell/SyncReviewSheet.h"

#include <QMainWindow>

namespace sapor {

namespace {

// The catalogue's lookup in the form the backend layer asks for.
QString translateMessage(const QString& key, const QVariantMap& values)
{
    TranslateOptions options;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() == QLatin1String("count"))
            options.count = it.value().toLongLong();
        else
            options.values.insert(it.key(), it.value().toString());
    }
    return translate(key, options);
}

} // namespace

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
    , m_presence(m_operations, localKeyValueStore(), useIsOnline())
    , m_languageLink({m_auth, m_operations, m_profileRow, pushFailures()})
    , m_session(m_authStore, m_auth, m_presence)
    , m_patientNames(localDatabase())
    , m_patientStore(localDatabase(), [this](QString clientId) { return m_operations.readProfile(std::move(clientId)); })
    , m_anthropometryStore(localDatabase())
    , m_foodLogStore(localDatabase())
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
    installAuthStore(&m_authStore);
    installNotificationInboxStore(&m_notifications.inbox());
    installPatientStore(&m_patientStore);
    installAnthropometryStore(&m_anthropometryStore);
    installFoodLogStore(&m_foodLogStore);
    registerScreens();
    m_shell = new AppShell(ShellParts{
        m_session, m_router, m_guard, m_toasts, m_screens, m_theme, m_host.window, [] { return QList<SearchItem>{}; },
        [this] { return makeSyncIndicator(); },
        [this](QWidget* overlayHost, Navigation& navigation) { return makeNotificationBell(overlayHost, navigation); }});
    window.setCentralWidget(m_shell);
    QObject::connect(&host, &Host::navigationRequested, m_shell, &AppShell::navigateFromHost);
    QObject::connect(&m_host.urlScheme, &UrlSchemeService::newUrl, &m_deepLinks, &DeepLinkFeed::newUrl);
    QObject::connect(&m_session, &ShellSession::changed, &m_session,
                     [this] { m_notifications.follow(m_session.snapshot()); });
    // 4. The session restore, behind the loading screen.
    (void)m_session.initialize();
}

Application::~Application()
{
    // The window may outlive the interface; nothing may reach these services afterwards.
    delete m_shell;
    installToasts(nullptr);
    installAuthStore(nullptr);
    installNotificationInboxStore(nullptr);
    installPatientStore(nullptr);
    installAnthropometryStore(nullptr);
    installFoodLogStore(nullptr);
    installErrorReporter(nullptr);
    appTranslator().setProfileSync(nullptr);
    setTextLookup({});
}

void Application::startLanguage()
{
    appTranslator().setProfileSync(&m_languageLink);
    setTextLookup(translateMessage);
}

void Application::registerScreens()
{
    m_screens.set(Screen::Login, [this](const Route&, QWidget* parent) {
        return new LoginScreen(m_session, m_router, m_toasts, providerSignIn(), parent);
    });
    m_screens.set(Screen::Register, [this](const Route&, QWidget* parent) {
        return new RegisterScreen(m_session, m_router, m_toasts, parent);
    });
    m_screens.set(Screen::PatientDetail, [this](const Route& route, QWidget* parent) {
        const auto userId = [this] { return m_session.snapshot().userId; };
        PatientDetailServices services{m_patientStore, m_anthropometryStore, m_foodLogStore, m_toasts, m_host.printer, m_router, userId,
                                       [this, userId](const QString& clientId) {
                                           return savePatientExport(localDatabase().database(), m_host.downloads.path(),
                                                                    userId(), clientId, appClock().now());
                                       }};
        return new PatientDetailScreen(std::move(services), route.params.value(QStringLiteral("patientId")), parent);
    });
}

ProviderSignIn Application::providerSignIn()
{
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
    return createNotificationInbox(m_notifications.inbox(), overlayHost,
                                   [&navigation](const QString& route) { navigation.go(route); })
        .bell;
}

QWidget* Application::makeSyncIndicator()
{
    auto* indicator = new SyncIndicator(m_patientNames.lookup());
    indicator->follow(m_sync.status());
    QObject::connect(indicator, &SyncIndicator::opened, indicator, [this, indicator] {
        auto* sheet = new SyncReviewSheet(m_sync.status(), m_host.clipboard, m_patientNames.lookup(), indicator->window());
        sheet->open();
    });
    return indicator;
}

} // namespace sapor
