/*
 * Fetches pages for keyset reads from the backend. keysetReader returns a reader that checks the
 * write gate on every call and adds the id cursor, order and limit to a copy of the base query;
 * readPage sends it, parses the body on a worker thread and returns the rows with their text.
 */
#include "sync/PullReads.h"

#include "backend/BackendClient.h"
#include "core/WorkerThread.h"

#include <QCoroFuture>

namespace sapor {

QCoro::Task<std::optional<Page>> readPage(BackendClient& backend, BackendRequest request)
{
    const QString path = request.path;
    HttpResponse response = co_await backend.fetch(std::move(request));
    // Any status outside 200–399 throws; an empty body gives no page, which fetchAllPages counts
    // as a failed request.
    if (response.status >= 400 || response.status < 200)
        throwResponseError(path, response);
    if (response.body.trimmed().isEmpty())
        co_return std::nullopt;
    const QFuture<std::optional<QJsonValue>> parsing =
        runOnWorkerThread([body = response.body] { return parseJsonValue(body); });
    const std::optional<QJsonValue> json = co_await parsing;
    if (!json)
        throw BackendError(QStringLiteral("The answer is not valid JSON"), {}, {}, {}, response.status);
    // Valid JSON that is not an array also gives no page rather than an error.
    if (!json->isArray())
        co_return std::nullopt;
    co_return Page{std::move(response.body), json->toArray()};
}

PageReader keysetReader(BackendClient& backend, PostgrestQuery base, WriteGate gate)
{
    // The backend is held by reference, so it must outlive the reader.
    return [&backend, base = std::move(base), gate = std::move(gate)](std::optional<QString> afterId, int limit) {
        if (!gate.isOpen())
            throw SyncStopped();
        PostgrestQuery query = base;
        if (afterId)
            query.gt(QStringLiteral("id"), *afterId);
        query.order(QStringLiteral("id")).limit(limit);
        return readPage(backend, query.request());
    };
}

} // namespace sapor
