#pragma once

#include "sync/ServerIds.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace sapor {

inline constexpr int MAX_PAGE_SIZE = 1000;
inline constexpr int MAX_PAGES_PER_SCOPE = 200;

// One page of rows as the server sent it: the JSON array text, kept until the page is merged,
// and the parsed rows, looked at once as the page arrives and then dropped. Parsed rows take
// several times the room of their text.
struct Page
{
    QByteArray json;
    QJsonArray rows;
};

// What one keyset read of a scope returned: the pages' text, waiting to be merged, and the ids
// of their rows, for the prune.
struct PageResult
{
    QList<QByteArray> pages;
    ServerIds ids;
    qsizetype rowCount = 0;
    bool complete = false;
    std::optional<QString> incompleteReason; // "request-failed" or "page-budget-exhausted"
    std::optional<QString> error;            // the failed request's message
};

// Reads one page of at most `limit` rows ordered by id, after `afterId` when given. Nothing when
// the request gave no result; throws on a failed request.
using PageReader = std::function<QCoro::Task<std::optional<Page>>(std::optional<QString> afterId, int limit)>;

// Sees each page's parsed rows as it arrives, before they are dropped.
using PageObserver = std::function<void(const QJsonArray& rows)>;

// Reads page after page until a short page, a failure, or MAX_PAGES_PER_SCOPE full pages.
QCoro::Task<PageResult> fetchAllPages(PageReader readPage, int pageSize = MAX_PAGE_SIZE, PageObserver observe = {});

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

// Why the read cannot prove a local row of its scope gone, if it cannot.
std::optional<QString> pruneSkipReason(const PageResult& read, PrunePolicy policy);

// The unprotected local rows the server did not return.
QStringList missingFrom(const ServerIds& returned, const QList<LocalScopeRow>& local);

// The unprotected local rows of the scope the server no longer returned, unless the read cannot
// prove it.
PrunePlan planPrune(const PageResult& read, const QList<LocalScopeRow>& local, PrunePolicy policy);

// The warning logged when a prune was skipped.
QString pruneSkipWarning(const QString& scopeLabel, const PrunePlan& plan, const PageResult& read);

} // namespace sapor
