#pragma once

#include "i18n/LanguageProfileSync.h"

namespace sapor {

class AuthClient;
class LocalProfileRow;
class PushFailureList;
class ServerOperations;

// Carries the interface language to the signed-in user's profile: the local row for the next
// push, the sync status for a write that failed, and the backend row for adoption.
class LanguageProfileLink final : public LanguageProfileSync
{
public:
    struct Dependencies
    {
        AuthClient& auth;
        ServerOperations& operations;
        LocalProfileRow& profile;
        PushFailureList& failures;
    };

    explicit LanguageProfileLink(Dependencies dependencies) : m_deps(dependencies) {}

    std::optional<QString> cachedUserId() override;
    void writeLocalProfileLanguage(const QString& userId, const QString& language) override;
    void clearProfilePushFailure(const QString& userId) override;
    void recordStickyProfilePushFailure(const QString& userId, const QString& error) override;
    bool isLocalProfilePending(const QString& userId) override;
    QCoro::Task<std::optional<QString>> fetchProfileLanguage(const QString& userId) override;

private:
    Dependencies m_deps;
};

} // namespace sapor
