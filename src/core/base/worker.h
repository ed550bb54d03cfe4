#pragma once
// Runs a function on a worker thread and awaits it on the calling (UI) thread without
// blocking the event loop. Any exception the function throws is rethrown to the awaiter
// unchanged (QtConcurrent alone would turn it into QUnhandledException). The result is moved
// to the awaiter: it goes past the future (whose result() hands out copies), so a large one
// (a whole vault document) is never copied on the UI thread.

#include <QCoroFuture>
#include "core/base/task.h"
#include <QThreadPool>
#include <QtConcurrent>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane {

template <typename F>
auto runInWorker(QThreadPool *pool, F fn) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        auto job = [fn = std::move(fn)]() mutable -> std::exception_ptr {
            try {
                fn();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        };
        QFuture<std::exception_ptr> future = QtConcurrent::run(pool, std::move(job));
        std::exception_ptr error = co_await future;
        if (error)
            std::rethrow_exception(error);
    } else {
        // Filled on the worker before its future reports, read here only after it has.
        auto result = std::make_shared<std::optional<R>>();
        auto job = [fn = std::move(fn), result]() mutable -> std::exception_ptr {
            try {
                result->emplace(fn());
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        };
        QFuture<std::exception_ptr> future = QtConcurrent::run(pool, std::move(job));
        std::exception_ptr error = co_await future;
        if (error)
            std::rethrow_exception(error);
        co_return std::move(**result);
    }
}

} // namespace corvane
