#pragma once

#include "backend/AuthStore.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <optional>

namespace sapor {

// The account actions of the settings screen. The application implements them with the
// session store and the server operations; tests with a fake.
class AccountSettings : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<UserProfile> profile() const = 0;
    // Each throws the backend's failure.
    virtual QCoro::Task<void> updateProfile(QJsonObject patch) = 0;
    // False when the current password was wrong or the change failed.
    virtual QCoro::Task<bool> changePassword(QString currentPassword, QString newPassword) = 0;
    // The new picture's public address (cache-busting query included).
    virtual QCoro::Task<QString> uploadAvatar(QByteArray picture, QString mimeType) = 0;
    virtual QCoro::Task<void> removeAvatar() = 0;
    // The picture at a profile's avatar address, from the backend's storage.
    virtual QCoro::Task<QByteArray> downloadAvatar(QString address) = 0;
    virtual QCoro::Task<void> deleteAccount() = 0;
    // Wipes the device and returns to the sign-in screen. Never throws.
    virtual QCoro::Task<void> signOut() = 0;

Q_SIGNALS:
    // The profile changed.
    void changed();
};

} // namespace sapor
