#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace sapor {

// Runs `work` on the global thread pool. Awaited (QCoroFuture), the coroutine resumes on its own
// thread, from its event loop, once the result is there. `work` must not throw and must touch
// nothing that another thread uses meanwhile.
template <typename Work>
QFuture<std::invoke_result_t<Work>> runOnWorkerThread(Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->start();
        if constexpr (std::is_void_v<Result>) {
            work();
        } else {
            promise->addResult(work());
        }
        promise->finish();
    });
    return future;
}

} // namespace sapor
