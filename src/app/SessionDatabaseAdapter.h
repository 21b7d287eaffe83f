/*
 * Declares the adapter that gives the session layer its local-store interface. The database,
 * bookkeeping and profile row are held by reference, not owned, so they must outlive the adapter.
 */
#pragma once

#include "backend/SessionServices.h"

namespace sapor {

class LocalDatabase;
class LocalProfileRow;
class SyncBookkeeping;

// The session's view of the local store: the mirror file, its bookkeeping and the profile row.
class SessionDatabaseAdapter final : public SessionDatabase
{
public:
    SessionDatabaseAdapter(LocalDatabase& local, SyncBookkeeping& bookkeeping, LocalProfileRow& profile)
        : m_local(local), m_bookkeeping(bookkeeping), m_profile(profile)
    {
    }

    bool initializeDatabase() override;
    void clearAllLocalData() override;
    // The count is narrowed from the bookkeeping's 64-bit value, capped at the largest int.
    int countUnpushedRows() override;
    std::optional<QJsonObject> readProfile(const QString& userId) override;
    void writeProfileFields(const QString& userId, const QJsonObject& columns) override;
    void queueServerCall(const QString& fn, const QJsonObject& args) override;
    QList<QJsonObject> queuedServerCalls(const QString& fn) override;

private:
    LocalDatabase& m_local;
    SyncBookkeeping& m_bookkeeping;
    LocalProfileRow& m_profile;
};

} // namespace sapor
