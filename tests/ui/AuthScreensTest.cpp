#include "FakeSession.h"

#include "ui/auth/AuthScreens.h"
#include "ui/shell/Routes.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/TextField.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace sapor::testing {
namespace {

struct AuthScreens : ::testing::Test
{
    FakeSession session;
    Router router;
    Toasts toasts;

    static void type(TextField* field, const QString& text)
    {
        field->input()->clear();
        QTest::keyClicks(field->input(), text);
    }
};

TEST_F(AuthScreens, SignInChecksFieldsAndShowsFailuresUnderThePasswordAndAsAToast)
{
    LoginScreen screen(session, router, toasts);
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
    LoginScreen screen(session, router, toasts);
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

} // namespace
} // namespace sapor::testing
