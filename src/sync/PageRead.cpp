/*
 * Drives one keyset read of a scope and decides whether its result may prune local rows.
 * fetchAllPages asks the reader for page after page, carrying the last row's id forward as the
 * cursor, and collects the page text, row ids and counts. pruneSkipReason and planPrune allow no
 * deletion unless the read ended on a short page, and pruneSkipWarning words the refusal for the
 * log.
 */
#include "sync/PageRead.h"

#include "sync/FailureClass.h"

#include <QJsonObject>

#include <algorithm>

namespace sapor {

QCoro::Task<PageResult> fetchAllPages(PageReader readPage, int pageSize, PageObserver observe)
{
    // A short page is judged against the clamped size, so a request for 5000 rows ends on any page
    // under 1000.
    const int size = std::clamp(pageSize, 1, MAX_PAGE_SIZE);
    PageResult result;
    std::optional<QString> cursor;
    for (int pageNumber = 0; pageNumber < MAX_PAGES_PER_SCOPE; ++pageNumber) {
        std::optional<Page> page;
        // A thrown error is kept as text and ends the read like a missing page, as incomplete,
        // instead of propagating.
        try {
            page = co_await readPage(cursor, size);
        } catch (const std::exception& error) {
            result.error = errorText(error);
        }
        if (!page) {
            result.incompleteReason = QStringLiteral("request-failed");
            co_return result;
        }
        for (const QJsonValue& row : std::as_const(page->rows))
            result.ids.insert(row.toObject().value(QStringLiteral("id")).toString());
        if (observe)
            observe(page->rows);
        const qsizetype rows = page->rows.size();
        result.rowCount += rows;
        // An empty page leaves the cursor unchanged; it is also short, so the loop ends straight
        // after.
        if (rows > 0)
            cursor = page->rows.last().toObject().value(QStringLiteral("id")).toString();
        result.pages.append(std::move(page->json));
        // A page shorter than the size proves the scope ended: with size 1000, pages of 1000, 1000
        // and 312 rows give 2312 ids and a complete read.
        if (rows < size) {
            result.complete = true;
            co_return result;
        }
    }
    // After 200 full pages, 200,000 rows at size 1000, the read stops incomplete, so no prune
    // follows.
    result.incompleteReason = QStringLiteral("page-budget-exhausted");
    co_return result;
}

std::optional<QString> pruneSkipReason(const PageResult& read, PrunePolicy policy)
{
    if (!read.complete)
        return QStringLiteral("payload-incomplete");
    // A complete empty read skips the prune only under NotEvidence; under MeansScopeIsEmpty it
    // deletes every unprotected local row.
    if (read.rowCount == 0 && policy == PrunePolicy::NotEvidence)
        return QStringLiteral("empty-payload");
    return std::nullopt;
}

QStringList missingFrom(const ServerIds& returned, const QList<LocalScopeRow>& local)
{
    QStringList missing;
    for (const LocalScopeRow& row : local) {
        if (!row.isProtected && !returned.contains(row.id))
            missing.append(row.id);
    }
    return missing;
}

PrunePlan planPrune(const PageResult& read, const QList<LocalScopeRow>& local, PrunePolicy policy)
{
    PrunePlan plan{pruneSkipReason(read, policy), {}};
    if (!plan.skipReason)
        plan.toDelete = missingFrom(read.ids, local);
    return plan;
}

QString pruneSkipWarning(const QString& scopeLabel, const PrunePlan& plan, const PageResult& read)
{
    if (plan.skipReason == QLatin1String("empty-payload"))
        return QStringLiteral("[sync] %1: empty payload; skipping prune — an empty read is not evidence that the "
                              "scope emptied out")
            .arg(scopeLabel);
    // A set incomplete reason appears in brackets, such as " [request-failed]".
    const QString reason = read.incompleteReason ? QStringLiteral(" [%1]").arg(*read.incompleteReason) : QString();
    return QStringLiteral("[sync] %1: pull did not reach the end of its scope%2 (%3 rows received); skipping prune — "
                          "rows it never asked for are not deletions")
        .arg(scopeLabel, reason)
        .arg(read.rowCount);
}

} // namespace sapor
