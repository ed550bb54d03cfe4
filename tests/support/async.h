#pragma once
// Runs a coroutine task to completion from a test by spinning the event loop. Only tests do
// this; production code never waits in a nested loop.
#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace corvane::testing {

template <typename T>
T runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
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
