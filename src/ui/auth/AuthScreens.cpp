/*
 * Implements the login and registration screens, with private copies of the card helpers. Each
 * constructor builds its form and wires every way of submitting to one coroutine, submit. The
 * coroutine is guarded by m_busy and uses a QPointer to tell whether the screen still exists after
 * the sign-in or sign-up call resumes. Every visible text is set inside the followLanguage
 * callback, so a language change can refresh it all. All form errors, including failures of the
 * e-mail field, are shown on the password field.
 */
#include "ui/auth/AuthScreens.h"

#include "core/AppIdentity.h"
#include "core/Email.h"
#include "i18n/Translator.h"
#include "ui/shell/Routes.h"
#include "ui/shell/ShellSession.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/TextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

namespace {

// The centred card both screens share: the icon, a heading and a subtitle, then the content.
QVBoxLayout* authCard(QWidget* screen, QLabel*& heading, QLabel*& subtitle)
{
    // The stretches above and below the card centre it vertically.
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(Space::xl, Space::xl, Space::xl, Space::xl);
    outer->addStretch();
    auto* card = new QFrame(screen);
    card->setProperty("role", "card");
    card->setFixedWidth(AUTH_CARD_WIDTH);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(Space::xxl, Space::xxl, Space::xxl, Space::xxl);
    layout->setSpacing(Space::md);
    auto* icon = new QLabel(card);
    icon->setPixmap(QIcon(QStringLiteral(":/host/app-icon.svg")).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    heading = new QLabel(card);
    heading->setProperty("role", "heading");
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    subtitle = new QLabel(card);
    subtitle->setProperty("role", "muted");
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    layout->addWidget(icon);
    layout->addWidget(heading);
    layout->addWidget(subtitle);
    layout->addSpacing(Space::sm);
    return layout;
}

// The "variant" property marks the button with the link style.
QPushButton* linkButton(QWidget* parent)
{
    auto* link = new QPushButton(parent);
    link->setProperty("variant", "link");
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

// "Don't have an account?" followed by its link, centred.
QHBoxLayout* switchRow(QWidget* parent, QLabel*& question, QPushButton*& link)
{
    // The row has no parent and is handed to the caller's layout. The two stretches keep the
    // question and the link centred together.
    auto* row = new QHBoxLayout;
    row->setSpacing(Space::xs);
    question = new QLabel(parent);
    question->setProperty("role", "muted");
    link = linkButton(parent);
    row->addStretch();
    row->addWidget(question);
    row->addWidget(link);
    row->addStretch();
    return row;
}

// errorHolder is the connection's context, so the connection ends when that field is destroyed.
void clearErrorOnTyping(TextField* typed, TextField* errorHolder)
{
    QObject::connect(typed, &TextField::edited, errorHolder, [errorHolder] { errorHolder->setError({}); });
}

} // namespace

// The heading is the product name, set once and not translated. Every other text is set in the
// language callback.
LoginScreen::LoginScreen(ShellSession& session, Router& router, Toasts& toasts, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_toasts(toasts)
    , m_email(new TextField(this))
    , m_password(new PasswordField(this))
{
    setObjectName(QStringLiteral("loginScreen"));
    QLabel* heading = nullptr;
    QLabel* subtitle = nullptr;
    QVBoxLayout* layout = authCard(this, heading, subtitle);
    heading->setText(QString::fromLatin1(PRODUCT_NAME));

    auto* apple = new QPushButton(this);
    apple->setProperty("variant", "apple");
    auto* google = new QPushButton(this);
    google->setProperty("variant", "google");
    // On this screen the provider buttons are always disabled, with no action connected.
    for (QPushButton* provider : {apple, google}) {
        provider->setIconSize({20, 20});
        provider->setEnabled(false);
        layout->addWidget(provider);
    }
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

    // Editing either field clears the single form error, which the password field shows.
    clearErrorOnTyping(m_email, m_password);
    clearErrorOnTyping(m_password, m_password);
    // Enter in either field and the button all call the same submit coroutine. The returned task
    // is not awaited.
    connect(m_email, &TextField::submitted, this, [this] { (void)submit(); });
    connect(m_password, &TextField::submitted, this, [this] { (void)submit(); });
    connect(m_submit, &QPushButton::clicked, this, [this] { (void)submit(); });
    connect(m_forgot, &QPushButton::clicked, this, [this] { (void)requestReset(); });
    // The connection's context is the router, which performs the navigation.
    connect(signUp, &QPushButton::clicked, &router, [&router] { router.navigate(QStringLiteral("/register")); });

    // The callback captures the local label pointers by value, so it can still reach them after
    // the constructor returns.
    followLanguage(this, [=, this] {
        subtitle->setText(translate(QStringLiteral("auth.loginSubtitle")));
        apple->setText(translate(QStringLiteral("auth.continueWithApple")));
        google->setText(translate(QStringLiteral("auth.continueWithGoogle")));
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
    // The Apple icon is drawn black on dark appearance and white otherwise. The Google icon is
    // always drawn black.
    followAppearance(this, [apple, google] {
        apple->setIcon(themedIcon(QStringLiteral("brand-apple"), appearance().isDark() ? Qt::black : Qt::white));
        google->setIcon(themedIcon(QStringLiteral("brand-google"), Qt::black));
    });
}

// Errors are shown under the password field. An empty text clears the error.
void LoginScreen::showError(const QString& text)
{
    m_password->setError(text);
}

// m_busy stops a second submission from starting while one is still waiting on the session.
QCoro::Task<void> LoginScreen::submit()
{
    if (m_busy)
        co_return;
    showError({});
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    // Only the emptiness check uses the trimmed password. The password is sent exactly as typed,
    // so "  " is rejected but " abc " is sent with its spaces.
    if (email.isEmpty() || password.trimmed().isEmpty()) {
        showError(translate(QStringLiteral("errors.invalidEmail")));
        co_return;
    }
    // The QPointer is taken before the first suspension. The screen may be destroyed while signIn
    // runs, and self then reads as null.
    QPointer<LoginScreen> self(this);
    m_busy = true;
    m_submit->setEnabled(false);
    try {
        co_await m_session.signIn(email, password);
    } catch (...) {
        // The failure becomes text. The toast is sent in every case, but the inline error is set
        // only while the screen still exists.
        const QString text = failureText(std::current_exception());
        m_toasts.error(text);
        if (self)
            showError(text);
    }
    // After destruction no member may be touched, so the busy state is never reset here.
    if (!self)
        co_return;
    // The busy state is reset and the button re-enabled after both success and failure.
    m_busy = false;
    m_submit->setEnabled(true);
}

// There is no busy guard and no trimming here. The raw field text goes to the session, and the
// outcome decides between an info toast and an inline error.
QCoro::Task<void> LoginScreen::requestReset()
{
    QPointer<LoginScreen> self(this);
    const QString address = m_email->text();
    const PasswordResetOutcome outcome = co_await m_session.requestPasswordReset(address);
    if (outcome.sent)
        m_toasts.info(outcome.message);
    else if (self)
        showError(outcome.message);
}

// Unlike the login screen, the heading here is translated, in the language callback.
RegisterScreen::RegisterScreen(ShellSession& session, Router& router, Toasts& toasts, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_toasts(toasts)
    , m_name(new TextField(this))
    , m_email(new TextField(this))
    , m_password(new PasswordField(this))
{
    setObjectName(QStringLiteral("registerScreen"));
    QLabel* heading = nullptr;
    QLabel* subtitle = nullptr;
    QVBoxLayout* layout = authCard(this, heading, subtitle);
    m_name->setLeadingIcon(QStringLiteral("user"));
    m_email->setLeadingIcon(QStringLiteral("mail"));
    m_password->setLeadingIcon(QStringLiteral("lock"));
    // The cast gives the initializer list one element type. Each field is added to the layout,
    // clears the form error when edited, and submits on Enter.
    for (TextField* field : {m_name, m_email, static_cast<TextField*>(m_password)}) {
        layout->addWidget(field);
        clearErrorOnTyping(field, m_password);
        connect(field, &TextField::submitted, this, [this] { (void)submit(); });
    }
    m_submit = new QPushButton(this);
    m_submit->setProperty("variant", "primary");
    m_submit->setMinimumHeight(40);
    layout->addSpacing(Space::xs);
    layout->addWidget(m_submit);
    QLabel* question = nullptr;
    QPushButton* logIn = nullptr;
    layout->addLayout(switchRow(this, question, logIn));
    connect(m_submit, &QPushButton::clicked, this, [this] { (void)submit(); });
    connect(logIn, &QPushButton::clicked, &router, [&router] { router.navigate(QStringLiteral("/login")); });

    followLanguage(this, [=, this] {
        heading->setText(translate(QStringLiteral("auth.createAccount")));
        subtitle->setText(translate(QStringLiteral("auth.registerSubtitle")));
        m_name->setLabel(translate(QStringLiteral("auth.fullName")));
        m_name->setPlaceholder(translate(QStringLiteral("auth.fullNamePlaceholder")));
        m_email->setLabel(translate(QStringLiteral("auth.email")));
        m_email->setPlaceholder(translate(QStringLiteral("auth.emailPlaceholder")));
        m_password->setLabel(translate(QStringLiteral("auth.password")));
        m_password->setPlaceholder(translate(QStringLiteral("auth.passwordPlaceholder")));
        m_submit->setText(translate(QStringLiteral("auth.register")));
        question->setText(translate(QStringLiteral("auth.alreadyHaveAccount")));
        logIn->setText(translate(QStringLiteral("auth.logInCta")));
    });
}

// Checks run in order: name, e-mail, then password length. The first one that fails shows its
// message and stops.
QCoro::Task<void> RegisterScreen::submit()
{
    if (m_busy)
        co_return;
    m_password->setError({});
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    if (name.isEmpty()) {
        m_password->setError(translate(QStringLiteral("errors.nameRequired")));
        co_return;
    }
    if (email.isEmpty()) {
        m_password->setError(translate(QStringLiteral("errors.invalidEmail")));
        co_return;
    }
    // The length counts UTF-16 code units of the untrimmed password, so "1234567" (7 units) is
    // rejected and "12345678" passes.
    if (password.size() < 8) {
        m_password->setError(translate(QStringLiteral("errors.passwordTooShort")));
        co_return;
    }
    // From here on the flow matches LoginScreen::submit: a busy guard, a QPointer check after the
    // await, and re-enabling on both outcomes.
    QPointer<RegisterScreen> self(this);
    m_busy = true;
    m_submit->setEnabled(false);
    try {
        co_await m_session.signUp(email, password, name);
    } catch (...) {
        const QString text = failureText(std::current_exception());
        m_toasts.error(text);
        if (self)
            m_password->setError(text);
    }
    if (!self)
        co_return;
    m_busy = false;
    m_submit->setEnabled(true);
}

} // namespace sapor
