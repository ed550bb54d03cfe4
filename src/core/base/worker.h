#pragma once
// Runs a function on a worker thread and awaits it on the calling (UI) thread without
// blocking the event loop. Any exception the function throws is rethrown to the awaiter
// unchanged (QtConcurrent alone would turn it into QUnhandledException).

#include <QCoroFuture>
#include "core/base/task.h"
#include <QThreadPool>
#include <QtConcurrent>
#include <exception>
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
        struct Outcome {
            std::optional<R> value;
            std::exception_ptr error;
        };
        auto job = [fn = std::move(fn)]() mutable -> Outcome {
            try {
                return Outcome{std::optional<R>(fn()), nullptr};
            } catch (...) {
                return Outcome{std::nullopt, std::current_exception()};
            }
        };
        QFuture<Outcome> future = QtConcurrent::run(pool, std::move(job));
        Outcome out = co_await future;
        if (out.error)
            std::rethrow_exception(out.error);
        co_return std::move(*out.value);
    }
}

} // namespace corvane
