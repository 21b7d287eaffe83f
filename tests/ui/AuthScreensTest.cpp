#include "FakeSession.h"
#include "ShellFixture.h"

#include "core/AppError.h"
#include "ui/auth/LoginScreen.h"
#include "ui/auth/RegisterScreen.h"
#include "ui/shell/Routes.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/TextField.h"

#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace sapor::testing {
namespace {

// How one scripted attempt ends: once, by its cancel signal or by the test.
class AttemptEnd final : public QObject
{
    Q_OBJECT
public:
    void end(OAuthOutcome outcome, std::exception_ptr failure)
    {
        if (std::exchange(m_ended, true))
            return;
        Q_EMIT ended(outcome, failure);
    }

Q_SIGNALS:
    void ended(OAuthOutcome outcome, std::exception_ptr failure);

private:
    bool m_ended = false;
};

// Provider attempts the test ends by hand: each waits until it is cancelled (Dismissed) or
// until the test finishes the latest one with an outcome or a failure.
class ScriptedProvider final
{
public:
    struct Attempt
    {
        QString provider;
        QPointer<OAuthCancel> cancel;
        std::function<void(const OAuthNotice&)> notify;
        std::shared_ptr<AttemptEnd> end;
    };
    QList<Attempt> attempts;

    ProviderSignIn signIn()
    {
        return [this](QString provider, OAuthCancel* cancel, std::function<void(const OAuthNotice&)> onNotice) {
            auto end = std::make_shared<AttemptEnd>();
            QObject::connect(cancel, &OAuthCancel::cancelled, end.get(),
                             [end = end.get()] { end->end(OAuthOutcome::Dismissed, nullptr); });
            attempts.append({provider, cancel, std::move(onNotice), end});
            return run(end);
        };
    }
    void finish(OAuthOutcome outcome) { attempts.last().end->end(outcome, nullptr); }
    void fail(std::exception_ptr failure) { attempts.last().end->end(OAuthOutcome::Dismissed, failure); }

private:
    static QCoro::Task<OAuthOutcome> run(std::shared_ptr<AttemptEnd> end)
    {
        const auto [outcome, failure] = co_await qCoro(end.get(), &AttemptEnd::ended);
        if (failure)
            std::rethrow_exception(failure);
        co_return outcome;
    }
};

void type(TextField* field, const QString& text)
{
    field->input()->clear();
    QTest::keyClicks(field->input(), text);
}

struct AuthScreens : ::testing::Test
{
    FakeSession session;
    Router router;
    Toasts toasts;
};

TEST_F(AuthScreens, SignInChecksFieldsAndShowsFailuresUnderThePasswordAndAsAToast)
{
    LoginScreen screen(session, router, toasts, {});
    screen.show();
    type(screen.emailField(), QStringLiteral("ana@example.com"));
    QTest::mouseClick(screen.submitButton(), Qt::LeftButton);
    EXPECT_EQ(screen.passwordField()->error(), QStringLiteral("Please enter a valid email address."));
    EXPECT_TRUE(session.calls.isEmpty());

    type(screen.passwordField(), QStringLiteral("x"));
    EXPECT_TRUE(screen.passwordField()->error().isEmpty()); // typing clears the message

    session.failure = QStringLiteral("Network request failed: connection refused");
    type(screen.emailField(), QStringLiteral("  ana@example.com "));
    type(screen.passwordField(), QStringLiteral(" secret "));
    QTest::keyClick(screen.passwordField()->input(), Qt::Key_Return);
    EXPECT_EQ(session.calls, QStringList{QStringLiteral("signIn ana@example.com  secret ")});
    const QString expected = failureText(std::make_exception_ptr(NetworkError(*session.failure)));
    EXPECT_EQ(screen.passwordField()->error(), expected);
    ASSERT_EQ(toasts.visible().size(), 1);
    EXPECT_EQ(toasts.visible().first().variant, ToastVariant::Error);
    EXPECT_EQ(toasts.visible().first().message, screen.passwordField()->error());
}

TEST_F(AuthScreens, ForgotPasswordShowsTheOutcomeAsToastOrFormError)
{
    LoginScreen screen(session, router, toasts, {});
    screen.show();
    session.resetOutcome = {false, QStringLiteral("Enter your email above, then tap \"Forgot Password?\" again.")};
    QTest::mouseClick(screen.forgotPasswordLink(), Qt::LeftButton);
    EXPECT_EQ(screen.passwordField()->error(), QStringLiteral("Enter your email above, then tap \"Forgot Password?\" again."));
    EXPECT_TRUE(toasts.visible().isEmpty());

    session.resetOutcome = {true, QStringLiteral("If an account exists for ana@example.com, a reset link is on its way. Check your inbox.")};
    type(screen.emailField(), QStringLiteral("Ana@Example.com "));
    QTest::mouseClick(screen.forgotPasswordLink(), Qt::LeftButton);
    EXPECT_EQ(session.calls.last(), QStringLiteral("reset Ana@Example.com "));
    ASSERT_EQ(toasts.visible().size(), 1);
    EXPECT_EQ(toasts.visible().first().variant, ToastVariant::Info);
}

TEST_F(AuthScreens, RegistrationChecksNameEmailAndPasswordLengthInOrder)
{
    RegisterScreen screen(session, router, toasts);
    screen.show();
    struct Case
    {
        QString name, email, password, error;
    };
    const QList<Case> cases = {
        {QStringLiteral("   "), QStringLiteral("a@b.co"), QStringLiteral("12345678"), QStringLiteral("Name is required")},
        {QStringLiteral("Ana"), QStringLiteral("  "), QStringLiteral("12345678"), QStringLiteral("Please enter a valid email address.")},
        {QStringLiteral("Ana"), QStringLiteral("a@b.co"), QStringLiteral("1234567"), QStringLiteral("Password must be at least 8 characters.")},
    };
    for (const Case& c : cases) {
        type(screen.nameField(), c.name);
        type(screen.emailField(), c.email);
        type(screen.passwordField(), c.password);
        QTest::mouseClick(screen.submitButton(), Qt::LeftButton);
        EXPECT_EQ(screen.passwordField()->error(), c.error);
    }
    EXPECT_TRUE(session.calls.isEmpty());

    type(screen.nameField(), QStringLiteral(" Ana Ruiz "));
    type(screen.passwordField(), QStringLiteral("12345678"));
    QTest::mouseClick(screen.submitButton(), Qt::LeftButton);
    EXPECT_EQ(session.calls, QStringList{QStringLiteral("signUp a@b.co 12345678 Ana Ruiz")});
    EXPECT_TRUE(screen.passwordField()->error().isEmpty());
}

struct ProviderSignInScreen : AuthScreens
{
    ScriptedProvider provider;
    std::unique_ptr<LoginScreen> screen{new LoginScreen(session, router, toasts, provider.signIn())};

    void SetUp() override { screen->show(); }
    void TearDown() override
    {
        // Leaving the screen cancels its attempt; the attempt's wait ends on the next turn of
        // the event loop, which must come before the provider goes.
        screen.reset();
        QCoreApplication::processEvents();
    }

    bool waiting() const
    {
        return screen->providerWaitingRow()->isVisible() && !screen->appleButton()->isEnabled()
            && !screen->googleButton()->isEnabled();
    }
    QStringList toastTexts() const
    {
        QStringList texts;
        for (const Toast& toast : toasts.visible())
            texts << toast.message;
        return texts;
    }
};

TEST_F(ProviderSignInScreen, AnAttemptWaitsWithCancelAndAnotherProviderCancelsItFirst)
{
    QTest::mouseClick(screen->appleButton(), Qt::LeftButton);
    ASSERT_EQ(provider.attempts.size(), 1);
    EXPECT_EQ(provider.attempts[0].provider, QStringLiteral("apple"));
    EXPECT_TRUE(waiting());

    (void)screen->signInWithProvider(QStringLiteral("google"));
    ASSERT_EQ(provider.attempts.size(), 2);
    EXPECT_TRUE(provider.attempts[0].cancel->isCancelled());
    EXPECT_EQ(provider.attempts[1].provider, QStringLiteral("google"));
    EXPECT_TRUE(waiting()) << "the ended Apple attempt must not end the Google one's waiting state";

    QTest::mouseClick(screen->providerCancelLink(), Qt::LeftButton);
    EXPECT_TRUE(provider.attempts[1].cancel->isCancelled());
    EXPECT_FALSE(screen->providerWaitingRow()->isVisible());
    EXPECT_TRUE(screen->appleButton()->isEnabled());
    EXPECT_TRUE(toasts.visible().isEmpty()) << "a dismissed attempt says nothing";
}

TEST_F(ProviderSignInScreen, OutcomesFailuresAndNoticesBecomeErrorToasts)
{
    const std::exception_ptr offline = std::make_exception_ptr(NetworkError(QStringLiteral("Network request failed")));
    struct Case
    {
        std::function<void(ScriptedProvider&)> end;
        QStringList toasts;
    };
    const QList<Case> cases = {
        {[](ScriptedProvider& p) { p.finish(OAuthOutcome::SignedIn); }, {}},
        {[](ScriptedProvider& p) { p.finish(OAuthOutcome::TimedOut); },
         {QStringLiteral("Sign-in wasn't completed. Please try again.")}},
        {[](ScriptedProvider& p) {
             p.fail(std::make_exception_ptr(OAuthExchangeError(OAuthExchangeError::Reason::Timeout)));
         },
         {QStringLiteral("Sign-in took too long to finish. Please try again.")}},
        {[](ScriptedProvider& p) {
             p.fail(std::make_exception_ptr(OAuthExchangeError(OAuthExchangeError::Reason::Rejected)));
         },
         {QStringLiteral("That sign-in link is no longer valid. Please try again.")}},
        {[offline](ScriptedProvider& p) { p.fail(offline); }, {failureText(offline)}},
        {[](ScriptedProvider& p) {
             p.attempts.last().notify({OAuthNotice::Kind::CodeRejected, {}, {}});
             p.attempts.last().notify({OAuthNotice::Kind::ProviderError, QStringLiteral("access_denied"),
                                       QStringLiteral("The user denied access")});
             p.finish(OAuthOutcome::Dismissed);
         },
         {QStringLiteral("That sign-in link is no longer valid. Please try again."),
          failureText(std::make_exception_ptr(AppError(QStringLiteral("The user denied access"))))}},
    };
    for (const Case& c : cases) {
        while (!toasts.visible().isEmpty())
            toasts.dismiss(toasts.visible().first().id);
        QTest::mouseClick(screen->googleButton(), Qt::LeftButton);
        ASSERT_TRUE(waiting());
        c.end(provider);
        QCoreApplication::processEvents();
        EXPECT_EQ(toastTexts(), c.toasts);
        EXPECT_FALSE(screen->providerWaitingRow()->isVisible());
        EXPECT_TRUE(screen->googleButton()->isEnabled());
    }
}

TEST_F(ProviderSignInScreen, LeavingTheScreenCancelsUnlessTheUserIsNowSignedIn)
{
    QTest::mouseClick(screen->appleButton(), Qt::LeftButton);
    screen.reset();
    EXPECT_TRUE(provider.attempts[0].cancel->isCancelled());

    screen.reset(new LoginScreen(session, router, toasts, provider.signIn()));
    QTest::mouseClick(screen->appleButton(), Qt::LeftButton);
    QTest::mouseClick(screen->appleButton(), Qt::LeftButton); // disabled while waiting
    ASSERT_EQ(provider.attempts.size(), 2);
    session.signInAs(QStringLiteral("nutritionist")); // the installed session replaces the screen
    screen.reset();
    EXPECT_FALSE(provider.attempts[1].cancel->isCancelled());
    provider.finish(OAuthOutcome::SignedIn);
}

TEST_F(ProviderSignInScreen, APasswordSignInCancelsTheProviderAttempt)
{
    QTest::mouseClick(screen->googleButton(), Qt::LeftButton);
    type(screen->emailField(), QStringLiteral("ana@example.com"));
    type(screen->passwordField(), QStringLiteral("secret"));
    QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
    EXPECT_TRUE(provider.attempts[0].cancel->isCancelled());
    EXPECT_EQ(session.calls, QStringList{QStringLiteral("signIn ana@example.com secret")});
}

// The real shell around both screens, over a session that is busy while it signs in or up
// (the shell shows the loading view meanwhile) and then fails.
struct AuthScreensInShell : ShellFixture
{
    void SetUp() override
    {
        screens.set(Screen::Login, [this](const Route&, QWidget* parent) {
            return new LoginScreen(session, router, toasts, {}, parent);
        });
        screens.set(Screen::Register, [this](const Route&, QWidget* parent) {
            return new RegisterScreen(session, router, toasts, parent);
        });
        session.busyWhileRunning = true;
        session.failure = QStringLiteral("Network request failed");
        start();
    }

    // Submits, then expects the same screen back with its fields and the failure under the password.
    void expectFailureKeepsTheForm(QWidget* screen, QPushButton* submit, PasswordField* password,
                                   const QList<TextField*>& fields)
    {
        QPointer<QWidget> submitted(screen);
        QStringList typed;
        for (TextField* field : fields)
            typed << field->text();
        while (!toasts.visible().isEmpty())
            toasts.dismiss(toasts.visible().first().id);
        QTest::mouseClick(submit, Qt::LeftButton);
        EXPECT_EQ(shell->view(), AppShell::View::Loading);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !toasts.visible().isEmpty(); }));
        settle();

        ASSERT_TRUE(submitted) << "the screen that started the work was destroyed under it";
        EXPECT_EQ(shell->view(), AppShell::View::SignedOut);
        const QString expected = failureText(std::make_exception_ptr(NetworkError(*session.failure)));
        EXPECT_EQ(password->error(), expected);
        EXPECT_EQ(toasts.visible().last().message, expected);
        for (qsizetype i = 0; i < fields.size(); ++i)
            EXPECT_EQ(fields[i]->text(), typed[i]);
        EXPECT_TRUE(submit->isEnabled());
    }
};

TEST_F(AuthScreensInShell, AFailedSignInOrSignUpKeepsTheScreenItsFieldsAndShowsTheError)
{
    auto* login = shell->findChild<LoginScreen*>();
    ASSERT_TRUE(login);
    type(login->emailField(), QStringLiteral("ana@example.com"));
    type(login->passwordField(), QStringLiteral("secret"));
    expectFailureKeepsTheForm(login, login->submitButton(), login->passwordField(),
                              {login->emailField(), login->passwordField()});

    router.navigate(QStringLiteral("/register"));
    settle();
    auto* registration = shell->findChild<RegisterScreen*>();
    ASSERT_TRUE(registration);
    type(registration->nameField(), QStringLiteral("Ana Ruiz"));
    type(registration->emailField(), QStringLiteral("ana@example.com"));
    type(registration->passwordField(), QStringLiteral("12345678"));
    expectFailureKeepsTheForm(registration, registration->submitButton(), registration->passwordField(),
                              {registration->nameField(), registration->emailField(), registration->passwordField()});
}

} // namespace
} // namespace sapor::testing

#include "AuthScreensTest.moc"
