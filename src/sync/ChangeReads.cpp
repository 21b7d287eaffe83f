/*
 * Wraps the backend's change-read procedures for one sync cycle, and every procedure call passes
 * through call, which counts the request and turns two backend error codes into ChangeReadRefused.
 * capabilities and summary each make one call and parse its JSON answer. changedRows and deletions
 * both go through readPages, which hands fetchAllPages a page reader and collects every page's
 * rows. foods bypasses call and uses chunked table selects. The request and row counters, and the
 * remembered refusal, build up across every call made on the same object.
 */
#include "sync/ChangeReads.h"

#include "backend/BackendClient.h"
#include "backend/PostgrestQuery.h"
#include "core/SyncTables.h"
#include "sync/FailureClass.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

namespace sapor {

namespace {

const QString kSince = QStringLiteral("p_since");
const QString kId = QStringLiteral("id");
const QString kAfterSeq = QStringLiteral("p_after_seq");
const QString kSummary = QStringLiteral("sync_change_summary");
const QString kCapabilities = QStringLiteral("sync_capabilities");
const QString kFoods = QStringLiteral("foods");

// Plans come with their whole tree, so their pages are smaller.
int pageSizeOf(const QString& table)
{
    return table == QLatin1String("meal_plans") ? 200 : MAX_PAGE_SIZE;
}

// Only these two codes become refusals. Any other backend error is left alone, and call rethrows
// it unchanged.
std::optional<ChangeReadRefused::Reason> refusalOf(const BackendError& error)
{
    if (error.code() == QLatin1String("PT501"))
        return ChangeReadRefused::Reason::Off;
    if (error.code() == QLatin1String("PT410"))
        return ChangeReadRefused::Reason::Expired;
    return std::nullopt;
}

// Non-string entries are dropped silently, so a malformed element shortens the list instead of
// failing the summary.
QStringList textsOf(const QJsonArray& values)
{
    QStringList texts;
    for (const QJsonValue& value : values) {
        if (value.isString())
            texts.append(value.toString());
    }
    return texts;
}

} // namespace

const QStringList& changeReadTables()
{
    // Built once, on the first call, from mirrorTables in registry order, keeping only entries
    // with no parent. Child tables are therefore never read on their own.
    static const QStringList tables = [] {
        QStringList names;
        for (const MirrorTable& table : mirrorTables()) {
            if (!table.parent)
                names.append(table.name);
        }
        return names;
    }();
    return tables;
}

QCoro::Task<QJsonValue> ChangeReads::call(QString name, QJsonObject args)
{
    // Counted before the await, so a call that fails still counts as a request.
    ++m_requests;
    try {
        co_return co_await m_backend.rpc(name, args);
    } catch (const BackendError& error) {
        if (const auto refusal = refusalOf(error))
            throw ChangeReadRefused(*refusal, error.message());
        // A bare rethrow keeps the original exception type for callers.
        throw;
    }
}

QCoro::Task<ChangeCapabilities> ChangeReads::capabilities()
{
    ChangeCapabilities offered;
    try {
        const QJsonValue reply = co_await call(kCapabilities, {});
        const QJsonObject answer = reply.toObject();
        // A missing protocol reads as 0, which turns change reads off just as a false flag does.
        offered.changeReads = answer.value(QStringLiteral("change_reads")).toBool()
            && answer.value(QStringLiteral("protocol")).toInt() == 1;
        offered.retentionSeconds = answer.value(QStringLiteral("deletions_retention_seconds")).toInteger();
        // A missing or non-positive retention also turns them off, because no cursor could be
        // served.
        if (offered.retentionSeconds <= 0)
            offered.changeReads = false;
    } catch (const std::exception& error) {
        qDebug().noquote() << "[sync] the backend offers no change reads:" << errorText(error);
        offered.changeReads = false;
    }
    co_return offered;
}

QCoro::Task<ChangeSummary> ChangeReads::summary(std::optional<QString> since)
{
    // With no cursor, p_since is sent as JSON null.
    const QJsonObject args{{kSince, since ? QJsonValue(*since) : QJsonValue()}};
    const QJsonValue reply = co_await call(kSummary, args);
    const QJsonObject answer = reply.toObject();
    ChangeSummary summary;
    summary.horizon = answer.value(QStringLiteral("horizon")).toString();
    // Without a horizon the cycle would have no cursor to leave, so the whole summary is rejected.
    if (summary.horizon.isEmpty())
        throw AppError(QStringLiteral("the change summary carries no horizon"));
    summary.cursorValid = answer.value(QStringLiteral("cursor_valid")).toBool();
    const QJsonObject changed = answer.value(QStringLiteral("changed")).toObject();
    // A table absent from "changed" gets no entry in the hash.
    for (auto it = changed.begin(); it != changed.end(); ++it)
        summary.changed.insert(it.key(), it.value().toInteger());
    summary.entered = textsOf(answer.value(QStringLiteral("entered")).toArray());
    co_return summary;
}

QCoro::Task<ChangeRead> ChangeReads::readPages(QString name, QJsonObject args, QString afterArgument, int pageSize,
                                               WriteGate gate)
{
    const PageReader reader = [this, name, args, afterArgument, gate](std::optional<QString> afterId,
                                                                      int limit) -> QCoro::Task<std::optional<Page>> {
        // Checked before every page, so closing the gate stops the read between pages, never
        // mid-request.
        if (!gate.isOpen())
            throw AppError(QStringLiteral("sync stopped"));
        QJsonObject pageArgs = args;
        pageArgs.insert(QStringLiteral("p_limit"), limit);
        // The first page carries no key. For the deletion log the key is sent as a number, e.g.
        // "42" becomes 42. Other reads send it as text under p_after.
        if (afterId)
            pageArgs.insert(afterArgument, afterArgument == kAfterSeq ? QJsonValue(afterId->toLongLong()) : QJsonValue(*afterId));
        QJsonValue answer;
        try {
            answer = co_await call(name, pageArgs);
        } catch (const ChangeReadRefused& refused) {
            // Kept so refusal() still reports it after the read unwinds, then rethrown.
            m_refusal = refused.reason();
            throw;
        }
        // A non-array answer yields no page rather than an error.
        if (!answer.isArray())
            co_return std::nullopt;
        QJsonArray rows = answer.toArray();
        // Rows are counted as they arrive, including those from a read that later fails.
        m_rows += rows.size();
        if (afterArgument == kAfterSeq) {
            // The log's pages follow its sequence numbers: they serve as the page key.
            for (qsizetype i = 0; i < rows.size(); ++i) {
                QJsonObject row = rows.at(i).toObject();
                // Example: a log row with seq 17 gets id "17", replacing any id field it already
                // had.
                row.insert(kId, QString::number(row.value(QStringLiteral("seq")).toInteger()));
                rows[i] = row;
            }
        }
        co_return Page{{}, rows};
    };
    ChangeRead result;
    // Each page's rows are appended in order, so result.rows holds every page read and result.read
    // records how far the read got.
    result.read = co_await fetchAllPages(reader, pageSize, [&result](const QJsonArray& rows) {
        for (const QJsonValue& row : rows)
            result.rows.append(row);
    });
    co_return result;
}

QCoro::Task<ChangeRead> ChangeReads::changedRows(QString table, QString since, WriteGate gate)
{
    const int pageSize = pageSizeOf(table);
    return readPages(QStringLiteral("sync_changed_rows"), {{QStringLiteral("p_table"), table}, {kSince, since}},
                     QStringLiteral("p_after"), pageSize, std::move(gate));
}

QCoro::Task<ChangeRead> ChangeReads::deletions(QString since, WriteGate gate)
{
    return readPages(QStringLiteral("sync_deletions_since"), {{kSince, since}}, kAfterSeq, MAX_PAGE_SIZE, std::move(gate));
}

QCoro::Task<QJsonArray> ChangeReads::foods(QStringList ids)
{
    static constexpr qsizetype CHUNK = 100; // keeps the request address short
    QJsonArray foods;
    // Example: 250 ids make three requests of 100, 100 and 50, and no ids make none and return an
    // empty array. Failures here skip call, so they are never turned into refusals.
    for (qsizetype start = 0; start < ids.size(); start += CHUNK) {
        ++m_requests;
        BackendRequest request = PostgrestQuery::select(kFoods).in(kId, ids.mid(start, CHUNK)).request();
        const QJsonValue reply = co_await m_backend.call(std::move(request));
        // A reply that is not an array reads as an empty one.
        const QJsonArray rows = reply.toArray();
        m_rows += rows.size();
        for (const QJsonValue& row : rows)
            foods.append(row);
    }
    co_return foods;
}

} // namespace sapor
