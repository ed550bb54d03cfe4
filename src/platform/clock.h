#pragma once
// Time and timers come in through these seams so that tests can run rules of seconds and
// minutes without sleeping (tests/support/fake_clock.h).

#include "core/base/timeutil.h"

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

class Clock {
public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;
    static Clock &system(); // the real clock
};

// A running timer; destroying the handle or calling cancel() stops it.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
    virtual bool active() const = 0;
};

class Scheduler {
public:
    using Callback = std::function<void()>;
    virtual ~Scheduler() = default;
    // Callbacks run on the UI thread.
    virtual std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds interval, Callback cb) = 0;
    virtual std::unique_ptr<TimerHandle> oneShot(std::chrono::milliseconds delay, Callback cb) = 0;
    static Scheduler &qt(); // QTimer-based
};

} // namespace corvane
