#pragma once
// Opening the vault: the start (settings, vault file, stored sign-in), the unlock with the
// master password or with biometrics, and the completion that every path opening the vault
// ends in (also the recoveries and the restore from an account).

#include "core/app_settings.h"
#include "core/biometric_copy.h"
#include "core/crypto/bytes.h"
#include "core/lock_state.h"
#include "core/model_basics.h"
#include "core/service_connection.h"
#include "core/vault_file.h"
#include "core/vault_items.h"
#include "platform/biometric.h"

#include "core/base/task.h"
#include <QString>

#include <cstdint>

namespace corvane {

class VaultOpener {
public:
    VaultOpener(BiometricPromptFn prompt, AppSettings &settings, VaultFile &file, LockState &lock, VaultItems &items,
                BiometricCopy &biometric, ServiceConnection &service, ModelEvents &events);
    VaultOpener(const VaultOpener &) = delete;
    VaultOpener &operator=(const VaultOpener &) = delete;

    // Reads the settings, the vault file and the stored token pair; ends in noVault or locked.
    QCoro::Task<void> start();
    // Fails with StateError "no vault" or "throttled", with the SealException of a wrong
    // password (counted first, then notified), or with any failure of the derivation.
    QCoro::Task<void> unlock(QString password);
    // True when the vault was opened from the biometric copy of its key.
    QCoro::Task<bool> unlockWithBiometrics(QString reason);

    // Reads the vault file again, while locked or without a vault, when another program has
    // changed it since it was last read or written; the state follows what it holds.
    QCoro::Task<void> rereadChangedFile();

    enum class Outcome { installed, superseded, staleKey };
    // Opens the items with `vaultKey` and installs both. `epoch` is the lock state's epoch when
    // the operation began; when a lock came since, nothing is installed. With `rejectStale`, a
    // key that opens none of the non-empty entries is refused.
    QCoro::Task<Outcome> finishUnlock(SecretBytes vaultKey, std::uint64_t epoch, bool rejectStale = false);

private:
    BiometricPromptFn m_prompt;
    AppSettings &m_settings;
    VaultFile &m_file;
    LockState &m_lock;
    VaultItems &m_items;
    BiometricCopy &m_biometric;
    ServiceConnection &m_service;
    ModelEvents &m_events;
};

} // namespace corvane
