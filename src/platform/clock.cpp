#include "platform/clock.h"

#include <QPointer>
#include <QTimer>

namespace corvane {

namespace {

class SystemClock final : public Clock {
public:
    Timestamp now() const override { return nowUtc(); }
};

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(std::chrono::milliseconds interval, bool single, Scheduler::Callback cb)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(single);
        m_timer->setTimerType(Qt::CoarseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [cb = std::move(cb)] { cb(); });
        m_timer->start(interval);
    }
    ~QtTimerHandle() override { delete m_timer; }
    void cancel() override { m_timer->stop(); }
    bool active() const override { return m_timer->isActive(); }

private:
    QTimer *m_timer;
};

class QtScheduler final : public Scheduler {
public:
    std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds interval, Callback cb) override
    {
        return std::make_unique<QtTimerHandle>(interval, false, std::move(cb));
    }
    std::unique_ptr<TimerHandle> oneShot(std::chrono::milliseconds delay, Callback cb) override
    {
        return std::make_unique<QtTimerHandle>(delay, true, std::move(cb));
    }
};

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

Scheduler &Scheduler::qt()
{
    static QtScheduler scheduler;
    return scheduler;
}

} // namespace corvane
