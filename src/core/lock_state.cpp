#include "core/lock_state.h"

#include <utility>

namespace corvane {

using namespace std::chrono_literals;

namespace {
constexpr auto kIdleCheckInterval = std::chrono::milliseconds(20s);
} // namespace

const char *vaultStateName(VaultState state)
{
    switch (state) {
    case VaultState::loading: return "loading";
    case VaultState::noVault: return "noVault";
    case VaultState::locked: return "locked";
    case VaultState::unlocked: return "unlocked";
    }
    return "loading";
}

std::chrono::seconds unlockWaitAfterFailures(std::int64_t failures)
{
    if (failures >= 5)
        return 300s;
    if (failures == 4)
        return 60s;
    if (failures == 3)
        return 30s;
    return 0s;
}

LockState::LockState(const AppSettings &settings, Clock &clock, Scheduler &scheduler, ModelEvents &events)
    : m_settings(settings)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_events(events)
    , m_lastActivity(clock.now())
{
}

void LockState::addListener(LockListener &listener)
{
    m_listeners.push_back(&listener);
}

void LockState::install(SecretBytes vaultKey)
{
    m_vaultKey = std::move(vaultKey);
    m_failedUnlocks = 0;
    m_unlockBlockedUntil.reset();
    m_state = VaultState::unlocked;
    if (m_idleTimer)
        m_idleTimer->cancel();
    m_idleTimer = m_scheduler.periodic(kIdleCheckInterval, [this] { idleTick(); });
    for (LockListener *listener : m_listeners)
        listener->vaultUnlocked();
    markActivity();
}

void LockState::lock()
{
    if (m_vaultKey) {
        m_vaultKey->clear();
        m_vaultKey.reset();
    }
    for (LockListener *listener : m_listeners)
        listener->vaultLocked();
    if (m_idleTimer)
        m_idleTimer->cancel();
    m_idleTimer.reset();
    if (m_state == VaultState::unlocked)
        m_state = VaultState::locked;
    ++m_epoch;
    m_events.notify();
}

std::optional<std::chrono::microseconds> LockState::unlockDelayRemaining() const
{
    if (!m_unlockBlockedUntil)
        return std::nullopt;
    const auto left = *m_unlockBlockedUntil - m_clock.now();
    if (left < 0us)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::microseconds>(left);
}

void LockState::countFailedUnlock()
{
    ++m_failedUnlocks;
    const auto wait = unlockWaitAfterFailures(m_failedUnlocks);
    if (wait > 0s)
        m_unlockBlockedUntil = m_clock.now() + wait;
    m_events.notify();
}

bool LockState::idleLongerThanAutoLock(Timestamp since) const
{
    return m_clock.now() - since > std::chrono::minutes(m_settings.autoLockMinutes());
}

void LockState::idleTick()
{
    if (m_state == VaultState::unlocked && idleLongerThanAutoLock(m_lastActivity))
        lock();
}

void LockState::markActivity()
{
    m_lastActivity = m_clock.now();
}

void LockState::paused()
{
    m_pausedAt = m_clock.now();
}

void LockState::resumed()
{
    const std::optional<Timestamp> since = std::exchange(m_pausedAt, std::nullopt);
    if (!since || m_state != VaultState::unlocked)
        return;
    if (idleLongerThanAutoLock(*since))
        lock();
}

} // namespace corvane
