#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace sapor {

// A one-shot event that coroutines can wait for; waiting after it fired returns at once.
class Completion : public QObject
{
    Q_OBJECT
public:
    explicit Completion(quint64 generation = 0) : m_generation(generation) {}

    quint64 generation() const { return m_generation; }
    bool isDone() const { return m_done; }
    void complete()
    {
        if (m_done)
            return;
        m_done = true;
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();

private:
    quint64 m_generation;
    bool m_done = false;
};

// Waits until the completion fired. Holds it alive while waiting.
inline QCoro::Task<void> waitFor(std::shared_ptr<Completion> completion)
{
    if (!completion->isDone())
        co_await qCoro(completion.get(), &Completion::done);
}

// Waits until it fired or the time is up; true when it fired.
inline QCoro::Task<bool> waitFor(std::shared_ptr<Completion> completion, std::chrono::milliseconds limit)
{
    if (!completion->isDone())
        co_await qCoro(completion.get(), &Completion::done, limit);
    co_return completion->isDone();
}

namespace detail {

template <typename T>
struct RaceOutcome
{
    Completion finished;
    std::exception_ptr error;
    std::optional<T> value;
};

template <>
struct RaceOutcome<void>
{
    Completion finished;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> work, std::shared_ptr<RaceOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(work);
        else
            outcome->value.emplace(co_await std::move(work));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished.complete();
}

} // namespace detail

// The work's outcome, or TimeoutError thrown when it has not finished within the limit. Work
// that overruns is not interrupted: it runs on, and its outcome is dropped.
template <typename T, typename TimeoutError>
QCoro::Task<T> withDeadline(QCoro::Task<T> work, std::chrono::milliseconds limit, TimeoutError timeoutError)
{
    auto outcome = std::make_shared<detail::RaceOutcome<T>>();
    // Runs detached; the shared outcome outlives whichever side finishes last.
    (void)detail::settle(std::move(work), outcome);
    if (!outcome->finished.isDone())
        co_await qCoro(&outcome->finished, &Completion::done, limit);
    if (!outcome->finished.isDone())
        throw timeoutError;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome->value);
}

} // namespace sapor
