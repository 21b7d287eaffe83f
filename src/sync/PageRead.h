#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace sapor {

inline constexpr int MAX_PAGE_SIZE = 1000;
inline constexpr int MAX_PAGES_PER_SCOPE = 200;

// Everything one keyset read of a scope returned.
struct PageResult
{
    QJsonArray rows;
    bool complete = false;
    std::optional<QString> incompleteReason; // "request-failed" or "page-budget-exhausted"
    std::optional<QString> error;            // the failed request's message
};

// Reads one page of at most `limit` rows ordered by id, after `afterId` when given. Nothing when
// the request gave no result; throws on a failed request.
using PageReader = std::function<QCoro::Task<std::optional<QJsonArray>>(std::optional<QString> afterId, int limit)>;

// Reads page after page until a short page, a failure, or MAX_PAGES_PER_SCOPE full pages.
QCoro::Task<PageResult> fetchAllPages(PageReader readPage, int pageSize = MAX_PAGE_SIZE);

enum class PrunePolicy {
    MeansScopeIsEmpty, // a complete empty read empties the scope
    NotEvidence,       // an empty read proves nothing
};

// A local row of a scope being reconciled.
struct LocalScopeRow
{
    QString id;
    bool isProtected = false; // pending, or a tombstone
};

struct PrunePlan
{
    std::optional<QString> skipReason; // "payload-incomplete" or "empty-payload"
    QStringList toDelete;
};

// The unprotected local rows of the scope the server no longer returned, unless the read cannot
// prove it.
PrunePlan planPrune(const PageResult& read, const QSet<QString>& serverIds, const QList<LocalScopeRow>& local,
                    PrunePolicy policy);

// The warning logged when a prune was skipped.
QString pruneSkipWarning(const QString& scopeLabel, const PrunePlan& plan, const PageResult& read);

} // namespace sapor
