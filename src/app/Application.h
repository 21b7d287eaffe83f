/*
 * Declares the object that owns every service as a value member, with the shell held through a
 * guarded pointer. C++ builds members in the order they are declared, so each member here must
 * come after every member it is built from. Services keep references to one another, which is why
 * copying is disabled. The public accessors give the host the shell, the theme, the sync
 * bookkeeping and the sync service.
 */
#pragma once

#include "app/AccountSettingsAdapter.h"
#include "app/AuthShellSession.h"
#include "app/HostMessageDialog.h"
#include "app/LanguageProfileLink.h"
#include "app/LiveNotifications.h"
#include "app/LocalPatientNames.h"
#include "app/LocalProfileRow.h"
#include "app/LocalStateResetter.h"
#include "app/MealPlanOverviewAdapter.h"
#include "app/PatientStores.h"
#include "app/SessionDatabaseAdapter.h"
#include "backend/AuthClient.h"
#include "backend/AuthStore.h"
#include "backend/BackendClient.h"
#include "backend/HttpTransport.h"
#include "backend/LastSeenReporter.h"
#include "backend/ServerOperations.h"
#include "backend/oauth/OAuthSignIn.h"
#include "domain/anthropometry/AnthropometryStore.h"
#include "domain/foods/FoodStore.h"
#include "domain/invitations/PatientInvitations.h"
#include "domain/invitations/PatientInviteStore.h"
#include "domain/mealplans/MealPlanStore.h"
#include "host/HostServices.h"
#include "host/updates/SignedUpdateService.h"
#include "store/SyncBookkeeping.h"
#include "sync/SyncService.h"
#include "ui/auth/LoginScreen.h"
#include "ui/auth/RegisterScreen.h"
#include "ui/invitations/InvitationServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/ErrorReporter.h"
#include "ui/shell/Routes.h"
#include "ui/shell/Screens.h"
#include "ui/shell/ThemeController.h"
#include "ui/shell/Toasts.h"
#include "ui/shell/UnsavedChangesGuard.h"
#include "ui/updates/UpdateFlow.h"

#include <QPointer>

class QMainWindow;

namespace sapor {

class Host;

// The interface and the services behind it, wired once the host's window stands: error
// reporting, the catalogue and language, the theme, the shell, and the session restore
// behind the loading screen. Nothing here waits for the network.
class Application final
{
public:
    Application(Host& host, QMainWindow& window);
    ~Application();
    // A copy's services would still hold references into the original's members.
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Dereferences m_shell without a check, so it is valid only between the end of construction
    // and destruction.
    AppShell& shell() const { return *m_shell; }
    ThemeController& theme() { return m_theme; }
    SyncBookkeeping& bookkeeping() { return m_bookkeeping; }
    SyncService& sync() { return m_sync; }

private:
    void startLanguage();
    void registerScreens();
    QWidget* makeSyncIndicator();
    QWidget* makeNotificationBell(QWidget* overlayHost, Navigation& navigation);
    ProviderSignIn providerSignIn();
    void navigate(const QString& path);
    void openInviteDialog(QWidget* parent);
    InvitationServices invitationServices();
    QList<SearchItem> searchItems() const;

    HostServices m_host;
    // Declared before m_errorReporter and m_backend, which both take it.
    NetworkTransport m_transport;
    ErrorReporter m_errorReporter;
    BackendClient m_backend;
    AuthClient m_auth;
    LiveNotifications m_notifications;
    DeepLinkFeed m_deepLinks;
    SyncBookkeeping m_bookkeeping;
    LocalProfileRow m_profileRow;
    SyncService m_sync;
    SessionDatabaseAdapter m_database;
    LocalStateResetter m_localState;
    HostMessageDialog m_messageDialog;
    ServerOperations m_operations;
    // Declared after m_auth, m_operations, m_database, m_sync, m_localState and m_messageDialog,
    // which are all passed into its constructor.
    AuthStore m_authStore;
    // Needs both m_authStore and m_operations above it.
    AccountSettingsAdapter m_accountSettings;
    LastSeenReporter m_presence;
    LanguageProfileLink m_languageLink;
    // Declared after m_authStore, m_auth and m_presence, which it keeps references to.
    AuthShellSession m_session;
    LocalPatientNames m_patientNames;
    FoodStore m_foods;
    PatientStores m_patientStores;
    MealPlanStore m_mealPlans;
    AnthropometryStore m_anthropometryStore;
    // Built over m_mealPlans, so it must stay declared after it.
    MealPlanOverviewAdapter m_planOverview;
    PatientInviteStore m_inviteStore;
    PatientInvitations m_invitations;
    SignedUpdateService m_updates;
    UpdateFlow m_updateFlow;

    // None of these five appear in the constructor list except m_guard and m_theme, which use only
    // m_host and the key-value store.
    Router m_router;
    UnsavedChangesGuard m_guard;
    Toasts m_toasts;
    ScreenRegistry m_screens;
    ThemeController m_theme;
    // Reads null once the shell is deleted, whether by the destructor or by the window that owns
    // it.
    QPointer<AppShell> m_shell;
};

} // namespace sapor
