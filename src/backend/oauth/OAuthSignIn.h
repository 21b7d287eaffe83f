#pragma once

#include "backend/BackendSettings.h"
#include "core/AppError.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <exception>
#include <functional>

namespace sapor {

class AuthClient;
class AuthStore;
class BackendClient;
class ExternalOpener;
class HttpTransport;
class ServerOperations;

enum class OAuthOutcome { SignedIn, Dismissed, TimedOut };

// Told while an attempt keeps waiting: the provider reported an error, or the backend refused a
// code (the user may try again in the browser).
struct OAuthNotice
{
    enum class Kind { ProviderError, CodeRejected };
    Kind kind;
    QString error;             // the provider's `error` (ProviderError only)
    QString errorDescription;  // the provider's `error_description` (ProviderError only)
};

// A code exchange that hung (Timeout) or was refused by the Auth API (Rejected, with the
// refusal as its cause).
class OAuthExchangeError : public AppError
{
public:
    enum class Reason { Timeout, Rejected };
    explicit OAuthExchangeError(Reason reason, std::exception_ptr cause = nullptr);
    Reason reason() const { return m_reason; }
    std::exception_ptr cause() const { return m_cause; }

private:
    Reason m_reason;
    std::exception_ptr m_cause;
};

// A cancel button's signal: set once, seen by the attempt at once.
class OAuthCancel final : public QObject
{
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// Where callback URLs reach the running application: the host's URL-scheme delivery (its
// newUrl signal is connected here), or a test's stand-in.
class DeepLinkFeed final : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void newUrl(const QStringList& urls);
};

struct OAuthServices
{
    BackendSettings settings;
    HttpTransport& transport;  // for the throwaway client of each attempt
    AuthClient& auth;          // the main session the tokens are installed in
    ExternalOpener& opener;    // the system browser
    DeepLinkFeed& deepLinks;
    QString callbackUrl;       // the application identifier + "://auth/callback"
    int browserWaitMs = 5 * 60 * 1000;
    int exchangeWaitMs = 30 * 1000;
};

// The callback address of the application identifier.
QString oauthCallbackUrl(const QString& appIdentifier);

// Signs in with "apple" or "google" through the system browser and PKCE. Returns SignedIn,
// Dismissed (cancelled) or TimedOut (nothing came back in time); throws OAuthExchangeError or
// any other failure. A provider error or refused code is announced and the attempt keeps waiting;
// when nothing succeeds before the time limit, the last such failure is thrown.
QCoro::Task<OAuthOutcome> oauthSignIn(OAuthServices services, QString provider, OAuthCancel* cancel,
                                      std::function<QCoro::Task<void>()> onSignedIn,
                                      std::function<void(const OAuthNotice&)> onNotice);

enum class RoleStepOutcome { NothingToDo, Applied, NeedsRoleStep };

// Gives a new provider account its pending role unless the profile's role was confirmed already.
// Throws when the update is refused.
QCoro::Task<RoleStepOutcome> confirmPendingRole(ServerOperations& operations, QString userId,
                                                std::optional<QString> pendingRole);

// The step after a provider sign-in: an account created less than 10 minutes before this sign-in
// becomes a nutritionist, and the profile is reloaded (through the mirror) when it did.
QCoro::Task<void> confirmProviderRole(AuthClient& auth, ServerOperations& operations, AuthStore& authStore);

} // namespace sapor
