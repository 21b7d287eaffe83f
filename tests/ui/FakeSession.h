#pragma once

#include "ui/shell/ShellSession.h"

#include "core/AppError.h"

#include <QCoroTimer>
#include <QStringList>

#include <chrono>

namespace sapor::testing {

// A scripted session: tests set the snapshot and the failure the next action throws.
class FakeSession final : public ShellSession
{
public:
    SessionSnapshot state{.isLoading = false};
    std::optional<QString> failure;
    PasswordResetOutcome resetOutcome;
    QStringList calls;
    // Like the real session store: busy while a sign-in or sign-up runs, across a suspension.
    bool busyWhileRunning = false;

    SessionSnapshot snapshot() const override { return state; }
    void set(SessionSnapshot next)
    {
        state = std::move(next);
        Q_EMIT changed();
    }
    void signInAs(const QString& role)
    {
        set({.isLoading = false, .isAuthenticated = true, .profileLoaded = true, .userId = QStringLiteral("u-1"),
             .displayName = QStringLiteral("Dr. Ana Ruiz"), .role = role, .profileRevision = QStringLiteral("1")});
    }

    QCoro::Task<void> initialize() override { calls << QStringLiteral("initialize"); co_return; }
    QCoro::Task<void> signIn(QString email, QString password) override
    {
        calls << QStringLiteral("signIn %1 %2").arg(email, password);
        if (busyWhileRunning)
            co_await beBusy();
        throwIfFailing();
        co_return;
    }
    QCoro::Task<void> signUp(QString email, QString password, QString fullName) override
    {
        calls << QStringLiteral("signUp %1 %2 %3").arg(email, password, fullName);
        if (busyWhileRunning)
            co_await beBusy();
        throwIfFailing();
        co_return;
    }
    QCoro::Task<PasswordResetOutcome> requestPasswordReset(QString address) override
    {
        calls << QStringLiteral("reset %1").arg(address);
        const PasswordResetOutcome outcome = resetOutcome;
        co_return outcome;
    }
    QCoro::Task<void> requestSignOut() override { calls << QStringLiteral("requestSignOut"); co_return; }
    QCoro::Task<void> signOut() override { calls << QStringLiteral("signOut"); co_return; }
    QCoro::Task<void> reportPresence() override { calls << QStringLiteral("presence"); co_return; }

private:
    QCoro::Task<void> beBusy()
    {
        SessionSnapshot busy = state;
        busy.isLoading = true;
        set(busy);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        SessionSnapshot idle = state;
        idle.isLoading = false;
        set(idle);
    }
    void throwIfFailing()
    {
        if (failure)
            throw NetworkError(*failure);
    }
};

} // namespace sapor::testing
