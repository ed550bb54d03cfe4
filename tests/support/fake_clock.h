#pragma once
// A clock and a scheduler that tests advance by hand: rules of seconds and minutes run in
// microseconds, and nothing sleeps.

#include "platform/clock.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace corvane::testing {

class FakeClock final : public Clock {
public:
    explicit FakeClock(Timestamp start = Timestamp(std::chrono::seconds(1'750'000'000))) : m_now(start) {}
    Timestamp now() const override { return m_now; }
    void set(Timestamp t) { m_now = t; }
    void advance(std::chrono::microseconds d) { m_now += d; }

private:
    Timestamp m_now;
};

// Timers fire when advance() moves the paired clock past their due time, in due order.
class FakeScheduler final : public Scheduler {
public:
    explicit FakeScheduler(FakeClock &clock) : m_clock(clock) {}

    std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds interval, Callback cb) override
    {
        return add(interval, true, std::move(cb));
    }
    std::unique_ptr<TimerHandle> oneShot(std::chrono::milliseconds delay, Callback cb) override
    {
        return add(delay, false, std::move(cb));
    }

    // Moves the clock forward, firing every timer that falls due on the way.
    void advance(std::chrono::microseconds d)
    {
        const Timestamp end = m_clock.now() + d;
        for (;;) {
            std::shared_ptr<Timer> next;
            for (auto &w : m_timers)
                if (auto t = w.lock(); t && t->active && t->due <= end && (!next || t->due < next->due))
                    next = t;
            if (!next)
                break;
            m_clock.set(std::max(m_clock.now(), next->due));
            if (next->repeat)
                next->due += next->interval;
            else
                next->active = false;
            auto cb = next->cb; // the callback may cancel or destroy its own timer
            cb();
        }
        m_clock.set(end);
        std::erase_if(m_timers, [](auto &w) { return w.expired(); });
    }

    int activeCount() const
    {
        int n = 0;
        for (auto &w : m_timers)
            if (auto t = w.lock(); t && t->active)
                ++n;
        return n;
    }

private:
    struct Timer {
        Timestamp due;
        std::chrono::microseconds interval;
        bool repeat;
        bool active = true;
        Callback cb;
    };
    class Handle final : public TimerHandle {
    public:
        explicit Handle(std::shared_ptr<Timer> t) : m_t(std::move(t)) {}
        ~Handle() override { m_t->active = false; }
        void cancel() override { m_t->active = false; }
        bool active() const override { return m_t->active; }

    private:
        std::shared_ptr<Timer> m_t;
    };

    std::unique_ptr<TimerHandle> add(std::chrono::milliseconds d, bool repeat, Callback cb)
    {
        auto t = std::make_shared<Timer>(Timer{m_clock.now() + d, d, repeat, true, std::move(cb)});
        m_timers.push_back(t);
        return std::make_unique<Handle>(std::move(t));
    }

    FakeClock &m_clock;
    std::vector<std::weak_ptr<Timer>> m_timers;
};

} // namespace corvane::testing
