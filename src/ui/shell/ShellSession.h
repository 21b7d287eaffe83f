#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace sapor {

// What the shell shows of the session.
struct SessionSnapshot
{
    bool isLoading = true;
    bool isAuthenticated = false;
    bool profileLoaded = false;
    QString userId;
    // The profile's full name, else its e-mail.
    QString displayName;
    QString role;
    // Changes whenever the loaded profile changes.
    QString profileRevision;
    bool operator==(const SessionSnapshot&) const = default;

    bool isWrongRole() const { return isAuthenticated && profileLoaded && role != QLatin1String("nutritionist"); }
};

// The outcome of a password-reset request as the sign-in screen shows it.
struct PasswordResetOutcome
{
    bool sent = false;   // an information toast; otherwise the form's error
    QString message;
};

// The session actions the interface calls. The application implements it over the auth store;
// tests script it. Actions that fail throw the failure, which the screen turns into a text.
class ShellSession : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual SessionSnapshot snapshot() const = 0;

    virtual QCoro::Task<void> initialize() = 0;
    virtual QCoro::Task<void> signIn(QString email, QString password) = 0;
    virtual QCoro::Task<void> signUp(QString email, QString password, QString fullName) = 0;
    virtual QCoro::Task<PasswordResetOutcome> requestPasswordReset(QString address) = 0;
    // Sync, a confirmation naming unsent changes, then sign-out.
    virtual QCoro::Task<void> requestSignOut() = 0;
    // Sign-out at once.
    virtual QCoro::Task<void> signOut() = 0;
    // The daily presence report, which decides itself whether one is due. Never throws.
    virtual QCoro::Task<void> reportPresence() = 0;

Q_SIGNALS:
    void changed();
};

// The text a user sees for a failure (the shared friendly-message rule).
QString failureText(const std::exception_ptr& failure);

} // namespace sapor
