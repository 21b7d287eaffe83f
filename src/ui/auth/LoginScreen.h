#pragma once

#include "backend/oauth/OAuthSignIn.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace sapor {

class ButtonSpinner;
class PasswordField;
class Router;
class ShellSession;
class TextField;
class Toasts;

// Runs one provider sign-in attempt for "apple" or "google" until its outcome; throws what
// the attempt throws.
using ProviderSignIn = std::function<QCoro::Task<OAuthOutcome>(
    QString provider, OAuthCancel* cancel, std::function<void(const OAuthNotice&)> onNotice)>;

// The sign-in screen at /login: provider buttons, e-mail and password, password reset, and
// the link to registration. Without a provider sign-in the provider buttons are disabled.
class LoginScreen final : public QWidget
{
    Q_OBJECT
public:
    LoginScreen(ShellSession& session, Router& router, Toasts& toasts, ProviderSignIn providerSignIn,
                QWidget* parent = nullptr);
    // Leaving the screen cancels a provider attempt, unless it was left because the user is now signed in.
    ~LoginScreen() override;

    TextField* emailField() const { return m_email; }
    PasswordField* passwordField() const { return m_password; }
    QPushButton* submitButton() const { return m_submit; }
    QPushButton* forgotPasswordLink() const { return m_forgot; }
    QPushButton* appleButton() const { return m_apple; }
    QPushButton* googleButton() const { return m_google; }
    // The "finish in your browser" line with its Cancel link, shown while an attempt runs.
    QWidget* providerWaitingRow() const { return m_waitingRow; }
    QPushButton* providerCancelLink() const { return m_cancelProvider; }

    // Cancels any running attempt, then signs in with "apple" or "google".
    QCoro::Task<void> signInWithProvider(QString provider);

private:
    QCoro::Task<void> submit();
    QCoro::Task<void> requestReset();
    void showError(const QString& text);
    void cancelProviderAttempt();
    void showProviderAttempt(QPushButton* pressed);
    void refreshProviderIcons();

    ShellSession& m_session;
    Toasts& m_toasts;
    ProviderSignIn m_providerSignIn;
    std::shared_ptr<OAuthCancel> m_providerAttempt;
    QPushButton* m_apple;
    QPushButton* m_google;
    ButtonSpinner* m_appleSpinner;
    ButtonSpinner* m_googleSpinner;
    QWidget* m_waitingRow;
    QPushButton* m_cancelProvider;
    TextField* m_email;
    PasswordField* m_password;
    QPushButton* m_submit;
    QPushButton* m_forgot;
    bool m_busy = false;
};

} // namespace sapor
