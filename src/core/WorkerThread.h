#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace sapor {

// Runs `work` on a thread of the pool (the global one unless given). Awaited (QCoroFuture), the
// coroutine resumes on its own thread, from its event loop, once the result is there. `work` must
// not throw and must touch nothing that another thread uses meanwhile.
template <typename Work>
QFuture<std::invoke_result_t<Work>> runOnWorkerThread(Work work, QThreadPool& pool = *QThreadPool::globalInstance())
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    pool.start([promise, work = std::move(work)]() mutable {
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

// A thread of its own for one kind of work: its jobs run one at a time, in the order given.
class SerialThread
{
public:
    SerialThread() { m_pool.setMaxThreadCount(1); }
    QThreadPool& pool() { return m_pool; }

private:
    QThreadPool m_pool;
};

} // namespace sapor
