/*
 * Forwards the settings screen's account actions to one of two services. Profile edits, password
 * changes and sign-out go to the auth store. Avatar upload, removal and download, and account
 * deletion, go to the server operations. Avatar upload and removal also need the signed-in user's
 * id, which comes from the store's current profile. Each store change is passed on as this
 * object's changed signal.
 */
#include "app/AccountSettingsAdapter.h"

#include "backend/ServerOperations.h"
#include "core/AppError.h"

namespace sapor {

AccountSettingsAdapter::AccountSettingsAdapter(AuthStore& auth, ServerOperations& operations, QObject* parent)
    : AccountSettings(parent), m_auth(auth), m_operations(operations)
{
    // Re-emits every auth store change, so the settings screen rereads profile() after a sign-in,
    // sign-out or profile update.
    connect(&m_auth, &AuthStore::changed, this, &AccountSettings::changed);
}

std::optional<UserProfile> AccountSettingsAdapter::profile() const
{
    return m_auth.state().profile;
}

QString AccountSettingsAdapter::userId() const
{
    const std::optional<UserProfile>& profile = m_auth.state().profile;
    // Throws instead of returning an empty id, so an avatar path is never built for no user.
    if (!profile)
        throw AppError(QStringLiteral("no signed-in profile"));
    return profile->id;
}

QCoro::Task<void> AccountSettingsAdapter::updateProfile(QJsonObject patch)
{
    co_await m_auth.updateProfile(std::move(patch));
}

QCoro::Task<bool> AccountSettingsAdapter::changePassword(QString currentPassword, QString newPassword)
{
    co_return co_await m_auth.changePassword(std::move(currentPassword), std::move(newPassword));
}

QCoro::Task<QString> AccountSettingsAdapter::uploadAvatar(QByteArray picture, QString mimeType)
{
    // The id is read before the request, so a missing profile fails the task with AppError and
    // nothing is uploaded.
    const QString id = userId();
    co_return co_await m_operations.uploadAvatar(id, std::move(picture), std::move(mimeType));
}

QCoro::Task<void> AccountSettingsAdapter::removeAvatar()
{
    // As in uploadAvatar, a missing profile throws here before any removal request is sent.
    const QString id = userId();
    co_await m_operations.removeAvatar(id);
}

QCoro::Task<QByteArray> AccountSettingsAdapter::downloadAvatar(QString address)
{
    co_return co_await m_operations.downloadAvatar(std::move(address));
}

QCoro::Task<void> AccountSettingsAdapter::deleteAccount()
{
    co_await m_operations.deleteAccount();
}

QCoro::Task<void> AccountSettingsAdapter::signOut()
{
    co_await m_auth.signOut();
}

} // namespace sapor
