#pragma once

#include "backend/AuthStore.h"
#include "ui/shell/ShellSession.h"

namespace sapor {

class AuthClient;
class LastSeenReporter;

// The interface's session over the auth store: what the shell shows of it, its actions, and
// the daily presence report.
class AuthShellSession final : public ShellSession
{
    Q_OBJECT
public:
    AuthShellSession(AuthStore& store, AuthClient& auth, LastSeenReporter& presence, QObject* parent = nullptr);

    SessionSnapshot snapshot() const override;

    QCoro::Task<void> initialize() override;
    QCoro::Task<void> signIn(QString email, QString password) override;
    QCoro::Task<void> signUp(QString email, QString password, QString fullName) override;
    QCoro::Task<PasswordResetOutcome> requestPasswordReset(QString address) override;
    QCoro::Task<void> requestSignOut() override;
    QCoro::Task<void> signOut() override;
    QCoro::Task<void> reportPresence() override;

private:
    void onStoreChanged();

    AuthStore& m_store;
    AuthClient& m_auth;
    LastSeenReporter& m_presence;
    std::optional<UserProfile> m_lastProfile;
    quint64 m_profileRevision = 0;
};

} // namespace sapor
