#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace sapor {

// What carrying the language to the user's profile needs from the layers above i18n: the
// signed-in user, the local profiles row, the sync status and the backend row. Implemented
// where the local store, the session and the sync engine are in reach. Every method may throw.
class LanguageProfileSync
{
public:
    virtual ~LanguageProfileSync() = default;

    // The signed-in user's id from the stored session, read without a network request;
    // nothing when nobody is signed in.
    virtual std::optional<QString> cachedUserId() = 0;

    // Writes the language into the user's local profiles row with its pending flag set and
    // marks the row for the next push.
    virtual void writeLocalProfileLanguage(const QString& userId, const QString& language) = 0;
    // Forgets any push failure recorded for the user's profiles row.
    virtual void clearProfilePushFailure(const QString& userId) = 0;
    // Records a push failure for the user's profiles row that stays until cleared, so the
    // sync status shows that the choice has not reached the account.
    virtual void recordStickyProfilePushFailure(const QString& userId, const QString& error) = 0;

    // True when the user's local profiles row carries changes not yet pushed.
    virtual bool isLocalProfilePending(const QString& userId) = 0;
    // The language column of the user's backend profiles row (one row); nothing when empty.
    virtual QCoro::Task<std::optional<QString>> fetchProfileLanguage(const QString& userId) = 0;
};

} // namespace sapor
