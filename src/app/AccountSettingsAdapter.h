#pragma once

#include "ui/settings/AccountSettings.h"

namespace sapor {

class AuthStore;
class ServerOperations;

// The settings screen's account actions: the session store's profile and password actions,
// the avatars bucket and the account deletion of the server operations.
class AccountSettingsAdapter final : public AccountSettings
{
    Q_OBJECT
public:
    AccountSettingsAdapter(AuthStore& auth, ServerOperations& operations, QObject* parent = nullptr);

    std::optional<UserProfile> profile() const override;
    QCoro::Task<void> updateProfile(QJsonObject patch) override;
    QCoro::Task<bool> changePassword(QString currentPassword, QString newPassword) override;
    QCoro::Task<QString> uploadAvatar(QByteArray picture, QString mimeType) override;
    QCoro::Task<void> removeAvatar() override;
    QCoro::Task<QByteArray> downloadAvatar(QString address) override;
    QCoro::Task<void> deleteAccount() override;
    QCoro::Task<void> signOut() override;

private:
    QString userId() const;

    AuthStore& m_auth;
    ServerOperations& m_operations;
};

} // namespace sapor
