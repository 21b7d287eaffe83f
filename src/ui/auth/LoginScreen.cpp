/*
 * Implements the login screen with optional provider sign-in through the injected providerSignIn
 * callable, alongside e-mail sign-in and password reset. At most one provider attempt is current,
 * held as a shared OAuthCancel in m_providerAttempt. Starting another attempt, starting an e-mail
 * sign-in or pressing Cancel cancels the current one first. showProviderAttempt drives the
 * buttons, spinners and waiting row from which button, if any, was pressed. The coroutines copy
 * the Toasts reference into a local before awaiting and check a QPointer afterwards, so they touch
 * the screen's members only while the screen still exists.
 */
#include "ui/auth/LoginScreen.h"

#include "core/AppIdentity.h"
#include "i18n/Translator.h"
#include "ui/auth/AuthCard.h"
#include "ui/shell/Routes.h"
#include "ui/shell/ShellSession.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/TextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

namespace {

// A rejected code gets its own fixed message. Any other notice wraps its description in an
// AppError and goes through the common failure text.
QString providerNoticeText(const OAuthNotice& notice)
{
    if (notice.kind == OAuthNotice::Kind::CodeRejected)
        return translate(QStringLiteral("auth.oauthCodeRejected"));
    return failureText(std::make_exception_ptr(AppError(notice.errorDescription)));
}

// The exception is rethrown so its type can be matched. An exchange timeout gets the timeout
// message, and every other exchange reason gets the code-rejected message.
QString providerFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OAuthExchangeError& error) {
        return translate(error.reason() == OAuthExchangeError::Reason::Timeout
                             ? QStringLiteral("auth.oauthExchangeTimedOut")
                             : QStringLiteral("auth.oauthCodeRejected"));
    } catch (...) {
        // Any exception type that is not an exchange error falls back to the common failure text.
        return failureText(failure);
    }
}

} // namespace

// The spinners are parented to their buttons, and the Cancel link to the waiting row. The provider
// buttons are enabled only when providerSignIn converts to true.
LoginScreen::LoginScreen(ShellSession& session, Router& router, Toasts& toasts, ProviderSignIn providerSignIn,
                         QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_toasts(toasts)
    , m_providerSignIn(std::move(providerSignIn))
    , m_apple(new QPushButton(this))
    , m_google(new QPushButton(this))
    , m_appleSpinner(new ButtonSpinner(m_apple))
    , m_googleSpinner(new ButtonSpinner(m_google))
    , m_waitingRow(new QWidget(this))
    , m_cancelProvider(linkButton(m_waitingRow))
    , m_email(new TextField(this))
    , m_password(new PasswordField(this))
{
    setObjectName(QStringLiteral("loginScreen"));
    QLabel* heading = nullptr;
    QLabel* subtitle = nullptr;
    QVBoxLayout* layout = authCard(this, heading, subtitle);
    heading->setText(QString::fromLatin1(PRODUCT_NAME));

    m_apple->setObjectName(QStringLiteral("appleButton"));
    m_apple->setProperty("variant", "apple");
    m_google->setObjectName(QStringLiteral("googleButton"));
    m_google->setProperty("variant", "google");
    for (QPushButton* provider : {m_apple, m_google}) {
        provider->setIconSize({20, 20});
        provider->setEnabled(bool(m_providerSignIn));
        layout->addWidget(provider);
    }
    // In the waiting row the message takes all spare width, and Cancel sits at its right. The row
    // stays hidden until an attempt starts.
    auto* waiting = new QLabel(m_waitingRow);
    waiting->setProperty("role", "muted");
    waiting->setWordWrap(true);
    auto* waitingLayout = new QHBoxLayout(m_waitingRow);
    waitingLayout->setContentsMargins(0, 0, 0, 0);
    waitingLayout->setSpacing(Space::xs);
    waitingLayout->addWidget(waiting, 1);
    waitingLayout->addWidget(m_cancelProvider);
    m_waitingRow->hide();
    layout->addWidget(m_waitingRow);
    auto* divider = new QLabel(this);
    divider->setProperty("role", "caption");
    divider->setAlignment(Qt::AlignCenter);
    layout->addSpacing(Space::xs);
    layout->addWidget(divider);

    m_email->setLeadingIcon(QStringLiteral("mail"));
    m_password->setLeadingIcon(QStringLiteral("lock"));
    layout->addWidget(m_email);
    layout->addWidget(m_password);
    m_forgot = linkButton(this);
    layout->addWidget(m_forgot, 0, Qt::AlignRight);
    m_submit = new QPushButton(this);
    m_submit->setProperty("variant", "primary");
    m_submit->setMinimumHeight(40);
    layout->addWidget(m_submit);
    QLabel* question = nullptr;
    QPushButton* signUp = nullptr;
    layout->addLayout(switchRow(this, question, signUp));

    clearErrorOnTyping(m_email, m_password);
    clearErrorOnTyping(m_password, m_password);
    connect(m_email, &TextField::submitted, this, [this] { (void)submit(); });
    connect(m_password, &TextField::submitted, this, [this] { (void)submit(); });
    connect(m_submit, &QPushButton::clicked, this, [this] { (void)submit(); });
    connect(m_forgot, &QPushButton::clicked, this, [this] { (void)requestReset(); });
    // The provider is named by the strings "apple" and "google", which signInWithProvider also
    // compares against.
    connect(m_apple, &QPushButton::clicked, this, [this] { (void)signInWithProvider(QStringLiteral("apple")); });
    connect(m_google, &QPushButton::clicked, this, [this] { (void)signInWithProvider(QStringLiteral("google")); });
    connect(m_cancelProvider, &QPushButton::clicked, this, &LoginScreen::cancelProviderAttempt);
    connect(signUp, &QPushButton::clicked, &router, [&router] { router.navigate(QStringLiteral("/register")); });

    followLanguage(this, [=, this] {
        subtitle->setText(translate(QStringLiteral("auth.loginSubtitle")));
        m_apple->setText(translate(QStringLiteral("auth.continueWithApple")));
        m_google->setText(translate(QStringLiteral("auth.continueWithGoogle")));
        waiting->setText(translate(QStringLiteral("auth.oauthWaiting")));
        m_cancelProvider->setText(translate(QStringLiteral("common.cancel")));
        divider->setText(translate(QStringLiteral("auth.orContinueWithEmail")));
        m_email->setLabel(translate(QStringLiteral("auth.email")));
        m_email->setPlaceholder(translate(QStringLiteral("auth.emailPlaceholder")));
        m_password->setLabel(translate(QStringLiteral("auth.password")));
        m_password->setPlaceholder(translate(QStringLiteral("auth.passwordPlaceholder")));
        m_forgot->setText(translate(QStringLiteral("auth.forgotPassword")));
        m_submit->setText(translate(QStringLiteral("auth.login")));
        question->setText(translate(QStringLiteral("auth.dontHaveAccount")));
        signUp->setText(translate(QStringLiteral("auth.signUpCta")));
    });
    // The provider icons are redrawn on each appearance change, except on a button that is
    // spinning.
    followAppearance(this, [this] { refreshProviderIcons(); });
}

// A pending attempt is cancelled only when the session is not yet authenticated.
LoginScreen::~LoginScreen()
{
    if (m_providerAttempt && !m_session.snapshot().isAuthenticated)
        m_providerAttempt->cancel();
}

// A spinning button's icon is left alone, so an appearance change during an attempt does not
// replace it.
void LoginScreen::refreshProviderIcons()
{
    if (!m_appleSpinner->isSpinning())
        m_apple->setIcon(themedIcon(QStringLiteral("brand-apple"), appearance().isDark() ? Qt::black : Qt::white));
    if (!m_googleSpinner->isSpinning())
        m_google->setIcon(themedIcon(QStringLiteral("brand-google"), Qt::black));
}

void LoginScreen::showError(const QString& text)
{
    m_password->setError(text);
}

// std::exchange clears the member before cancel runs, so the attempt is cancelled at most once.
// The call does nothing harmful when no attempt exists.
void LoginScreen::cancelProviderAttempt()
{
    if (const auto attempt = std::exchange(m_providerAttempt, nullptr))
        attempt->cancel();
    showProviderAttempt(nullptr);
}

// While an attempt runs every provider button is disabled, the pressed one spins, and the
// waiting line offers Cancel.
void LoginScreen::showProviderAttempt(QPushButton* pressed)
{
    // With nullptr, both buttons are re-enabled if provider sign-in is available. With a button,
    // both are disabled.
    for (QPushButton* provider : {m_apple, m_google})
        provider->setEnabled(!pressed && m_providerSignIn);
    // Only the pressed button's spinner starts, and every other spinner stops.
    for (auto [button, spinner] : {std::pair{m_apple, m_appleSpinner}, std::pair{m_google, m_googleSpinner}})
        button == pressed ? spinner->start() : spinner->stop();
    // The icons are refreshed after the spinners change, so a button that just stopped gets its
    // icon back.
    refreshProviderIcons();
    m_waitingRow->setVisible(pressed != nullptr);
}

// The provider is taken by value so the string stays valid across the suspension.
QCoro::Task<void> LoginScreen::signInWithProvider(QString provider)
{
    if (!m_providerSignIn)
        co_return;
    // Any earlier attempt is cancelled and its UI cleared before the new one is recorded.
    cancelProviderAttempt();
    // The local shared_ptr keeps the OAuthCancel alive through the await. This holds even if the
    // member is reset or replaced, and the raw pointer passed below stays valid.
    const auto attempt = std::make_shared<OAuthCancel>();
    m_providerAttempt = attempt;
    showProviderAttempt(provider == QLatin1String("apple") ? m_apple : m_google);

    // The toasts outlive this screen, which a successful sign-in replaces.
    Toasts& toasts = m_toasts;
    QPointer<LoginScreen> self(this);
    // The notice handler captures the toasts rather than the screen, so it can still run after the
    // screen is gone.
    const std::function<void(const OAuthNotice&)> onNotice = [&toasts](const OAuthNotice& notice) {
        toasts.error(providerNoticeText(notice));
    };
    try {
        const OAuthOutcome outcome = co_await m_providerSignIn(provider, attempt.get(), onNotice);
        // Only a timeout produces a message here. Other outcomes end without a toast.
        if (outcome == OAuthOutcome::TimedOut)
            toasts.error(translate(QStringLiteral("auth.oauthTimedOut")));
    } catch (...) {
        toasts.error(providerFailureText(std::current_exception()));
    }
    // Only the attempt that is still current clears the UI. If the user pressed Apple and then
    // Google, the Apple attempt finishes to find the Google attempt stored, and it leaves the
    // spinner running.
    if (self && m_providerAttempt == attempt) {
        m_providerAttempt.reset();
        showProviderAttempt(nullptr);
    }
}

// m_busy guards against overlapping e-mail sign-ins.
QCoro::Task<void> LoginScreen::submit()
{
    if (m_busy)
        co_return;
    showError({});
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    // Trimming is used only for the emptiness check, and the password is sent untrimmed.
    if (email.isEmpty() || password.trimmed().isEmpty()) {
        showError(translate(QStringLiteral("errors.invalidEmail")));
        co_return;
    }
    // Starting an e-mail sign-in abandons any provider attempt still waiting.
    cancelProviderAttempt();
    // The toasts outlive this screen, which a successful sign-in replaces.
    Toasts& toasts = m_toasts;
    QPointer<LoginScreen> self(this);
    m_busy = true;
    m_submit->setEnabled(false);
    // The toast is sent even if the screen is gone; the inline error and the button state change
    // only while self is set.
    try {
        co_await m_session.signIn(email, password);
    } catch (...) {
        const QString text = failureText(std::current_exception());
        toasts.error(text);
        if (self)
            showError(text);
    }
    if (!self)
        co_return;
    m_busy = false;
    m_submit->setEnabled(true);
}

// The e-mail text is sent untrimmed, with no busy guard. A sent reset produces an info toast, and
// a refusal shows inline only while the screen still exists.
QCoro::Task<void> LoginScreen::requestReset()
{
    Toasts& toasts = m_toasts;
    QPointer<LoginScreen> self(this);
    const QString address = m_email->text();
    const PasswordResetOutcome outcome = co_await m_session.requestPasswordReset(address);
    if (outcome.sent)
        toasts.info(outcome.message);
    else if (self)
        showError(outcome.message);
}

} // namespace sapor
