#include "sync/PageRead.h"

#include "sync/FailureClass.h"

#include <QJsonObject>

#include <algorithm>

namespace sapor {

QCoro::Task<PageResult> fetchAllPages(PageReader readPage, int pageSize)
{
    const int size = std::clamp(pageSize, 1, MAX_PAGE_SIZE);
    PageResult result;
    std::optional<QString> cursor;
    for (int page = 0; page < MAX_PAGES_PER_SCOPE; ++page) {
        std::optional<QJsonArray> rows;
        try {
            rows = co_await readPage(cursor, size);
        } catch (const std::exception& error) {
            result.error = errorText(error);
        }
        if (!rows) {
            result.incompleteReason = QStringLiteral("request-failed");
            co_return result;
        }
        for (const QJsonValue& row : *rows)
            result.rows.append(row);
        if (rows->size() < size) {
            result.complete = true;
            co_return result;
        }
        cursor = rows->last().toObject().value(QStringLiteral("id")).toString();
    }
    result.incompleteReason = QStringLiteral("page-budget-exhausted");
    co_return result;
}

PrunePlan planPrune(const PageResult& read, const QSet<QString>& serverIds, const QList<LocalScopeRow>& local,
                    PrunePolicy policy)
{
    PrunePlan plan;
    if (!read.complete) {
        plan.skipReason = QStringLiteral("payload-incomplete");
        return plan;
    }
    if (read.rows.isEmpty() && policy == PrunePolicy::NotEvidence) {
        plan.skipReason = QStringLiteral("empty-payload");
        return plan;
    }
    for (const LocalScopeRow& row : local) {
        if (!row.isProtected && !serverIds.contains(row.id))
            plan.toDelete.append(row.id);
    }
    return plan;
}

QString pruneSkipWarning(const QString& scopeLabel, const PrunePlan& plan, const PageResult& read)
{
    if (plan.skipReason == QLatin1String("empty-payload"))
        return QStringLiteral("[sync] %1: empty payload; skipping prune — an empty read is not evidence that the "
                              "scope emptied out")
            .arg(scopeLabel);
    const QString reason = read.incompleteReason ? QStringLiteral(" [%1]").arg(*read.incompleteReason) : QString();
    return QStringLiteral("[sync] %1: pull did not reach the end of its scope%2 (%3 rows received); skipping prune — "
                          "rows it never asked for are not deletions")
        .arg(scopeLabel, reason)
        .arg(read.rows.size());
}

} // namespace sapor
