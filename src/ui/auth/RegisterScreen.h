/*
 * Declares the registration screen widget, whose accessors expose its three fields and submit
 * button, and whose private submit coroutine validates the input before signing up.
 */
#pragma once

#include <QCoroTask>
#include <QWidget>

class QPushButton;

namespace sapor {

class PasswordField;
class Router;
class ShellSession;
class TextField;
class Toasts;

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
    // True while a sign-up request is awaited; submit returns early while it is set.
    bool m_busy = false;
};

} // namespace sapor
