#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace sapor {

class LocalDatabase;
class SyncBookkeeping;

// The signed-in user's row of the local profiles table: read as a record, written with the
// pending flag set so the next push carries it.
class LocalProfileRow
{
public:
    LocalProfileRow(LocalDatabase& local, SyncBookkeeping& bookkeeping) : m_local(local), m_bookkeeping(bookkeeping) {}

    // The row as a record (ISO 8601 times), or nothing when there is none. Throws on a failed read.
    std::optional<QJsonObject> read(const QString& userId);
    // Writes the given columns (full_name, email, avatar_url, language; others are refused),
    // sets the pending flag and marks the row for the push. Throws when the row is missing or
    // the write fails.
    void write(const QString& userId, const QJsonObject& columns);
    // True when the row carries changes not yet pushed. Throws on a failed read.
    bool isPending(const QString& userId);

private:
    LocalDatabase& m_local;
    SyncBookkeeping& m_bookkeeping;
};

} // namespace sapor
