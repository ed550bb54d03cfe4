#pragma once
// The biometric copy of the vault key in the secure store, which a biometric unlock opens the
// vault with, kept in step with the biometric setting. The copy is written only where the
// platform has a prompt that guards it: elsewhere it would be a key that anyone who can read
// the secure store could open the vault with.

#include "core/app_settings.h"
#include "core/crypto/bytes.h"
#include "core/lock_state.h"
#include "core/model_basics.h"
#include "core/secure_store.h"

#include "core/base/task.h"
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// The secure-store entry of the copy.
inline const QString kBioVaultKey = QStringLiteral("corvant.bio.vault_key");

// Whether the platform has an authentication prompt (BiometricPrompt::isSupported). Empty: it
// has none.
using BiometricSupportFn = std::function<QCoro::Task<bool>()>;

class BiometricCopy {
public:
    BiometricCopy(SecureStore &secure, AppSettings &settings, const LockState &lock, ModelEvents &events,
                  BiometricSupportFn supported);
    BiometricCopy(const BiometricCopy &) = delete;
    BiometricCopy &operator=(const BiometricCopy &) = delete;

    // The stored copy as base64 text, or none.
    QCoro::Task<std::optional<QString>> read();
    // The text is made before the first wait: the key may be gone by the time it resumes.
    // Without a platform prompt nothing is written.
    QCoro::Task<void> write(const SecretBytes &vaultKey);
    QCoro::Task<void> remove();

    // Biometric unlock is on and its copy of the vault key is stored.
    QCoro::Task<bool> available();
    // The platform has a prompt; false when asking fails.
    QCoro::Task<bool> supported();
    // Turns biometric unlock on (the copy is written now when the vault is unlocked, else at
    // the next unlock) or off (the copy is deleted), stores the setting and notifies. Turning
    // it on fails with StateError "biometrics unsupported" where the platform has no prompt,
    // and changes nothing; turning it off is always possible.
    QCoro::Task<void> setEnabled(bool on);

private:
    SecureStore &m_secure;
    AppSettings &m_settings;
    const LockState &m_lock;
    ModelEvents &m_events;
    BiometricSupportFn m_supported;
};

} // namespace corvane
