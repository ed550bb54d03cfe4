#include "core/clipboard_countdown.h"

#include "core/base/secret_string.h"

#include <stdexcept>

namespace corvane {

using namespace std::chrono_literals;

namespace {
constexpr auto kClipboardTick = std::chrono::milliseconds(1s);
} // namespace

ClipboardCountdown::ClipboardCountdown(Clipboard *clipboard, const Clock &clock, Scheduler &scheduler,
                                       const AppSettings &settings)
    : m_clipboard(clipboard)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_settings(settings)
{
}

ClipboardCountdown::~ClipboardCountdown()
{
    flush();
}

QCoro::Task<void> ClipboardCountdown::copy(QString text)
{
    const WipeOnExit wipeText(text); // the clipboard keeps what it needs
    if (!m_clipboard)
        throw std::logic_error("the model has no clipboard");
    m_clipboard->setSecretText(text);
    if (m_timer)
        m_timer->cancel();
    m_ticksLeft = m_settings.clipboardSeconds();
    m_endsAt = m_clock.now() + std::chrono::seconds(m_ticksLeft);
    m_timer = m_scheduler.periodic(kClipboardTick, [this] { tick(); });
    co_return;
}

void ClipboardCountdown::tick()
{
    if (--m_ticksLeft > 0 && m_clock.now() < m_endsAt)
        return;
    // Cancelled, not destroyed: this runs inside the timer's own callback.
    if (m_timer)
        m_timer->cancel();
    if (m_clipboard)
        m_clipboard->clear();
}

void ClipboardCountdown::flush()
{
    if (!running())
        return;
    m_timer->cancel();
    if (m_clipboard)
        m_clipboard->clear();
}

} // namespace corvane
