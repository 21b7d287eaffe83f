#pragma once

#include "core/AppError.h"
#include "sync/PageRead.h"
#include "sync/WriteGate.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace sapor {

class BackendClient;

// What the backend says about reading only what changed.
struct ChangeCapabilities
{
    bool changeReads = false;
    qint64 retentionSeconds = 0; // a cursor older than this can no longer be served
};

// One cycle's first answer: the cursor the cycle leaves, whether the given one could be served,
// and how many rows of each table changed since it.
struct ChangeSummary
{
    QString horizon;
    bool cursorValid = false;
    QHash<QString, qint64> changed; // table (or CHANGE_DELETIONS) to count
    QStringList entered;            // patients whose whole history comes with this read
};

// The backend's change log of deletions, read like a table.
inline const QString CHANGE_DELETIONS = QStringLiteral("sync_deletions");

// The mirrored tables read by change (the top of each registry tree: a plan comes with its days,
// meals and items), in the order the full read takes them.
const QStringList& changeReadTables();

// Why a change read could not be served: the backend switched change reads off, or the cursor is
// older than what the backend still knows. Either way the whole scope is read instead.
class ChangeReadRefused : public AppError
{
public:
    enum class Reason { Off, Expired };
    ChangeReadRefused(Reason reason, const QString& message) : AppError(message), m_reason(reason) {}
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

// What one change read returned: how far it got and its rows, kept parsed (a change read is
// small, and the change pull looks at every row).
struct ChangeRead
{
    PageResult read;
    QJsonArray rows;
};

// The backend's change-read calls of one cycle, counting the requests and rows they cost.
class ChangeReads
{
public:
    explicit ChangeReads(BackendClient& backend) : m_backend(backend) {}

    // Nothing offered when the backend lacks the calls or the question fails (logged).
    QCoro::Task<ChangeCapabilities> capabilities();
    // `since` nothing: just the horizon (taken before a full read). Throws ChangeReadRefused, or
    // the request's failure.
    QCoro::Task<ChangeSummary> summary(std::optional<QString> since);

    // A table's rows changed since the cursor, page by page. A refusal is remembered in
    // `refusal()`.
    QCoro::Task<ChangeRead> changedRows(QString table, QString since, WriteGate gate);
    // The deletions since the cursor, in log order, as rows of {seq, table_name, row_id, client_id,
    // plan_id}.
    QCoro::Task<ChangeRead> deletions(QString since, WriteGate gate);

    // The foods with these ids (a plan names them). Throws the request's failure.
    QCoro::Task<QJsonArray> foods(QStringList ids);

    // The refusal a page read met, if any.
    const std::optional<ChangeReadRefused::Reason>& refusal() const { return m_refusal; }

    int requests() const { return m_requests; }
    qint64 rowsRead() const { return m_rows; }

private:
    QCoro::Task<QJsonValue> call(QString name, QJsonObject args);
    QCoro::Task<ChangeRead> readPages(QString name, QJsonObject args, QString afterArgument, int pageSize, WriteGate gate);

    BackendClient& m_backend;
    std::optional<ChangeReadRefused::Reason> m_refusal;
    int m_requests = 0;
    qint64 m_rows = 0;
};

} // namespace sapor
