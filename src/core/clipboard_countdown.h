#pragma once
// A copied secret on the clipboard and the countdown that empties it after the chosen number
// of seconds. Locking does not stop it; the end of the program empties the clipboard at once.
// The countdown ends by the clock, not by counting its ticks: a process that was stopped or
// suspended (ticks lost) empties the clipboard at its first tick past the end. The ticks
// still count too, so a wall clock set back cannot keep the secret longer either.

#include "core/app_settings.h"
#include "platform/clipboard.h"
#include "platform/clock.h"

#include "core/base/task.h"
#include <QString>

#include <cstdint>
#include <memory>

namespace corvane {

class ClipboardCountdown {
public:
    // `clipboard` may be null (copy() then fails); it must outlive the countdown.
    ClipboardCountdown(Clipboard *clipboard, const Clock &clock, Scheduler &scheduler, const AppSettings &settings);
    ~ClipboardCountdown(); // flush()
    ClipboardCountdown(const ClipboardCountdown &) = delete;
    ClipboardCountdown &operator=(const ClipboardCountdown &) = delete;

    // Puts the text on the clipboard and (re)starts the countdown of clipboardSeconds.
    QCoro::Task<void> copy(QString text);
    // Empties the clipboard at once when a countdown runs.
    void flush();
    bool running() const { return m_timer && m_timer->active(); }

private:
    void tick();

    Clipboard *m_clipboard;
    const Clock &m_clock;
    Scheduler &m_scheduler;
    const AppSettings &m_settings;
    std::unique_ptr<TimerHandle> m_timer;
    Timestamp m_endsAt{};
    std::int64_t m_ticksLeft = 0;
};

} // namespace corvane
