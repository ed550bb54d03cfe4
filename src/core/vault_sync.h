#pragma once
// Synchronisation of a linked vault with the cloud account: one pull of what changed since
// the local revision, the merge, then up to three push passes of the local changes; the run
// every five minutes while the vault is unlocked, and the push two seconds after the last of
// a burst of changes.
//
// The service only ever sees item envelopes and ids; the merge happens here, with the vault
// key, between two waits, so nothing else runs in the middle of it. After every wait the run
// checks that the vault is still open and linked to the same account (the epoch): a lock or
// an unlink drops what the run would have applied, since merging without the key could not
// tell a conflicting local edit from a stale one.

#include "core/api/api_client.h"
#include "core/lock_state.h"
#include "core/model_basics.h"
#include "core/vault_file.h"
#include "core/vault_items.h"
#include "platform/clock.h"

#include "core/base/task.h"
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

enum class SyncStatus { localOnly, synced, pending, error };

class VaultSync final : public LockListener {
public:
    VaultSync(VaultFile &file, const LockState &lock, VaultItems &items, ApiClient &api, Scheduler &scheduler,
              Clock &clock, ModelEvents &events);
    VaultSync(const VaultSync &) = delete;
    VaultSync &operator=(const VaultSync &) = delete;

    SyncStatus status() const { return m_status; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    bool running() const { return m_running; }

    // One run. Never fails: the outcome is in status() and lastError(). Returns at once unless
    // the vault is linked and unlocked and no other run is under way. Notifies at its end.
    QCoro::Task<void> syncNow();
    // A run that nobody waits for.
    void startDetached();
    // Restarts the 2 s push debounce of a linked vault.
    void schedulePush();

    // Local changes wait for the next run (a sign-in links the vault; its first run follows).
    void markPending() { m_status = SyncStatus::pending; }
    void clearError() { m_lastError.reset(); }
    // The vault is no longer linked: no push waits, the status is local-only.
    void unlinked();

    void vaultUnlocked() override;
    void vaultLocked() override;

private:
    void periodicTick();
    bool stillCurrent(std::uint64_t epoch, const QString &account) const;
    // The body of syncNow(); false when a lock or unlink made it drop its results.
    QCoro::Task<bool> run(std::uint64_t epoch, QString account);
    // Merges items from the service into the document and the items in clear.
    void applyRemote(std::vector<RemoteItem> remote);

    VaultFile &m_file;
    const LockState &m_lock;
    VaultItems &m_items;
    ApiClient &m_api;
    Scheduler &m_scheduler;
    Clock &m_clock;
    ModelEvents &m_events;

    SyncStatus m_status = SyncStatus::localOnly;
    std::optional<QString> m_lastError;
    bool m_running = false;
    std::unique_ptr<TimerHandle> m_periodicTimer;
    std::unique_ptr<TimerHandle> m_pushTimer;
};

} // namespace corvane
