#pragma once
// Whether the vault is locked, and what follows from it: the vault key in memory while it is
// unlocked, the throttle of failed master-password unlocks, the idle and absence rules that
// lock it again, and the epoch. Every lock advances the epoch, so that work which began before
// a lock (a derivation, a write, a request) sees it after each wait and installs nothing.

#include "core/app_settings.h"
#include "core/crypto/bytes.h"
#include "core/model_basics.h"
#include "core/base/timeutil.h"
#include "platform/clock.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

enum class VaultState { loading, noVault, locked, unlocked };

const char *vaultStateName(VaultState state); // "loading", "noVault", ...

// Waiting time after the n-th consecutive failed master-password unlock (zero: none).
std::chrono::seconds unlockWaitAfterFailures(std::int64_t failures);

// What follows the lock state: told after every installed key and every lock.
class LockListener {
public:
    virtual void vaultUnlocked() = 0;
    virtual void vaultLocked() = 0;

protected:
    ~LockListener() = default;
};

class LockState {
public:
    LockState(const AppSettings &settings, Clock &clock, Scheduler &scheduler, ModelEvents &events);
    LockState(const LockState &) = delete;
    LockState &operator=(const LockState &) = delete;

    // Listeners are told in the order they were added; each must outlive its last lock.
    void addListener(LockListener &listener);

    VaultState state() const { return m_state; }
    // A change of state that installs or forgets no key: the start ends, a vault appears or
    // goes, a vault made or restored during a lock stays closed.
    void setState(VaultState state) { m_state = state; }
    std::uint64_t epoch() const { return m_epoch; }
    // A new epoch without a lock: unlinking the vault drops what a synchronisation under way
    // would apply.
    void advanceEpoch() { ++m_epoch; }

    // The vault key in memory; null unless the vault is unlocked.
    const SecretBytes *vaultKey() const { return m_vaultKey ? &*m_vaultKey : nullptr; }
    // Opens the vault under `vaultKey`: the throttle is cleared, the idle rule starts and the
    // listeners are told. The caller notifies.
    void install(SecretBytes vaultKey);
    // Another key in place of the installed one (a sign-in to an account with its own).
    void replaceVaultKey(SecretBytes vaultKey) { m_vaultKey = std::move(vaultKey); }
    // Forgets the key, stops the idle rule, tells the listeners, leaves "unlocked" for
    // "locked", advances the epoch and notifies.
    void lock();

    // ---- the throttle ----
    // Time left before an unlock with the master password is accepted; none when it is now.
    std::optional<std::chrono::microseconds> unlockDelayRemaining() const;
    std::int64_t failedUnlocks() const { return m_failedUnlocks; }
    const std::optional<Timestamp> &unlockBlockedUntil() const { return m_unlockBlockedUntil; }
    // Counts a wrong master password, starts its waiting time and notifies.
    void countFailedUnlock();

    // ---- idle and absence ----
    // A pointer press in the home shell (key presses do not count).
    void markActivity();
    // The application was hidden or paused; resumed() locks after an absence longer than the
    // auto-lock time.
    void paused();
    void resumed();

private:
    void idleTick();
    bool idleLongerThanAutoLock(Timestamp since) const;

    const AppSettings &m_settings;
    Clock &m_clock;
    Scheduler &m_scheduler;
    ModelEvents &m_events;
    std::vector<LockListener *> m_listeners;

    VaultState m_state = VaultState::loading;
    std::uint64_t m_epoch = 0;
    std::optional<SecretBytes> m_vaultKey;
    std::int64_t m_failedUnlocks = 0;
    std::optional<Timestamp> m_unlockBlockedUntil;
    Timestamp m_lastActivity{};
    std::optional<Timestamp> m_pausedAt;
    std::unique_ptr<TimerHandle> m_idleTimer;
};

} // namespace corvane
