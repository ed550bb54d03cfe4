// The keys that protect the vault: creation, the master password, the recovery kit, and
// reopening the vault with the recovery key.
//
// Keys are derived into locals; every byte buffer of a key zeroes itself when its scope
// ends, on success and on every failure path.

#include "core/app_model.h"
#include "core/crypto/kdf.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/seal.h"
#include "core/base/errors.h"
#include "core/base/log.h"

#include <exception>
#include <utility>

namespace corvane {

namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kVaultKeySize = 32;

ByteVector newSalt()
{
    ByteVector salt(kSaltSize);
    fillRandom(salt);
    return salt;
}

// Zeroes a text that holds a secret (a formatted recovery key) when the scope ends.
struct ZeroedText {
    std::string text;
    ZeroedText() = default;
    explicit ZeroedText(std::string t) : text(std::move(t)) {}
    ZeroedText(const ZeroedText &) = delete;
    ZeroedText &operator=(const ZeroedText &) = delete;
    ~ZeroedText() { zeroString(text); }
};

SecretBytes openVaultKey(const MasterKeys &keys, const std::string &sealed)
{
    return open(keys.wrapKey, sealed, detail::kVaultKeyLabel);
}

// A SealException of the recovery copy means the recovery key is not this vault's.
SecretBytes openRecoveryCopy(const SecretBytes &recoveryWrapKey, const std::string &copy)
{
    try {
        return open(recoveryWrapKey, copy, detail::kVaultKeyRecoveryLabel);
    } catch (const SealException &) {
        throw StateError("recovery_key_wrong");
    }
}

} // namespace

QCoro::Task<QString> AppModel::createVault(QString password)
{
    // Never replace a loaded vault: its items would be lost.
    if (m_doc)
        throw StateError("vault exists");
    const std::uint64_t epoch = m_epoch;
    const ByteVector salt = newSalt();
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), salt, m_defaultKdf);
    MasterKeys keys = co_await std::move(derivation);
    if (m_doc)
        throw StateError("vault exists");

    SecretBytes vaultKey = randomBytes(kVaultKeySize);
    SecretBytes recoveryKey = newRecoveryKey();
    RecoveryKeys recovery = deriveRecoveryKeys(recoveryKey);

    VaultDocument doc;
    doc.kdf = m_defaultKdf;
    doc.salt = salt;
    doc.vaultKeySealed = seal(keys.wrapKey, vaultKey, detail::kVaultKeyLabel);
    doc.vaultKeyRecovery = seal(recovery.wrapKey, vaultKey, detail::kVaultKeyRecoveryLabel);
    doc.recoveryAuth = toBase64(recovery.auth);
    recovery.wrapKey.clear();
    recovery.auth.clear();
    keys.dispose();
    const ZeroedText formatted(formatRecoveryKey(recoveryKey));
    recoveryKey.clear();

    m_doc = std::move(doc);
    QCoro::Task<SaveOutcome> saving = trySaveDocument();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        m_doc.reset(); // nothing was created
        std::rethrow_exception(saveFailure);
    }

    if (m_biometricsEnabled) {
        QCoro::Task<void> write = writeBiometricCopy(vaultKey);
        co_await std::move(write);
    }
    if (epoch != m_epoch) {
        // A lock came while the vault was being made: it exists now, but stays closed.
        m_state = VaultState::locked;
        notify();
        co_return qstr(formatted.text);
    }
    m_vaultKey = std::move(vaultKey);
    m_items.clear();
    m_failedUnlocks = 0;
    m_unlockBlockedUntil.reset();
    m_state = VaultState::unlocked;
    startUnlockedTimers();
    notify();
    co_return qstr(formatted.text);
}

QCoro::Task<bool> AppModel::verifyMasterPassword(QString password)
{
    if (!m_doc)
        co_return false;
    const std::string sealed = m_doc->vaultKeySealed;
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), m_doc->salt, m_doc->kdf);
    MasterKeys keys = co_await std::move(derivation);
    bool opens = false;
    try {
        SecretBytes vaultKey = openVaultKey(keys, sealed);
        vaultKey.clear();
        opens = true;
    } catch (const SealException &) {
        opens = false;
    }
    keys.dispose();
    co_return opens;
}

QCoro::Task<void> AppModel::restoreServiceKey(std::string vaultKeySealed, std::optional<std::string> vaultKeyRecovery,
                                              std::optional<std::string> recoveryAuth)
{
    try {
        QCoro::Task<void> put = m_api->putVaultKey(std::move(vaultKeySealed), std::move(vaultKeyRecovery),
                                                   std::move(recoveryAuth));
        co_await std::move(put);
    } catch (const std::exception &e) {
        logLine("could not put the previous vault key back on the service: " + detail::failureText(e));
    }
}

QCoro::Task<void> AppModel::changeMasterPassword(QString current, QString newPassword)
{
    if (!m_doc)
        throw StateError("no vault");
    const std::string oldSealed = m_doc->vaultKeySealed;
    QCoro::Task<MasterKeys> currentDerivation = deriveMasterKeys(std::move(current), m_doc->salt, m_doc->kdf);
    MasterKeys currentKeys = co_await std::move(currentDerivation);
    SecretBytes vaultKey = openVaultKey(currentKeys, oldSealed); // a wrong password fails here

    const ByteVector salt = newSalt();
    QCoro::Task<MasterKeys> newDerivation = deriveMasterKeys(std::move(newPassword), salt, m_defaultKdf);
    MasterKeys newKeys = co_await std::move(newDerivation);
    const std::string newSealed = seal(newKeys.wrapKey, vaultKey, detail::kVaultKeyLabel);
    vaultKey.clear();
    if (!m_doc)
        throw StateError("no vault");

    const bool wasLinked = linked();
    if (wasLinked) {
        const std::optional<std::string> recoveryCopy = m_doc->vaultKeyRecovery;
        const std::optional<std::string> recoveryAuth = m_doc->recoveryAuth;
        QCoro::Task<void> put = m_api->putVaultKey(newSealed, recoveryCopy, recoveryAuth);
        co_await std::move(put);
        std::exception_ptr refused;
        try {
            QCoro::Task<void> change = m_api->changePassword(currentKeys.authKey, newKeys.authKey, salt);
            co_await std::move(change);
        } catch (...) {
            refused = std::current_exception();
        }
        if (refused) {
            // The service must not keep a vault key sealed under a password it never took.
            currentKeys.dispose();
            newKeys.dispose();
            QCoro::Task<void> restore = restoreServiceKey(oldSealed, recoveryCopy, recoveryAuth);
            co_await std::move(restore);
            std::rethrow_exception(refused);
        }
    }
    currentKeys.dispose();
    newKeys.dispose();
    if (!m_doc)
        throw StateError("no vault");

    // From here the change completes locally, also when the vault was locked meanwhile.
    const KdfParams oldKdf = m_doc->kdf;
    const ByteVector oldSalt = m_doc->salt;
    m_doc->kdf = m_defaultKdf;
    m_doc->salt = salt;
    m_doc->vaultKeySealed = newSealed;
    QCoro::Task<SaveOutcome> saving = trySaveDocument();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        if (!wasLinked) {
            // Nothing else knows the new password: memory stays in step with the file.
            if (m_doc) {
                m_doc->kdf = oldKdf;
                m_doc->salt = oldSalt;
                m_doc->vaultKeySealed = oldSealed;
            }
            std::rethrow_exception(saveFailure);
        }
        // The account already has the new password: keep it in memory so that the next
        // save writes it, and report the failure.
        logLine(std::string("password change accepted by the service but not saved locally; the next save retries"));
        notify();
        std::rethrow_exception(saveFailure);
    }
    notify();
}

QCoro::Task<QString> AppModel::regenerateRecoveryKit(QString password)
{
    if (!m_doc)
        throw StateError("no vault");
    const std::string sealed = m_doc->vaultKeySealed;
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), m_doc->salt, m_doc->kdf);
    MasterKeys keys = co_await std::move(derivation);
    SecretBytes recoveryKey = newRecoveryKey();
    SecretBytes vaultKey = openVaultKey(keys, sealed); // a wrong password fails here
    keys.dispose();

    RecoveryKeys recovery = deriveRecoveryKeys(recoveryKey);
    const std::string newCopy = seal(recovery.wrapKey, vaultKey, detail::kVaultKeyRecoveryLabel);
    recovery.wrapKey.clear();
    const std::string newAuth = toBase64(recovery.auth);
    recovery.auth.clear();
    vaultKey.clear();
    const ZeroedText formatted(formatRecoveryKey(recoveryKey));
    recoveryKey.clear();
    if (!m_doc)
        throw StateError("no vault");

    const bool wasLinked = linked();
    const std::string currentSealed = m_doc->vaultKeySealed;
    const std::optional<std::string> oldCopy = m_doc->vaultKeyRecovery;
    const std::optional<std::string> oldAuth = m_doc->recoveryAuth;
    if (wasLinked) {
        QCoro::Task<void> put = m_api->putVaultKey(currentSealed, newCopy, newAuth);
        co_await std::move(put);
    }
    if (!m_doc)
        throw StateError("no vault");
    m_doc->vaultKeyRecovery = newCopy;
    m_doc->recoveryAuth = newAuth;
    QCoro::Task<SaveOutcome> saving = trySaveDocument();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        // The new kit is never shown, so nothing may keep its copy: back to the old one here
        // and on the service.
        if (m_doc) {
            m_doc->vaultKeyRecovery = oldCopy;
            m_doc->recoveryAuth = oldAuth;
        }
        if (wasLinked) {
            QCoro::Task<void> restore = restoreServiceKey(currentSealed, oldCopy, oldAuth);
            co_await std::move(restore);
        }
        std::rethrow_exception(saveFailure);
    }
    notify();
    co_return qstr(formatted.text);
}

QCoro::Task<void> AppModel::recoverWithKit(std::optional<QString> email, QString newPassword, QString recoveryKey,
                                           std::optional<QString> code)
{
    SecretBytes key = parseRecoveryKey(recoveryKey); // a malformed text fails before anything else
    const std::uint64_t epoch = m_epoch;
    std::optional<QString> account;
    if (email)
        account = email->trimmed().toLower();
    else if (m_doc && m_doc->accountEmail)
        account = *m_doc->accountEmail;

    if (account && !account->isEmpty()) {
        QCoro::Task<void> recover = recoverThroughAccount(*account, std::move(newPassword), std::move(key),
                                                          std::move(code), epoch);
        co_await std::move(recover);
    } else {
        QCoro::Task<void> recover = recoverLocally(std::move(newPassword), std::move(key), epoch);
        co_await std::move(recover);
    }
}

QCoro::Task<void> AppModel::recoverLocally(QString newPassword, SecretBytes recoveryKey, std::uint64_t epoch)
{
    if (!m_doc || !m_doc->vaultKeyRecovery)
        throw StateError("no_recovery");
    RecoveryKeys recovery = deriveRecoveryKeys(recoveryKey);
    recoveryKey.clear();
    const std::string copy = *m_doc->vaultKeyRecovery;
    // Checked before the slow derivation: a wrong key costs nothing and changes nothing.
    SecretBytes vaultKey = openRecoveryCopy(recovery.wrapKey, copy);
    recovery.wrapKey.clear();
    const std::string auth = toBase64(recovery.auth);
    recovery.auth.clear();

    const ByteVector salt = newSalt();
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(newPassword), salt, m_defaultKdf);
    MasterKeys keys = co_await std::move(derivation);
    const std::string newSealed = seal(keys.wrapKey, vaultKey, detail::kVaultKeyLabel);
    keys.dispose();
    if (!m_doc || m_doc->vaultKeyRecovery != copy)
        throw StateError("no_recovery"); // the vault changed while the keys were derived

    const KdfParams oldKdf = m_doc->kdf;
    const ByteVector oldSalt = m_doc->salt;
    const std::string oldSealed = m_doc->vaultKeySealed;
    const std::optional<std::string> oldAuth = m_doc->recoveryAuth;
    m_doc->kdf = m_defaultKdf;
    m_doc->salt = salt;
    m_doc->vaultKeySealed = newSealed;
    if (!m_doc->recoveryAuth)
        m_doc->recoveryAuth = auth;
    QCoro::Task<SaveOutcome> saving = trySaveDocument();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        if (m_doc) {
            m_doc->kdf = oldKdf;
            m_doc->salt = oldSalt;
            m_doc->vaultKeySealed = oldSealed;
            m_doc->recoveryAuth = oldAuth;
        }
        std::rethrow_exception(saveFailure);
    }

    // The new password is in the file; a lock that came meanwhile keeps the vault closed.
    QCoro::Task<UnlockOutcome> finish = finishUnlock(std::move(vaultKey), epoch);
    if (co_await std::move(finish) == UnlockOutcome::superseded)
        notify();
}

QCoro::Task<void> AppModel::recoverThroughAccount(QString email, QString newPassword, SecretBytes recoveryKey,
                                                  std::optional<QString> code, std::uint64_t epoch)
{
    RecoveryKeys recovery = deriveRecoveryKeys(recoveryKey);
    recoveryKey.clear();
    const std::string auth = toBase64(recovery.auth);
    recovery.auth.clear();

    QCoro::Task<RecoverStartResult> start = m_api->recoverStart(email, auth, std::move(code));
    const RecoverStartResult started = co_await std::move(start);
    SecretBytes vaultKey = openRecoveryCopy(recovery.wrapKey, started.vaultKeyRecovery);
    recovery.wrapKey.clear();

    const ByteVector salt = newSalt();
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(newPassword), salt, m_defaultKdf);
    MasterKeys keys = co_await std::move(derivation);
    const std::string newSealed = seal(keys.wrapKey, vaultKey, detail::kVaultKeyLabel);
    const QString deviceId = m_doc && m_doc->deviceId ? *m_doc->deviceId : detail::newUuid();

    QCoro::Task<LoginResult> complete = m_api->recoverComplete(email, started.recoveryToken, keys.authKey, salt,
                                                               newSealed, deviceInfo(deviceId));
    const LoginResult result = co_await std::move(complete);
    keys.dispose();
    QCoro::Task<void> persist = persistTokens();
    co_await std::move(persist);

    // The service has moved on: from here the document is written even when a lock came.
    const bool sameAccount = m_doc && m_doc->accountEmail && sameEmail(*m_doc->accountEmail, email);
    if (sameAccount) {
        m_doc->kdf = m_defaultKdf;
        m_doc->salt = salt;
        m_doc->vaultKeySealed = newSealed;
        m_doc->vaultKeyRecovery = started.vaultKeyRecovery;
        m_doc->recoveryAuth = auth;
        m_doc->deviceId = deviceId;
    } else {
        if (m_doc) {
            // A vault of no account or of another one: its entries, pushed or not, must not
            // vanish unseen. Its file goes aside first (a failure stops here, nothing lost).
            logLine(std::string("account recovery replaces a local vault of another or no account"));
            QCoro::Task<QString> aside = m_store->setAside(QStringLiteral("replaced by an account recovery"));
            co_await std::move(aside);
        }
        VaultDocument doc;
        doc.kdf = m_defaultKdf;
        doc.salt = salt;
        doc.vaultKeySealed = result.vaultKeySealed.value_or(newSealed);
        doc.vaultKeyRecovery = started.vaultKeyRecovery;
        doc.recoveryAuth = auth;
        doc.accountEmail = email;
        doc.deviceId = deviceId;
        m_doc = std::move(doc);
        m_items.clear();
    }

    QCoro::Task<SaveOutcome> saving = trySaveDocument();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure || epoch != m_epoch) {
        // The vault now exists in memory (the next save writes it) but stays closed; a key
        // of the document it replaced must not stay installed over it.
        if (m_state == VaultState::unlocked)
            lock();
        if (m_state == VaultState::noVault || m_state == VaultState::loading)
            m_state = VaultState::locked;
        if (saveFailure)
            logLine(std::string("account recovery not saved locally; the next save retries"));
        notify();
        if (saveFailure)
            std::rethrow_exception(saveFailure);
        co_return;
    }
    QCoro::Task<UnlockOutcome> finish = finishUnlock(std::move(vaultKey), epoch);
    if (co_await std::move(finish) == UnlockOutcome::superseded)
        notify();
}

} // namespace corvane
