#pragma once
// Runs a function on a worker thread and awaits it on the calling (UI) thread without
// blocking the event loop. Any exception the function throws is rethrown to the awaiter
// unchanged (QtConcurrent alone would turn it into QUnhandledException).

#include <QCoroFuture>
#include <QCoroTask>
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
        std::exception_ptr error = co_await QtConcurrent::run(pool, [fn = std::move(fn)]() mutable -> std::exception_ptr {
            try {
                fn();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    } else {
        struct Outcome {
            std::optional<R> value;
            std::exception_ptr error;
        };
        Outcome out = co_await QtConcurrent::run(pool, [fn = std::move(fn)]() mutable -> Outcome {
            try {
                return Outcome{std::optional<R>(fn()), nullptr};
            } catch (...) {
                return Outcome{std::nullopt, std::current_exception()};
            }
        });
        if (out.error)
            std::rethrow_exception(out.error);
        co_return std::move(*out.value);
    }
}

} // namespace corvane
