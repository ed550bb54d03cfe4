#pragma once
// The keys that protect the vault: its creation, the master password, the recovery kit, and
// reopening the vault with the recovery key under a new master password, from the local
// recovery copy or through the account.
//
// Keys are derived into locals; every byte buffer of a key zeroes itself when its scope
// ends, on success and on every failure path.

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
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

class KeyOperations {
public:
    // `defaultKdf`: the parameters of every newly derived master key.
    KeyOperations(KdfParams defaultKdf, const AppSettings &settings, VaultFile &file, LockState &lock,
                  VaultItems &items, BiometricCopy &biometric, VaultOpener &opener, ServiceConnection &service,
                  ModelEvents &events);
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
    // A new recovery key; completes with its formatted text.
    QCoro::Task<QString> regenerateRecoveryKit(QString password);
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

    KdfParams m_defaultKdf;
    const AppSettings &m_settings;
    VaultFile &m_file;
    LockState &m_lock;
    VaultItems &m_items;
    BiometricCopy &m_biometric;
    VaultOpener &m_opener;
    ServiceConnection &m_service;
    ModelEvents &m_events;
};

} // namespace corvane
