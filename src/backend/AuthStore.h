#pragma once

#include "i18n/CatalogueText.h"
#include "backend/SessionServices.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <optional>

namespace sapor {

class AuthClient;
class KeyValueStore;
class ServerOperations;
struct AuthUser;

// The signed-in user's profile as every screen sees it.
struct UserProfile
{
    QString id;
    QString email;
    std::optional<QString> full_name;
    QString role;
    std::optional<QString> avatar_url;
    QString language;
    std::optional<QString> phone;                     // server only
    std::optional<QJsonObject> notification_prefs;    // server only
    QString created_at;
    std::optional<QString> updated_at;

    // Maps a profiles record; phone and notification_prefs are taken only when asked to
    // (notification_prefs only when it is a plain object).
    static UserProfile fromRecord(const QJsonObject& record, bool withServerFields);
    bool operator==(const UserProfile&) const = default;
};

// The session of the signed-in nutritionist: sign-in, sign-up, restore, sign-out with its
// local wipe, the profile, and the role gate.
class AuthStore : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        std::optional<UserProfile> profile;
        bool isAuthenticated = false;
        bool isLoading = true;
        std::optional<QString> error;
    };

    struct Dependencies
    {
        AuthClient& auth;
        ServerOperations& operations;
        SessionDatabase& database;
        SyncControl& sync;
        LocalStateReset& localState;
        MessageDialogService& dialog;
        KeyValueStore& keyValues;
    };

    explicit AuthStore(Dependencies dependencies, QObject* parent = nullptr);

    const State& state() const { return m_state; }

    // Role gate: signed in with a loaded profile whose role is not nutritionist.
    bool isWrongRole() const;

    // Restores the stored session and subscribes to session events. Never throws.
    QCoro::Task<void> initialize();
    // Completes after the first sync cycle. Throws the backend's error.
    QCoro::Task<void> signIn(QString email, QString password);
    // Completes when the backend accepted the registration. Throws.
    QCoro::Task<void> signUp(QString email, QString password, QString role, QString fullName);
    // Completes after the local wipe. Never throws.
    QCoro::Task<void> signOut();
    QCoro::Task<void> loadProfile(QString userId);
    // Reloads the profile after the server changed it. The mirror's values win in a load, so one
    // sync cycle first brings the change into the mirror (its failure is ignored).
    QCoro::Task<void> reloadProfileAfterServerChange(QString userId);
    // A patch of full_name, email, phone, avatar_url and notification_prefs (other keys are
    // ignored). Completes after the server accepted it, or, for notification_prefs alone, once
    // it is queued while the backend is out of reach. Throws; `error` is left alone.
    QCoro::Task<void> updateProfile(QJsonObject patch);
    // False when the current password was wrong or the change failed ("errors.generic").
    QCoro::Task<bool> changePassword(QString currentPassword, QString newPassword);
    // The text the sign-in screen shows afterwards.
    QCoro::Task<CatalogueText> requestPasswordReset(QString address);
    // The layout's log-out button: a last sync, a confirmation that names unsent changes,
    // then signOut.
    QCoro::Task<void> requestSignOut();

Q_SIGNALS:
    void changed();

private:
    void update(const std::function<void(State&)>& change);
    // Runs a session action behind the loading state; its failure becomes `error` and is rethrown.
    QCoro::Task<void> whileLoading(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> signInAndSync(QString email, QString password);
    void subscribeToSessionEvents();
    QCoro::Task<void> onSignedIn(AuthUser user);
    // Opens the database, wipes a mirror of another account, starts the engine. Idempotent.
    void prepareLocalSession(const QString& userId);
    QCoro::Task<void> openSession(QString userId);
    // Merges the changed flags on the server, or queues the merge for the next sync cycle when
    // the backend cannot be reached or an earlier change still waits in the queue; nothing is
    // queued once the session of `generation` has ended. The new prefs.
    QCoro::Task<QJsonObject> mergeNotificationPrefs(QJsonObject current, QJsonObject patch, quint64 generation);
    // Shows the queued, not yet replayed preference changes over the server's prefs.
    void layQueuedPrefsOver(QJsonObject& prefs);
    void haltSync();
    void wipeLocalData();

    Dependencies m_deps;
    State m_state;
    // Bumped whenever the session ends, so late profile loads of an ended session are dropped.
    quint64 m_sessionGeneration = 0;
    QList<QMetaObject::Connection> m_sessionEvents;
};

inline const AuthStore::State initialAuthState{};

// The process-wide store, installed by the application at start-up.
AuthStore& useAuthStore();
void installAuthStore(AuthStore* store);

} // namespace sapor
