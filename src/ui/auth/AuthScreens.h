#pragma once

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;

namespace sapor {

class PasswordField;
class Router;
class ShellSession;
class TextField;
class Toasts;

// The sign-in screen at /login: provider buttons, e-mail and password, password reset, and
// the link to registration. Provider sign-in arrives with its own service; until then its
// buttons are shown disabled.
class LoginScreen final : public QWidget
{
    Q_OBJECT
public:
    LoginScreen(ShellSession& session, Router& router, Toasts& toasts, QWidget* parent = nullptr);

    TextField* emailField() const { return m_email; }
    PasswordField* passwordField() const { return m_password; }
    QPushButton* submitButton() const { return m_submit; }
    QPushButton* forgotPasswordLink() const { return m_forgot; }

private:
    QCoro::Task<void> submit();
    QCoro::Task<void> requestReset();
    void showError(const QString& text);

    ShellSession& m_session;
    Toasts& m_toasts;
    TextField* m_email;
    PasswordField* m_password;
    QPushButton* m_submit;
    QPushButton* m_forgot;
    bool m_busy = false;
};

// The registration screen at /register: full name, e-mail, password, and the link back.
class RegisterScreen final : public QWidget
{
    Q_OBJECT
public:
    RegisterScreen(ShellSession& session, Router& router, Toasts& toasts, QWidget* parent = nullptr);

    TextField* nameField() const { return m_name; }
    TextField* emailField() const { return m_email; }
    PasswordField* passwordField() const { return m_password; }
    QPushButton* submitButton() const { return m_submit; }

private:
    QCoro::Task<void> submit();

    ShellSession& m_session;
    Toasts& m_toasts;
    TextField* m_name;
    TextField* m_email;
    PasswordField* m_password;
    QPushButton* m_submit;
    bool m_busy = false;
};

} // namespace sapor
