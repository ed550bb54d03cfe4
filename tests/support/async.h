#pragma once
// Runs a coroutine task to completion from a test by spinning the event loop, and rethrows
// what the task threw. Only tests and benchmarks do this; production code never waits in a
// nested loop.
#include <QCoreApplication>
#include "core/base/task.h"
#include <QElapsedTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace corvane::testing {

namespace detail {
template <typename T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, Outcome<T> *out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = true;
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task)
{
    detail::Outcome<T> out;
    auto driver = detail::drive(std::move(task), &out);
    while (!out.done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (out.error)
        std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out.value);
}

// Processes events until `done()` or the limit.
template <typename F>
bool spinUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace corvane::testing
