/*
 * Turns the auth store into the shell's session. A snapshot is built afresh on each call from the
 * store's state, and the session's actions pass straight through to the store. A revision number
 * increases each time the store's profile value changes, and every store change is re-emitted. The
 * presence report goes through the last-seen reporter; its failures are only logged.
 */
#include "app/AuthShellSession.h"

#include "backend/AuthClient.h"
#include "backend/LastSeenReporter.h"
#include "i18n/Translator.h"

#include <QDebug>

namespace sapor {

namespace {
const QString NUTRITIONIST = QStringLiteral("nutritionist");
const QString RESET_SENT = QStringLiteral("auth.resetPasswordEmailSent");
} // namespace

AuthShellSession::AuthShellSession(AuthStore& store, AuthClient& auth, LastSeenReporter& presence, QObject* parent)
    : ShellSession(parent)
    , m_store(store)
    , m_auth(auth)
    , m_presence(presence)
{
    connect(&m_store, &AuthStore::changed, this, &AuthShellSession::onStoreChanged);
}

void AuthShellSession::onStoreChanged()
{
    // The whole optional profile is compared by value. A store change that leaves the profile
    // equal re-emits changed without a new revision. For example, the revision goes from 0 to 1
    // when the first profile arrives after sign-in.
    if (m_store.state().profile != m_lastProfile) {
        m_lastProfile = m_store.state().profile;
        ++m_profileRevision;
    }
    Q_EMIT changed();
}

SessionSnapshot AuthShellSession::snapshot() const
{
    const AuthStore::State& state = m_store.state();
    SessionSnapshot snapshot;
    snapshot.isLoading = state.isLoading;
    snapshot.isAuthenticated = state.isAuthenticated;
    snapshot.profileLoaded = state.profile.has_value();
    snapshot.profileRevision = QString::number(m_profileRevision);
    if (state.profile) {
        const UserProfile& profile = *state.profile;
        snapshot.userId = profile.id;
        const QString name = profile.full_name.value_or(QString()).trimmed();
        // A blank or all-space full name falls back to the email. For example, a full_name of "  "
        // shows the email address.
        snapshot.displayName = name.isEmpty() ? profile.email : name;
        snapshot.role = profile.role;
    } else if (state.isAuthenticated) {
        // Signed in, but the profile is not loaded yet: the id comes from the auth client's cached
        // user, or is empty.
        snapshot.userId = m_auth.currentUserId().value_or(QString());
    }
    return snapshot;
}

QCoro::Task<void> AuthShellSession::initialize()
{
    return m_store.initialize();
}

QCoro::Task<void> AuthShellSession::signIn(QString email, QString password)
{
    return m_store.signIn(std::move(email), std::move(password));
}

QCoro::Task<void> AuthShellSession::signUp(QString email, QString password, QString fullName)
{
    // Every account registered from this screen gets the nutritionist role.
    return m_store.signUp(std::move(email), std::move(password), NUTRITIONIST, std::move(fullName));
}

QCoro::Task<PasswordResetOutcome> AuthShellSession::requestPasswordReset(QString address)
{
    const CatalogueText text = co_await m_store.requestPasswordReset(std::move(address));
    // Success is true only when the store's text key is the reset-sent key. The message is
    // translated whatever the outcome.
    co_return PasswordResetOutcome{text.key == RESET_SENT, translate(text)};
}

QCoro::Task<void> AuthShellSession::requestSignOut()
{
    return m_store.requestSignOut();
}

QCoro::Task<void> AuthShellSession::signOut()
{
    return m_store.signOut();
}

QCoro::Task<void> AuthShellSession::reportPresence()
{
    // With no user id, no request is made.
    const QString userId = snapshot().userId;
    if (userId.isEmpty())
        co_return;
    try {
        co_await m_presence.reportLastSeen(userId);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[auth] presence report failed:" << error.what();
    }
}

} // namespace sapor
