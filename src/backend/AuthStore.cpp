/*
 * Keeps the app's sign-in state and emits changed after every state update, tying the AuthClient's
 * session to the local mirror database and the sync engine. A session is opened in three steps:
 * the mirror is prepared (and wiped first if it belongs to another account), the state becomes
 * authenticated, and the profile is loaded by merging the local row with the server row. Every
 * session end bumps a generation counter. Awaited work captures that counter and drops its
 * results, or refuses to queue, when the counter has moved. Profile edits go to the auth account
 * for e-mail and to the server for plain fields, while notification preferences are merged on the
 * server or queued for sync. Other code reaches the store through a process-wide pointer that
 * installAuthStore sets.
 */
#include "backend/AuthStore.h"

#include "backend/AuthClient.h"
#include "backend/ErrorRules.h"
#include "core/AppError.h"
#include "backend/ServerOperations.h"
#include "core/Email.h"
#include "core/KeyValueStore.h"
#include "core/SettingKeys.h"
#include "i18n/Translator.h"

#include <QDebug>
#include <QPointer>

namespace sapor {

namespace {

// The only role the gate accepts; a loaded profile with any other role makes isWrongRole true.
const QString NUTRITIONIST = QStringLiteral("nutritionist");
// The keys of a patch that updateProfile sends in the server's profile update.
const QStringList PLAIN_PROFILE_FIELDS = {QStringLiteral("full_name"), QStringLiteral("email"),
                                          QStringLiteral("phone"), QStringLiteral("avatar_url")};
// The plain fields that are also written to the local mirror row; phone is not among them, so it
// reaches only the server.
const QStringList LOCAL_PROFILE_FIELDS = {QStringLiteral("full_name"), QStringLiteral("email"),
                                          QStringLiteral("avatar_url")};
const QString PREFS = QStringLiteral("notification_prefs");

// Shallow merge: each top-level key of patch replaces the same key in prefs, and nested objects
// are replaced whole. Example: prefs {a:1,b:2} with patch {b:3,c:4} becomes {a:1,b:3,c:4}.
void layOver(QJsonObject& prefs, const QJsonObject& patch)
{
    for (auto it = patch.begin(); it != patch.end(); ++it)
        prefs.insert(it.key(), it.value());
}

// Null, missing and non-string values all become nullopt.
std::optional<QString> optionalText(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Runs one step of a sequence whose steps must not stop each other.
template<typename Step>
void independently(const char* what, Step&& step)
{
    // Only std::exception is caught, and the warning names the step, so a failing step does not
    // skip the ones after it.
    try {
        step();
    } catch (const std::exception& error) {
        qWarning().noquote() << "[auth]" << what << "failed:" << error.what();
    }
}

// Null until installAuthStore runs.
AuthStore* processStore = nullptr;

} // namespace

UserProfile UserProfile::fromRecord(const QJsonObject& record, bool withServerFields)
{
    UserProfile profile;
    // Missing required fields become empty strings through toString instead of failing.
    profile.id = record.value(QLatin1String("id")).toString();
    profile.email = record.value(QLatin1String("email")).toString();
    profile.full_name = optionalText(record.value(QLatin1String("full_name")));
    profile.role = record.value(QLatin1String("role")).toString();
    profile.avatar_url = optionalText(record.value(QLatin1String("avatar_url")));
    profile.language = record.value(QLatin1String("language")).toString();
    profile.created_at = record.value(QLatin1String("created_at")).toString();
    profile.updated_at = optionalText(record.value(QLatin1String("updated_at")));
    // Local mirror rows are read with false, so phone and prefs come only from server rows.
    if (withServerFields) {
        profile.phone = optionalText(record.value(QLatin1String("phone")));
        const QJsonValue prefs = record.value(PREFS);
        if (prefs.isObject())
            profile.notification_prefs = prefs.toObject();
    }
    return profile;
}

// Nothing is restored or connected here; initialize does that.
AuthStore::AuthStore(Dependencies dependencies, QObject* parent) : QObject(parent), m_deps(dependencies) {}

bool AuthStore::isWrongRole() const
{
    // A signed-in user whose profile has not loaded yet is not gated.
    return m_state.isAuthenticated && m_state.profile && m_state.profile->role != NUTRITIONIST;
}

void AuthStore::update(const std::function<void(State&)>& change)
{
    // Each call emits changed once, even when the change leaves the state as it was.
    change(m_state);
    Q_EMIT changed();
}

QCoro::Task<void> AuthStore::initialize()
{
    update([](State& s) {
        s.isLoading = true;
        s.error.reset();
    });
    // The coroutine may resume after the store is destroyed, so every resume point checks self
    // before touching members.
    QPointer<AuthStore> self(this);
    try {
        const std::optional<Session> session = co_await m_deps.auth.restoreSession();
        if (!self)
            co_return;
        if (session) {
            co_await openSession(session->user.id);
        } else {
            update([](State& s) {
                s.profile.reset();
                s.isAuthenticated = false;
            });
        }
    } catch (const std::exception& error) {
        // A failed restore only records the message; subscription, auto-refresh and the end of
        // loading below still run.
        if (self) {
            const QString message = friendlyErrorMessage(error);
            update([&](State& s) { s.error = message; });
        }
    }
    if (!self)
        co_return;
    // From here on, a later signedIn event opens the session through onSignedIn, including a
    // stored session whose refresh succeeds in the refresh check.
    subscribeToSessionEvents();
    m_deps.auth.startAutoRefresh();
    update([](State& s) { s.isLoading = false; });
}

void AuthStore::subscribeToSessionEvents()
{
    // Earlier connections are dropped so that calling initialize again does not handle each event
    // twice.
    for (const auto& connection : std::as_const(m_sessionEvents))
        disconnect(connection);
    m_sessionEvents = {
        connect(&m_deps.auth, &AuthClient::signedIn, this, [this](const AuthUser& user) { onSignedIn(user); }),
        connect(&m_deps.auth, &AuthClient::signedOut, this,
                [this] {
                    // The generation is bumped before the state is cleared, so a profile load
                    // still in flight discards its result.
                    ++m_sessionGeneration;
                    update([](State& s) {
                        s.profile.reset();
                        s.isAuthenticated = false;
                    });
                }),
    };
}

QCoro::Task<void> AuthStore::onSignedIn(AuthUser user)
{
    // Started from a signal: nothing may escape into the event loop.
    try {
        // After signIn, prepareLocalSession has already run for the same user; running it again
        // here finds the owner matching and does not wipe.
        co_await openSession(user.id);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[auth] opening the signed-in session failed:" << error.what();
    }
}

void AuthStore::prepareLocalSession(const QString& userId)
{
    m_deps.database.initializeDatabase();
    const std::optional<QString> owner = m_deps.keyValues.value(SettingKeys::MIRROR_OWNER);
    // A missing owner keeps the existing data; only a different id wipes. Example: owner "u1" and
    // userId "u2" stop sync, wipe the mirror and remove the owner key.
    if (owner && *owner != userId) {
        qDebug().noquote() << "[auth] another account signed in; wiping the local mirror first";
        haltSync();
        wipeLocalData();
    }
    // After a wipe, owner still holds the old id, so the comparison is unequal and the new owner
    // is written.
    if (owner != userId)
        m_deps.keyValues.setValue(SettingKeys::MIRROR_OWNER, userId);
    // Restarts the engine, which haltSync stops during a wipe.
    m_deps.sync.start();
}

QCoro::Task<void> AuthStore::openSession(QString userId)
{
    prepareLocalSession(userId);
    // Signed in from here on; the shell shows while the profile loads.
    update([](State& s) { s.isAuthenticated = true; });
    co_await loadProfile(userId);
}

QCoro::Task<void> AuthStore::loadProfile(QString userId)
{
    // Captured before the first await; the check after the server read drops the result if the
    // session ended meanwhile.
    const quint64 generation = m_sessionGeneration;
    std::optional<QJsonObject> local;
    try {
        // A failed local read is logged and treated as no local row.
        local = m_deps.database.readProfile(userId);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[auth] reading the local profile failed:" << error.what();
    }

    std::optional<QJsonObject> server;
    QPointer<AuthStore> self(this);
    try {
        const QJsonObject row = co_await m_deps.operations.readProfile(userId);
        // An empty row counts as no server profile.
        if (!row.isEmpty())
            server = row;
    } catch (const std::exception& error) {
        qDebug().noquote() << "[auth] server profile unavailable; using the local one:" << error.what();
    }
    if (!self || generation != m_sessionGeneration)
        co_return;

    std::optional<UserProfile> profile;
    // The mirror supplies every field it holds; only phone and notification_prefs, which the
    // mirror lacks, come from the server.
    if (local && server) {
        profile = UserProfile::fromRecord(*local, false);
        const UserProfile fromServer = UserProfile::fromRecord(*server, true);
        profile->phone = fromServer.phone;
        profile->notification_prefs = fromServer.notification_prefs;
    } else if (local) {
        profile = UserProfile::fromRecord(*local, false);
    } else if (server) {
        profile = UserProfile::fromRecord(*server, true);
    }
    // Merges still waiting in the queue are laid over the prefs, so the screen shows changes that
    // have not been replayed yet.
    if (profile && profile->notification_prefs)
        layQueuedPrefsOver(*profile->notification_prefs);
    // When neither source has a row, the previous profile stays in the state.
    if (profile)
        update([&](State& s) { s.profile = profile; });
}

void AuthStore::layQueuedPrefsOver(QJsonObject& prefs)
{
    // Each queued call's p_patch is laid over in the order returned, so a later patch wins on a
    // shared key.
    for (const QJsonObject& args : m_deps.database.queuedServerCalls(QString::fromLatin1(MERGE_NOTIFICATION_PREFS)))
        layOver(prefs, args.value(QLatin1String("p_patch")).toObject());
}

QCoro::Task<QJsonObject> AuthStore::mergeNotificationPrefs(QJsonObject current, QJsonObject patch, quint64 generation)
{
    // If a call of this function is already queued, this change skips the server and goes straight
    // to the queue behind it.
    const RpcCall call = mergeNotificationPrefsCall(patch);
    // A change made after a queued one must not overtake it.
    if (m_deps.database.queuedServerCalls(call.fn).isEmpty()) {
        QPointer<AuthStore> self(this);
        std::optional<QJsonValue> merged;
        try {
            // Only NetworkError leads to queueing; a refusal or any other error propagates to the
            // caller.
            merged = co_await m_deps.operations.mergeNotificationPrefs(patch);
        } catch (const NetworkError& error) {
            qDebug().noquote() << "[auth] notification preferences queued until the backend is reachable:" << error.what();
        }
        // A server answer that is not an object is treated as success, and the patch is laid over
        // the caller's prefs.
        if (merged) {
            if (merged->isObject())
                co_return merged->toObject();
            layOver(current, patch);
            co_return current;
        }
        // Never into the queue of a session that has ended meanwhile.
        if (!self || generation != self->m_sessionGeneration)
            throw AppError(QStringLiteral("the session ended before the preferences were saved"));
    }
    // Reached when the backend was unreachable or earlier calls wait; the returned prefs already
    // include the patch.
    m_deps.database.queueServerCall(call.fn, call.args);
    layOver(current, patch);
    co_return current;
}

QCoro::Task<void> AuthStore::reloadProfileAfterServerChange(QString userId)
{
    QPointer<AuthStore> self(this);
    try {
        // A failed sync is tolerated, and the load still runs.
        co_await m_deps.sync.syncOnce();
    } catch (const std::exception& error) {
        qDebug().noquote() << "[auth] sync before the profile reload failed:" << error.what();
    }
    if (self)
        co_await loadProfile(userId);
}

namespace {

// A sign-up's session, when the backend opens one at once, arrives as a signed-in event.
QCoro::Task<void> withoutResult(QCoro::Task<std::optional<Session>> request)
{
    // The session result is discarded; a session opened at once reaches the store through
    // onSignedIn.
    co_await std::move(request);
}

} // namespace

QCoro::Task<void> AuthStore::whileLoading(std::function<QCoro::Task<void>()> action)
{
    update([](State& s) {
        s.isLoading = true;
        s.error.reset();
    });
    QPointer<AuthStore> self(this);
    try {
        co_await action();
    } catch (const std::exception& error) {
        // On failure, the message is set and loading is cleared in one update, so listeners see
        // one change before the rethrow.
        if (self) {
            const QString message = friendlyErrorMessage(error);
            update([&](State& s) {
                s.error = message;
                s.isLoading = false;
            });
        }
        throw;
    }
    if (self)
        update([](State& s) { s.isLoading = false; });
}

QCoro::Task<void> AuthStore::signIn(QString email, QString password)
{
    // Named first: a temporary inside a co_await expression is miscompiled by GCC 12.
    std::function<QCoro::Task<void>()> action = [this, email, password] { return signInAndSync(email, password); };
    co_await whileLoading(std::move(action));
}

QCoro::Task<void> AuthStore::signInAndSync(QString email, QString password)
{
    QPointer<AuthStore> self(this);
    // The session is prepared directly below, so the first sync runs against this account's
    // mirror.
    const Session session = co_await m_deps.auth.signInWithPassword(email, password);
    if (!self)
        co_return;
    prepareLocalSession(session.user.id);
    try {
        // A failed first sync does not fail the sign-in.
        co_await m_deps.sync.syncOnce();
    } catch (const std::exception& error) {
        qDebug().noquote() << "[auth] first sync after sign-in failed:" << error.what();
    }
}

QCoro::Task<void> AuthStore::signUp(QString email, QString password, QString role, QString fullName)
{
    // Role and name travel as the sign-up's user data.
    const QJsonObject data{{QStringLiteral("full_name"), fullName}, {QStringLiteral("role"), role}};
    std::function<QCoro::Task<void>()> action = [this, email, password, data] {
        return withoutResult(m_deps.auth.signUp(email, password, data));
    };
    co_await whileLoading(std::move(action));
}

void AuthStore::haltSync()
{
    // Each step is guarded, so a failed stop still clears the push failures.
    independently("stopping the sync engine", [this] { m_deps.sync.stop(); });
    independently("clearing push failures", [this] { m_deps.sync.clearPushFailures(); });
}

void AuthStore::wipeLocalData()
{
    // A failed database clear still lets drafts, stores and status be reset. The owner key is
    // removed last and without a guard.
    independently("clearAllLocalData", [this] { m_deps.database.clearAllLocalData(); });
    independently("removing plan drafts", [this] { m_deps.localState.removePlanDrafts(); });
    independently("resetting domain stores", [this] { m_deps.localState.resetDomainStores(); });
    independently("resetting the sync status", [this] { m_deps.sync.resetStatus(); });
    m_deps.keyValues.remove(SettingKeys::MIRROR_OWNER);
}

QCoro::Task<void> AuthStore::signOut()
{
    // Bumped before any await, so profile loads and preference merges started earlier drop their
    // results.
    ++m_sessionGeneration;
    haltSync();
    QPointer<AuthStore> self(this);
    try {
        co_await m_deps.auth.signOut();
    } catch (const std::exception& error) {
        qWarning().noquote() << "[auth] sign-out failed:" << error.what();
    }
    if (!self)
        co_return;
    // The wipe runs whether or not the server sign-out succeeded.
    wipeLocalData();
    update([](State& s) {
        s.profile.reset();
        s.isAuthenticated = false;
    });
}

QCoro::Task<void> AuthStore::updateProfile(QJsonObject patch)
{
    // Without a loaded profile, the patch is dropped silently.
    if (!m_state.profile)
        co_return;
    // Snapshot taken before any await; the comparisons and the final prefs use it.
    const UserProfile current = *m_state.profile;
    const quint64 generation = m_sessionGeneration;
    QPointer<AuthStore> self(this);

    const QJsonValue newEmail = patch.value(QLatin1String("email"));
    // The e-mail change goes to the auth account first, and a failure throws before anything else
    // is sent. The e-mail also stays in plain for the profile row.
    if (newEmail.isString() && newEmail.toString() != current.email) {
        const QJsonObject change{{QStringLiteral("email"), newEmail}};
        co_await m_deps.auth.updateUser(change);
    }

    QJsonObject prefsPatch;
    // Only keys whose values differ from the loaded prefs are sent. Example: current
    // {sms:true,mail:false} and requested {sms:true,mail:true} give prefsPatch {mail:true}.
    if (patch.contains(PREFS)) {
        if (!current.notification_prefs)
            throw AppError(QStringLiteral("notification_prefs not loaded"));
        const QJsonObject requested = patch.value(PREFS).toObject();
        for (auto it = requested.begin(); it != requested.end(); ++it)
            if (current.notification_prefs->value(it.key()) != it.value())
                prefsPatch.insert(it.key(), it.value());
    }

    QJsonObject plain;
    for (const QString& field : PLAIN_PROFILE_FIELDS)
        if (patch.contains(field))
            plain.insert(field, patch.value(field));
    if (!plain.isEmpty())
        co_await m_deps.operations.updateProfile(current.id, plain);

    std::optional<QJsonObject> newPrefs = current.notification_prefs;
    if (!prefsPatch.isEmpty()) {
        // Checked before merging so that nothing is queued for a session that has already ended.
        if (!self || generation != m_sessionGeneration)
            throw AppError(QStringLiteral("the session ended before the preferences were saved"));
        newPrefs = co_await mergeNotificationPrefs(*current.notification_prefs, prefsPatch, generation);
    }

    QJsonObject localColumns;
    for (const QString& field : LOCAL_PROFILE_FIELDS)
        if (plain.contains(field))
            localColumns.insert(field, plain.value(field));
    if (!localColumns.isEmpty())
        independently("writing the local profile", [&] { m_deps.database.writeProfileFields(current.id, localColumns); });

    // The server-side work is done; the state changes only if the same session is still signed in
    // with a profile.
    if (!self || generation != m_sessionGeneration || !m_state.profile)
        co_return;
    QJsonObject record;
    for (auto it = plain.begin(); it != plain.end(); ++it)
        record.insert(it.key(), it.value());
    update([&](State& s) {
        UserProfile& profile = *s.profile;
        if (record.contains(QLatin1String("full_name")))
            profile.full_name = optionalText(record.value(QLatin1String("full_name")));
        if (record.contains(QLatin1String("email")))
            profile.email = record.value(QLatin1String("email")).toString();
        if (record.contains(QLatin1String("phone")))
            profile.phone = optionalText(record.value(QLatin1String("phone")));
        if (record.contains(QLatin1String("avatar_url")))
            profile.avatar_url = optionalText(record.value(QLatin1String("avatar_url")));
        // Always assigned; when the prefs did not change, newPrefs is the snapshot's value.
        profile.notification_prefs = newPrefs;
    });
}

QCoro::Task<bool> AuthStore::changePassword(QString currentPassword, QString newPassword)
{
    const std::optional<Session>& session = m_deps.auth.session();
    const QString email = session ? session->user.email : QString();
    try {
        // Without a session e-mail, re-authentication is skipped and only the update is tried.
        if (!email.isEmpty())
            co_await m_deps.auth.signInWithPassword(email, currentPassword);
        const QJsonObject change{{QStringLiteral("password"), newPassword}};
        co_await m_deps.auth.updateUser(change);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[auth] password change failed:" << error.what();
        // Every failure, a wrong current password included, gives false; the cause goes only to
        // the log.
        co_return false;
    }
    co_return true;
}

QCoro::Task<CatalogueText> AuthStore::requestPasswordReset(QString address)
{
    // The normalized address is validated and is the one named in the sent text.
    const QString email = normalizeEmail(address);
    if (!isValidEmail(email))
        co_return CatalogueText{QStringLiteral("auth.resetPasswordMissingEmail"), {}};
    try {
        co_await m_deps.auth.requestRecovery(email);
    } catch (const std::exception&) {
        qDebug().noquote() << "[auth] recovery request failed; the screen says the same either way";
    }
    co_return CatalogueText{QStringLiteral("auth.resetPasswordEmailSent"), {{QStringLiteral("email"), email}}};
}

QCoro::Task<void> AuthStore::requestSignOut()
{
    QPointer<AuthStore> self(this);
    try {
        co_await m_deps.sync.syncOnce();
    } catch (const std::exception& error) {
        qDebug().noquote() << "[auth] last sync before sign-out failed:" << error.what();
    }
    if (!self)
        co_return;
    // -1 marks a failed count; like 0, it selects the plain confirmation.
    int unsent = -1;
    independently("counting unsent changes", [&] { unsent = m_deps.database.countUnpushedRows(); });
    const bool warn = unsent > 0;
    const QString text = warn ? translate(QStringLiteral("settings.confirmLogoutDiscardsChanges"), {.count = unsent})
                              : translate(QStringLiteral("settings.confirmLogout"));
    const bool confirmed = co_await m_deps.dialog.confirm(translate(QStringLiteral("auth.logout")), text,
                                                          warn ? MessageDialogService::Kind::Warning : MessageDialogService::Kind::Info);
    // self is checked again because the store may be gone after the dialog.
    if (confirmed && self)
        co_await signOut();
}

AuthStore& useAuthStore()
{
    // The check applies only in builds where Q_ASSERT_X is active.
    Q_ASSERT_X(processStore, "useAuthStore", "the application installs the auth store at start-up");
    return *processStore;
}

void installAuthStore(AuthStore* store)
{
    processStore = store;
}

} // namespace sapor
