/*
 * Builds the registration form and turns a submit into a sign-up through the shell session. The
 * constructor stacks the name, e-mail and password fields into the card layout. Enter in any field
 * and the submit button both start the same submit coroutine. A language change re-sets every
 * visible text through followLanguage. Submit checks the input locally, blocks repeats with
 * m_busy, and reports every problem, local or from the server, as the password field's error;
 * server failures also appear as a toast.
 */
#include "ui/auth/RegisterScreen.h"

#include "i18n/Translator.h"
#include "ui/auth/AuthCard.h"
#include "ui/shell/Routes.h"
#include "ui/shell/ShellSession.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/TextField.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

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
    // authCard fills heading and subtitle through its reference parameters and returns the layout
    // the form goes into; both labels are used later by the language callback.
    QVBoxLayout* layout = authCard(this, heading, subtitle);
    m_name->setLeadingIcon(QStringLiteral("user"));
    m_email->setLeadingIcon(QStringLiteral("mail"));
    m_password->setLeadingIcon(QStringLiteral("lock"));
    // The cast gives the initializer list one element type. Each field clears the error on
    // m_password when typed into, because every message on this screen is shown there.
    for (TextField* field : {m_name, m_email, static_cast<TextField*>(m_password)}) {
        layout->addWidget(field);
        clearErrorOnTyping(field, m_password);
        // The returned task is dropped; the coroutine carries on by itself and m_busy keeps
        // overlapping runs out.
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

    // heading, subtitle, question and logIn are local pointers, so they are captured by value; the
    // widgets they point to are children of this screen.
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

QCoro::Task<void> RegisterScreen::submit()
{
    // A second Enter or click while a sign-up is in flight returns here without touching the
    // fields.
    if (m_busy)
        co_return;
    // The old message is cleared first so that input that now passes does not keep a stale error.
    m_password->setError({});
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    // The first failing check wins: with an empty name and a 5-character password only the name
    // message shows. The e-mail is only checked for being non-empty.
    if (name.isEmpty()) {
        m_password->setError(translate(QStringLiteral("errors.nameRequired")));
        co_return;
    }
    if (email.isEmpty()) {
        m_password->setError(translate(QStringLiteral("errors.invalidEmail")));
        co_return;
    }
    // size() counts UTF-16 code units: "1234567" is rejected, "12345678" passes.
    if (password.size() < 8) {
        m_password->setError(translate(QStringLiteral("errors.passwordTooShort")));
        co_return;
    }
    // The toasts outlive this screen, which a sign-up that opens a session replaces.
    Toasts& toasts = m_toasts;
    // The QPointer becomes null if the screen is deleted while signUp is awaited.
    QPointer<RegisterScreen> self(this);
    m_busy = true;
    m_submit->setEnabled(false);
    try {
        co_await m_session.signUp(email, password, name);
    } catch (...) {
        const QString text = failureText(std::current_exception());
        toasts.error(text);
        // Members are only touched when the screen still exists; the toast above needs no such
        // check.
        if (self)
            m_password->setError(text);
    }
    // On both success and failure the form is enabled again, unless the screen is already gone.
    if (!self)
        co_return;
    m_busy = false;
    m_submit->setEnabled(true);
}

} // namespace sapor
