#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace sapor {

class LocalDatabase;

// A point in the backend's change history from which a table is read next, and when the
// backend issued it (epoch seconds).
struct ChangeCursor
{
    QString value;
    qint64 issuedAt = 0;
};

// The change-aware pull's bookkeeping in the local file, per scope (the signed-in user): each
// table's cursor and when the last full reconciling read completed. Cleared with the mirror at
// sign-out. Throws DatabaseError.
class ChangeCursorStore
{
public:
    explicit ChangeCursorStore(LocalDatabase& local) : m_local(local) {}

    // Table name to cursor.
    std::map<QString, ChangeCursor> cursors(const QString& scope);
    std::optional<qint64> lastFullReadAt(const QString& scope);

    // The tables were read up to `cursor`. One transaction.
    void advance(const QString& scope, const QStringList& tables, const ChangeCursor& cursor);
    // A full read completed: every table starts again from `cursor`. One transaction.
    void recordFullRead(const QString& scope, const QStringList& tables, const ChangeCursor& cursor, qint64 completedAt);

private:
    void write(const QString& scope, const QStringList& tables, const ChangeCursor& cursor);

    LocalDatabase& m_local;
};

} // namespace sapor
