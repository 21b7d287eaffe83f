/*
 * Runs one sign-in through the system browser with PKCE. A random verifier's SHA-256 challenge
 * goes out on the authorize page, and callback URLs from the deep-link feed become events on the
 * attempt's queue. The run loop waits on the attempt's own wake signal for a callback, the browser
 * time limit or a cancel. It exchanges each distinct code once at the token endpoint and installs
 * the returned tokens in the main auth session. Provider errors and refused codes are announced
 * and kept as the last failure while waiting continues. Afterwards the role step gives a freshly
 * created account the pending nutritionist role when its role is still unconfirmed.
 */
#include "backend/oauth/OAuthSignIn.h"

#include "backend/AuthClient.h"
#include "backend/AuthStore.h"
#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "backend/ServerOperations.h"
#include "core/ExternalOpener.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>

#include <deque>
#include <memory>
#include <variant>

namespace sapor {

namespace {

// The URL-safe alphabet with no '=' padding, so the verifier and challenge can sit in a query or
// JSON body without escaping.
constexpr auto BASE64URL = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
// 10 minutes in milliseconds: an account whose creation and latest sign-in lie closer together
// than this counts as new.
constexpr qint64 NEW_ACCOUNT_WINDOW_MS = 10 * 60 * 1000;

// The verifier of one attempt: 32 random bytes, base64url.
QString newCodeVerifier()
{
    // 32 bytes encode to 43 base64url characters. The system generator draws from the operating
    // system rather than a seeded sequence.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(BASE64URL));
}

// Hashes the verifier's Latin-1 bytes; the 32-byte digest also encodes to 43 characters. The token
// endpoint later receives the plain verifier, which must hash to this value.
QString s256Challenge(const QString& verifier)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toBase64(BASE64URL));
}

// Strips every trailing slash, so "/callback/" and "/callback" compare equal and "/" becomes
// empty.
QString normalisedPath(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The query and fragment parameters of a callback (a name in the query wins), or nothing when
// the URL is not the callback address.
std::optional<QHash<QString, QString>> callbackParameters(const QUrl& url, const QUrl& callback)
{
    if (url.scheme().compare(callback.scheme(), Qt::CaseInsensitive) != 0
        || url.host().compare(callback.host(), Qt::CaseInsensitive) != 0
        || normalisedPath(url.path()) != normalisedPath(callback.path()))
        return std::nullopt;
    // Form encoding: a "+" stands for a space.
    const auto items = [](QString encoded) {
        // Rewriting only raw '+' signs before decoding keeps an encoded "%2B" a literal plus while
        // a bare '+' turns into a space.
        return QUrlQuery(encoded.replace(QLatin1Char('+'), QStringLiteral("%20"))).queryItems(QUrl::FullyDecoded);
    };
    QHash<QString, QString> parameters;
    // insert replaces an existing name, so the query loop running second is what lets query values
    // win. Within one part the last duplicate wins.
    for (const auto& [name, value] : items(url.fragment(QUrl::FullyEncoded)))
        parameters.insert(name, value);
    for (const auto& [name, value] : items(url.query(QUrl::FullyEncoded)))
        parameters.insert(name, value);
    return parameters;
}

// A BackendException with status 0 or 400–499 counts as a refused code the user may retry. Any
// other status, such as 503, and any other exception type does not.
bool isRefusedExchange(const std::exception& error)
{
    const auto* refusal = dynamic_cast<const BackendException*>(&error);
    return refusal && (refusal->httpStatus() == 0 || (refusal->httpStatus() >= 400 && refusal->httpStatus() <= 499));
}

// Events of the attempt's queue: the browser wait ran out, the user cancelled, or a callback
// arrived with its parameters.
struct TimedOut {};
struct Dismissed {};
using Callback = QHash<QString, QString>;
using Event = std::variant<TimedOut, Dismissed, Callback>;

// Shared between exchange() and the detached call it starts, so the call can still write here
// after the attempt is gone. done stays false until the call settles either way.
struct ExchangeResult
{
    bool done = false;
    QJsonValue value;
    std::exception_ptr error;
};

} // namespace

// One provider sign-in: its throwaway PKCE client, its queue of events, its timers.
class OAuthAttempt final : public QObject
{
    Q_OBJECT
public:
    // Every attempt gets a fresh verifier. Deep links are listened to from construction, so a
    // callback arriving before run() first waits is queued, not lost. All connections end when the
    // attempt is destroyed.
    OAuthAttempt(OAuthServices services, OAuthCancel* cancel)
        : m_services(std::move(services)), m_cancel(cancel),
          m_client(std::make_shared<BackendClient>(m_services.settings, m_services.transport)),
          m_verifier(newCodeVerifier()), m_callback(m_services.callbackUrl)
    {
        m_browserTimer.setSingleShot(true);
        m_exchangeTimer.setSingleShot(true);
        connect(&m_services.deepLinks, &DeepLinkFeed::newUrl, this, &OAuthAttempt::onUrls);
        connect(&m_browserTimer, &QTimer::timeout, this, [this] { queue(TimedOut{}); });
        connect(&m_exchangeTimer, &QTimer::timeout, this, &OAuthAttempt::wake);
        if (m_cancel)
            connect(m_cancel, &OAuthCancel::cancelled, this, [this] { queue(Dismissed{}); });
    }

    // m_cancel is a QPointer, so a cancel object already deleted reads as not cancelled.
    bool isCancelled() const { return m_cancel && m_cancel->isCancelled(); }

    // The method value "s256" tells the backend the challenge is the SHA-256 form computed above.
    QUrl authorizeUrl(const QString& provider) const
    {
        QUrl url = m_services.settings.endpoint(QStringLiteral("auth/v1/authorize"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("provider"), provider);
        query.addQueryItem(QStringLiteral("redirect_to"), m_services.callbackUrl);
        query.addQueryItem(QStringLiteral("code_challenge"), s256Challenge(m_verifier));
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
        url.setQuery(query);
        return url;
    }

    // The browser timer starts once and is never restarted. browserWaitMs therefore bounds the
    // whole attempt, retries included. A TimedOut queued during an exchange is handled after it.
    // Failing to open the browser throws before any timer runs.
    QCoro::Task<OAuthOutcome> run(QString provider, std::function<QCoro::Task<void>()> onSignedIn,
                                  std::function<void(const OAuthNotice&)> onNotice)
    {
        if (!m_services.opener.openUrl(authorizeUrl(provider)))
            throw AppError(QStringLiteral("The system browser could not open the sign-in page"));
        m_browserTimer.start(m_services.browserWaitMs);

        std::exception_ptr lastFailure;
        QSet<QString> triedCodes;
        while (true) {
            // Each queued event emits wake, but the loop rechecks the queue because wake also
            // fires when an exchange settles.
            while (m_events.empty())
                co_await qCoro(this, &OAuthAttempt::wake);
            // Copied before pop_front, since a reference to the front would dangle.
            const Event event = m_events.front();
            m_events.pop_front();

            if (std::holds_alternative<Dismissed>(event))
                co_return OAuthOutcome::Dismissed;
            if (std::holds_alternative<TimedOut>(event)) {
                // With an earlier provider error or refused code, the time limit surfaces that
                // failure instead of a plain TimedOut.
                if (lastFailure)
                    std::rethrow_exception(lastFailure);
                co_return OAuthOutcome::TimedOut;
            }
            const Callback& parameters = std::get<Callback>(event);
            // Either key marks an error even with an empty value. The message prefers the
            // description, then the error. For example error=access_denied with no description
            // gives "access_denied".
            if (parameters.contains(QStringLiteral("error")) || parameters.contains(QStringLiteral("error_code"))) {
                const QString error = parameters.value(QStringLiteral("error"));
                const QString description = parameters.value(QStringLiteral("error_description"));
                const QString message = !description.isEmpty() ? description
                                        : !error.isEmpty()     ? error
                                                               : QStringLiteral("OAuth sign-in failed");
                lastFailure = std::make_exception_ptr(BackendException(message, error));
                onNotice({OAuthNotice::Kind::ProviderError, error, description});
                continue;
            }
            const QString code = parameters.value(QStringLiteral("code"));
            // A code is exchanged at most once per attempt, so a callback delivered twice is
            // skipped.
            if (triedCodes.contains(code))
                continue;
            triedCodes.insert(code);

            const std::shared_ptr<ExchangeResult> result = co_await exchange(code);
            // Cancel is checked before the result, so a cancel during the exchange wins even if
            // the exchange succeeded.
            if (isCancelled())
                co_return OAuthOutcome::Dismissed;
            // Not done and not cancelled means the exchange limit passed. That ends the attempt
            // with a Timeout error rather than waiting for another code.
            if (!result->done)
                throw OAuthExchangeError(OAuthExchangeError::Reason::Timeout);
            if (result->error) {
                try {
                    // Rethrown only to inspect the type. The bare throw passes a non-refusal on
                    // unchanged, and a non-std exception escapes this catch too.
                    std::rethrow_exception(result->error);
                } catch (const std::exception& error) {
                    if (!isRefusedExchange(error))
                        throw;
                }
                lastFailure = std::make_exception_ptr(
                    OAuthExchangeError(OAuthExchangeError::Reason::Rejected, result->error));
                onNotice({OAuthNotice::Kind::CodeRejected, {}, {}});
                continue;
            }
            const QJsonObject session = result->value.toObject();
            const QString accessToken = session.value(QStringLiteral("access_token")).toString();
            const QString refreshToken = session.value(QStringLiteral("refresh_token")).toString();
            // Both tokens are required to install a session.
            if (accessToken.isEmpty() || refreshToken.isEmpty())
                throw AppError(QStringLiteral("OAuth sign-in returned no session"));
            co_await m_services.auth.setSession(accessToken, refreshToken);
            // A cancel that lands while the session is being installed signs out again, so a
            // Dismissed outcome leaves no session behind.
            if (isCancelled()) {
                co_await m_services.auth.signOut();
                co_return OAuthOutcome::Dismissed;
            }
            // Awaited before reporting SignedIn; an exception from it propagates to the caller.
            co_await onSignedIn();
            co_return OAuthOutcome::SignedIn;
        }
    }

Q_SIGNALS:
    void wake();

private:
    // Appends the event and wakes run(). Several events can queue before run() next looks.
    void queue(Event event)
    {
        m_events.push_back(std::move(event));
        Q_EMIT wake();
    }

    // Only callback-address URLs carrying error, error_code or code become events; any other deep
    // link is ignored.
    void onUrls(const QStringList& urls)
    {
        for (const QString& text : urls) {
            const auto parameters = callbackParameters(QUrl(text), m_callback);
            if (parameters
                && (parameters->contains(QStringLiteral("error")) || parameters->contains(QStringLiteral("error_code"))
                    || parameters->contains(QStringLiteral("code"))))
                queue(*parameters);
        }
    }

    // Runs the code exchange until it settles, the limit passes or the attempt is cancelled;
    // the result says which (not done: the limit or the cancel came first).
    QCoro::Task<std::shared_ptr<ExchangeResult>> exchange(QString code)
    {
        // The timer starts before the call, so the limit covers the whole request. The inner
        // coroutine receives copies of the client, result and a QPointer, so it never touches a
        // destroyed attempt. It is left running without being awaited.
        auto result = std::make_shared<ExchangeResult>();
        BackendRequest request;
        request.method = "POST";
        request.path = QStringLiteral("auth/v1/token");
        request.query = {{QStringLiteral("grant_type"), QStringLiteral("pkce")}};
        request.json = QJsonObject{{QStringLiteral("auth_code"), code}, {QStringLiteral("code_verifier"), m_verifier}};
        m_exchangeTimer.start(m_services.exchangeWaitMs);
        [](std::shared_ptr<BackendClient> client, BackendRequest request, std::shared_ptr<ExchangeResult> result,
           QPointer<OAuthAttempt> attempt) -> QCoro::Task<void> {
            try {
                result->value = co_await client->call(std::move(request));
            } catch (...) {
                result->error = std::current_exception();
            }
            result->done = true;
            if (attempt)
                Q_EMIT attempt->wake();
        }(m_client, std::move(request), result, this);
        // Stops waiting when the call settles, a cancel arrives (its queued Dismissed emits wake)
        // or the exchange timer fires (its timeout emits wake).
        while (!result->done && !isCancelled() && m_exchangeTimer.isActive())
            co_await qCoro(this, &OAuthAttempt::wake);
        // Needed when the call settled or a cancel ended the wait while the timer still ran.
        m_exchangeTimer.stop();
        co_return result;
    }

    OAuthServices m_services;
    QPointer<OAuthCancel> m_cancel;
    std::shared_ptr<BackendClient> m_client;  // shared with an exchange that outlives the attempt
    // One verifier per attempt; every code exchanged by this attempt is checked against its
    // challenge.
    const QString m_verifier;
    const QUrl m_callback;
    std::deque<Event> m_events;
    // Bounds the whole attempt; m_exchangeTimer bounds only a single exchange.
    QTimer m_browserTimer;
    QTimer m_exchangeTimer;
};

// The message reads "oauth code exchange timeout" or "oauth code exchange rejected"; the cause is
// kept only for inspection.
OAuthExchangeError::OAuthExchangeError(Reason reason, std::exception_ptr cause)
    : AppError(QStringLiteral("oauth code exchange ")
               + (reason == Reason::Timeout ? QStringLiteral("timeout") : QStringLiteral("rejected"))),
      m_reason(reason), m_cause(std::move(cause))
{
}

// Cancelling twice emits nothing the second time.
void OAuthCancel::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

QString oauthCallbackUrl(const QString& appIdentifier)
{
    return appIdentifier + QStringLiteral("://auth/callback");
}

QCoro::Task<OAuthOutcome> oauthSignIn(OAuthServices services, QString provider, OAuthCancel* cancel,
                                      std::function<QCoro::Task<void>()> onSignedIn,
                                      std::function<void(const OAuthNotice&)> onNotice)
{
    // An already-cancelled request returns before the browser is opened.
    if (cancel && cancel->isCancelled())
        co_return OAuthOutcome::Dismissed;
    // Destroying the attempt on every exit stops its timers and its deep-link and cancel listeners.
    OAuthAttempt attempt(std::move(services), cancel);
    co_return co_await attempt.run(std::move(provider), std::move(onSignedIn), std::move(onNotice));
}

// A failed read, a non-boolean value such as null, or true all mean nothing to do. Only false
// leads on: without a pending role the caller must run the role step; with one the role is written
// as confirmed, and a refused write propagates.
QCoro::Task<RoleStepOutcome> confirmPendingRole(ServerOperations& operations, QString userId,
                                                std::optional<QString> pendingRole)
{
    QJsonValue confirmed;
    try {
        confirmed = co_await operations.readRoleConfirmed(userId);
    } catch (const std::exception& error) {
        qDebug() << "[auth] role confirmation could not be read:" << error.what();
        co_return RoleStepOutcome::NothingToDo;
    }
    if (!confirmed.isBool() || confirmed.toBool())
        co_return RoleStepOutcome::NothingToDo;
    if (!pendingRole)
        co_return RoleStepOutcome::NeedsRoleStep;
    co_await operations.updateRole(userId, *pendingRole, true);
    co_return RoleStepOutcome::Applied;
}

// A missing or unparsable timestamp gives an invalid time and no pending role. Example: creation
// 12:00:00.000 and last sign-in 12:00:03.500 differ by 3500 ms, under 600000, so the role becomes
// "nutritionist".
QCoro::Task<void> confirmProviderRole(AuthClient& auth, ServerOperations& operations, AuthStore& authStore)
{
    std::optional<AuthUser> current;
    try {
        current = co_await auth.getUser();
    } catch (const std::exception& error) {
        qDebug() << "[auth] no current user after the provider sign-in:" << error.what();
        co_return;
    }
    const AuthUser& user = *current;
    const auto instant = [&user](const char* field) {
        return QDateTime::fromString(user.raw.value(QLatin1String(field)).toString(), Qt::ISODateWithMs);
    };
    const QDateTime createdAt = instant("created_at");
    const QDateTime lastSignInAt = instant("last_sign_in_at");
    std::optional<QString> pendingRole;
    if (createdAt.isValid() && lastSignInAt.isValid()
        && std::abs(createdAt.msecsTo(lastSignInAt)) < NEW_ACCOUNT_WINDOW_MS)
        pendingRole = QStringLiteral("nutritionist");
    // The profile is reloaded only when the role was written, not for NothingToDo or
    // NeedsRoleStep.
    if (co_await confirmPendingRole(operations, user.id, pendingRole) == RoleStepOutcome::Applied)
        co_await authStore.reloadProfileAfterServerChange(user.id);
}

} // namespace sapor

#include "OAuthSignIn.moc"
