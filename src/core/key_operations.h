#pragma once
// The keys that protect the vault: its creation, the master password, the recovery kit, and
// reopening the vault with the recovery key under a new master password, from the local
// recovery copy or through the account.
//
// Keys are derived into locals; every byte buffer of a key zeroes itself when its scope
// ends, on success and on every failure path.
//
// The master-password change and the recovery-kit renewal each read the document's sealed
// copies before their service calls and write them back after: two of them overlapping would
// leave the service (or the file) with a copy made from a document that had changed since. They
// take turns: a later call waits until the earlier one has ended, then reads the document.

#include "core/app_settings.h"
#include "core/biometric_copy.h"
#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"
#include "core/lock_state.h"
#include "core/model_basics.h"
#include "core/service_connection.h"
#include "core/vault_file.h"
#include "core/vault_items.h"
#include "core/vault_opener.h"

#include "core/base/task.h"
#include <QObject>
#include <QString>

#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

// One operation at a time, in the order they asked. Await take(), then hold a Turn for as
// long as the operation runs; its end (also by a failure) lets the next one go on.
class OperationTurns {
public:
    // `changed` is called when the first turn is taken and when the last one ends.
    explicit OperationTurns(std::function<void()> changed) : m_changed(std::move(changed)) {}
    OperationTurns(const OperationTurns &) = delete;
    OperationTurns &operator=(const OperationTurns &) = delete;

    struct Wait {
        OperationTurns &turns;
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiter) { turns.m_waiting.push_back(waiter); }
        void await_resume() noexcept {}
    };
    // Completes when the caller's turn has come (at once when none runs).
    Wait take() { return Wait{*this}; }

    // Held by the operation whose turn it is, from the moment take() completed.
    class Turn {
    public:
        explicit Turn(OperationTurns &turns) : m_turns(turns) {}
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn() { m_turns.release(); }

    private:
        OperationTurns &m_turns;
    };

    bool running() const { return m_running; }

private:
    void release();

    bool m_running = false;
    std::deque<std::coroutine_handle<>> m_waiting;
    // Resumes the next waiter from the event loop; gone with this object, so a waiter is never
    // resumed into a model that has ended.
    QObject m_context;
    std::function<void()> m_changed;
};

class KeyOperations {
public:
    // `defaultKdf`: the parameters of every newly derived master key.
    KeyOperations(KdfParams defaultKdf, const AppSettings &settings, VaultFile &file, LockState &lock,
                  VaultItems &items, BiometricCopy &biometric, VaultOpener &opener, ServiceConnection &service,
                  ModelEvents &events, std::function<void()> runningChanged = {});
    KeyOperations(const KeyOperations &) = delete;
    KeyOperations &operator=(const KeyOperations &) = delete;

    const KdfParams &defaultKdf() const { return m_defaultKdf; }
    // The vault has a recovery copy of its key or is linked to an account.
    bool canRecover() const;

    // A new vault under `password`; completes with the formatted recovery key. Fails with
    // StateError "vault exists" when a vault is loaded (it is never overwritten).
    QCoro::Task<QString> createVault(QString password);
    // True when the password opens the sealed vault key; nothing is counted or notified.
    QCoro::Task<bool> verifyMasterPassword(QString password);
    // Re-seals the vault key under a new password (and updates a linked account first).
    QCoro::Task<void> changeMasterPassword(QString current, QString newPassword);
    // A new recovery key; completes with its formatted text. A lock while it runs leaves the
    // previous kit in force and fails with StateError "locked".
    QCoro::Task<QString> regenerateRecoveryKit(QString password);
    // Puts back the recovery copy that the renewal which made `kit` replaced, when `kit` is
    // still the vault's latest; logged, never fails.
    QCoro::Task<void> undoRenewal(QString kit);
    // A master-password change, a renewal or an undo runs (or waits).
    bool running() const { return m_turns.running(); }
    // Through the account when an e-mail is given or the vault is linked, else from the local
    // recovery copy. Fails with RecoveryKeyFormatException, StateError "recovery_key_wrong" or
    // "no_recovery", or the service's ApiException.
    QCoro::Task<void> recoverWithKit(std::optional<QString> email, QString newPassword, QString recoveryKey,
                                     std::optional<QString> code);

private:
    QCoro::Task<void> recoverThroughAccount(QString email, QString newPassword, SecretBytes recoveryKey,
                                            std::optional<QString> code, std::uint64_t epoch);
    QCoro::Task<void> recoverLocally(QString newPassword, SecretBytes recoveryKey, std::uint64_t epoch);
    // Puts the account's key material back as the document holds it (after a failed change).
    QCoro::Task<void> restoreServiceKey(std::string vaultKeySealed, std::optional<std::string> vaultKeyRecovery,
                                        std::optional<std::string> recoveryAuth);

    // What a renewal replaced, so that a kit nobody saw can be taken back.
    struct Renewal {
        std::string newCopy;
        std::string newAuth;
        std::optional<std::string> oldCopy;
        std::optional<std::string> oldAuth;
    };
    // Writes `renewal`'s previous copy back into the document, the file and (when linked) the
    // service. Logs and notifies; never fails.
    QCoro::Task<void> putBackPrevious(Renewal renewal);

    KdfParams m_defaultKdf;
    const AppSettings &m_settings;
    VaultFile &m_file;
    LockState &m_lock;
    VaultItems &m_items;
    BiometricCopy &m_biometric;
    VaultOpener &m_opener;
    ServiceConnection &m_service;
    ModelEvents &m_events;
    OperationTurns m_turns;
    std::optional<Renewal> m_lastRenewal;
};

} // namespace corvane
