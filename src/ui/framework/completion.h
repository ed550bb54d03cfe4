#pragma once
// A one-shot result that a coroutine can await: the page stack and the overlay host hand one
// out per page or dialog and complete it when that page or dialog goes away.

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

template <typename T>
class Completion {
public:
    // Stores the value and resumes the waiter from the event loop, never from inside the
    // call: the code that completes (a pop, a close) finishes before the waiter runs. A
    // second completion is ignored.
    void complete(T value)
    {
        if (m_state->value)
            return;
        m_state->value.emplace(std::move(value));
        if (auto h = std::exchange(m_state->waiter, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
    bool done() const { return m_state->value.has_value(); }

    struct Awaiter {
        std::shared_ptr<typename Completion::State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        T await_resume() { return std::move(*state->value); }
    };
    Awaiter wait() const { return Awaiter{m_state}; }

    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace corvane
