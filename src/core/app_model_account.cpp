// The cloud account of the vault: registration, e-mail check, sign-in (which links the
// vault), restore onto a device without a vault, sign-out and account deletion.
//
// The account's master password is the vault's: the authentication key sent to the service
// and the wrap key of the sealed vault key both come from it, with the account's salt and
// parameters. Derived keys live in locals that zero themselves on every path.

#include "core/app_model.h"
#include "core/crypto/seal.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/vault/codec.h"

#include <exception>
#include <utility>

namespace corvane {

namespace {

SecretBytes openAccountVaultKey(const MasterKeys &keys, const std::string &sealed)
{
    return open(keys.wrapKey, sealed, detail::kVaultKeyLabel);
}

} // namespace

QCoro::Task<AppModel::AccountKeys> AppModel::deriveAccountKeys(QString email, QString password)
{
    QCoro::Task<PreloginResult> asking = m_api->prelogin(std::move(email));
    PreloginResult prelogin = co_await std::move(asking);
    ByteVector salt = fromBase64(prelogin.kdfSalt);
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), salt, prelogin.kdf);
    MasterKeys keys = co_await std::move(derivation);
    AccountKeys out{std::move(prelogin), std::move(salt), std::move(keys)};
    co_return out;
}

std::vector<QString> AppModel::replaceVaultKey(SecretBytes accountKey)
{
    const SecretBytes &previous = *m_vaultKey;
    std::vector<QString> kept;
    for (VaultEntry &entry : m_doc->entries) {
        // Everything that opens goes under the new key, trashed entries included (they come
        // back with a restore); what does not open is kept byte for byte, never dropped.
        if (entry.blob.empty()) {
            kept.push_back(entry.id);
            continue;
        }
        std::optional<ItemData> opened;
        const ItemData *item = nullptr;
        if (auto held = m_items.constFind(entry.id); held != m_items.constEnd()) {
            item = &*held;
        } else {
            try {
                opened = decryptItem(previous, entry.id, entry.blob);
                item = &*opened;
            } catch (const CorvaneError &e) {
                logLine("item " + utf8(entry.id) + " unreadable, kept under the previous vault key: "
                        + detail::failureText(e));
                kept.push_back(entry.id);
                continue;
            }
        }
        entry.blob = encryptItem(accountKey, entry.id, *item);
    }
    if (m_doc->vaultKeyRecovery || m_doc->recoveryAuth) {
        // The recovery copy opens the previous key only: keeping it would hand the user a kit
        // that no longer opens this vault.
        m_doc->vaultKeyRecovery.reset();
        m_doc->recoveryAuth.reset();
        logLine(std::string("sign-in replaced the vault key; the local recovery copy was dropped and the "
                            "recovery kit must be renewed"));
    }
    m_vaultKey = std::move(accountKey);
    return kept;
}

QCoro::Task<void> AppModel::loginAccount(QString email, QString password, std::optional<QString> emailCode,
                                         std::optional<QString> totp)
{
    if (!m_doc)
        throw StateError("no vault");
    // Sign-in may replace the vault key and re-seal every item: that needs the open vault.
    if (m_state != VaultState::unlocked || !m_vaultKey)
        throw StateError("locked");
    const std::uint64_t epoch = m_epoch;
    auto stillOpen = [this, epoch] {
        if (!m_doc)
            throw StateError("no vault");
        if (epoch != m_epoch || !m_vaultKey)
            throw StateError("locked");
    };

    QCoro::Task<AccountKeys> deriving = deriveAccountKeys(email, std::move(password));
    AccountKeys account = co_await std::move(deriving);
    stillOpen();
    if (!m_doc->deviceId)
        m_doc->deviceId = detail::newUuid();
    const QString deviceId = *m_doc->deviceId;

    QCoro::Task<LoginResult> signingIn = m_api->login(email, account.keys.authKey, deviceInfo(deviceId),
                                                      std::move(totp), std::move(emailCode));
    const LoginResult login = co_await std::move(signingIn);
    QCoro::Task<void> persist = persistTokens();
    co_await std::move(persist);
    stillOpen();

    std::vector<QString> kept;
    bool keyReplaced = false;
    if (login.vaultKeySealed && !login.vaultKeySealed->empty()) {
        SecretBytes accountKey = openAccountVaultKey(account.keys, *login.vaultKeySealed);
        account.keys.dispose();
        m_doc->kdf = account.prelogin.kdf;
        m_doc->salt = account.salt;
        m_doc->vaultKeySealed = *login.vaultKeySealed;
        // Signing in again to the account this vault came from: same key, nothing to re-seal,
        // and the recovery copy still opens it.
        if (!(accountKey == *m_vaultKey)) {
            kept = replaceVaultKey(std::move(accountKey));
            keyReplaced = true;
        }
    } else {
        // The account has no vault yet: it takes this one, which only works when it was
        // registered from it (same salt, and the account's password opens the local key).
        if (account.salt != m_doc->salt)
            throw ApiException("vault_mismatch", "");
        try {
            SecretBytes check = openAccountVaultKey(account.keys, m_doc->vaultKeySealed);
        } catch (const SealException &) {
            throw ApiException("vault_mismatch", "");
        }
        account.keys.dispose();
        QCoro::Task<void> put = m_api->putVaultKey(m_doc->vaultKeySealed, m_doc->vaultKeyRecovery,
                                                   m_doc->recoveryAuth);
        co_await std::move(put);
        if (!m_doc)
            throw StateError("no vault");
    }

    m_doc->accountEmail = email;
    for (const VaultEntry &entry : m_doc->entries)
        m_doc->dirty.insert(entry.id);
    // Entries that do not open under the account's key would only reach other devices as
    // unreadable data.
    for (const QString &id : kept)
        m_doc->dirty.remove(id);

    // Kept for the biometric copy below: a lock during the save takes the installed key away.
    std::optional<SecretBytes> newKey;
    if (keyReplaced)
        newKey = m_vaultKey->clone();
    QCoro::Task<SaveOutcome> saving = trySaveDocument();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        // Memory keeps the link and the new key; the next save writes them.
        m_syncStatus = SyncStatus::pending;
        notify();
        std::rethrow_exception(saveFailure);
    }
    if (newKey) {
        // The stored biometric copy is of the previous key and would open nothing now.
        if (m_biometricsEnabled) {
            QCoro::Task<void> write = writeBiometricCopy(*newKey);
            co_await std::move(write);
        } else {
            QCoro::Task<void> drop = deleteBiometricCopy();
            co_await std::move(drop);
        }
    }
    m_syncStatus = SyncStatus::pending;
    m_lastSyncError.reset();
    notify();
    QCoro::Task<void> sync = syncNow();
    co_await std::move(sync);
}

QCoro::Task<void> AppModel::adoptAccount(QString email, QString password, std::optional<QString> emailCode,
                                         std::optional<QString> totp)
{
    // Never over a vault that is here: its items would be lost.
    if (m_doc)
        throw StateError("vault exists");
    const std::uint64_t epoch = m_epoch;
    QCoro::Task<AccountKeys> deriving = deriveAccountKeys(email, std::move(password));
    AccountKeys account = co_await std::move(deriving);
    const QString deviceId = detail::newUuid();

    QCoro::Task<LoginResult> signingIn = m_api->login(email, account.keys.authKey, deviceInfo(deviceId),
                                                      std::move(totp), std::move(emailCode));
    const LoginResult login = co_await std::move(signingIn);
    QCoro::Task<void> persist = persistTokens();
    co_await std::move(persist);
    if (!login.vaultKeySealed || login.vaultKeySealed->empty())
        throw ApiException("vault_missing", "");
    SecretBytes vaultKey = openAccountVaultKey(account.keys, *login.vaultKeySealed);
    account.keys.dispose();
    if (m_doc)
        throw StateError("vault exists");

    VaultDocument doc;
    doc.kdf = account.prelogin.kdf;
    doc.salt = account.salt;
    doc.vaultKeySealed = *login.vaultKeySealed;
    doc.accountEmail = email;
    doc.deviceId = deviceId;
    m_doc = std::move(doc);
    QCoro::Task<SaveOutcome> saving = trySaveDocument();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        m_doc.reset(); // nothing is on this device yet; the restore can simply be repeated
        std::rethrow_exception(saveFailure);
    }

    QCoro::Task<UnlockOutcome> finish = finishUnlock(std::move(vaultKey), epoch);
    if (co_await std::move(finish) == UnlockOutcome::superseded) {
        // A lock came on the way: the vault is here now, but stays closed.
        if (m_state == VaultState::noVault || m_state == VaultState::loading)
            m_state = VaultState::locked;
        notify();
    }
}

QCoro::Task<void> AppModel::registerAccount(QString email, QString password)
{
    if (!m_doc)
        throw StateError("no vault");
    // The account is made from what the password was checked against, even if the document
    // changes while the keys are derived.
    const ByteVector salt = m_doc->salt;
    const KdfParams kdf = m_doc->kdf;
    const std::string sealed = m_doc->vaultKeySealed;
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), salt, kdf);
    MasterKeys keys = co_await std::move(derivation);
    {
        SecretBytes check = openAccountVaultKey(keys, sealed); // not the vault's password: fails here
    }
    if (!m_doc)
        throw StateError("no vault");
    if (!m_doc->deviceId)
        m_doc->deviceId = detail::newUuid();
    QCoro::Task<void> registering = m_api->registerAccount(email, keys.authKey, deviceInfo(m_doc->deviceId), kdf, salt);
    co_await std::move(registering);
    keys.dispose();
    QCoro::Task<void> save = saveDocument();
    co_await std::move(save);
}

QCoro::Task<void> AppModel::verifyEmail(QString email, QString code)
{
    QCoro::Task<void> verifying = m_api->verifyEmail(std::move(email), std::move(code));
    co_await std::move(verifying);
}

void AppModel::unlinkInMemory()
{
    if (m_doc) {
        m_doc->accountEmail.reset();
        m_doc->revision = 0;
    }
    if (m_pushTimer) {
        m_pushTimer->cancel();
        m_pushTimer.reset();
    }
    m_syncStatus = SyncStatus::localOnly;
    m_lastSyncError.reset();
    ++m_epoch;
}

QCoro::Task<void> AppModel::logoutAccount()
{
    try {
        QCoro::Task<void> leaving = m_api->logout();
        co_await std::move(leaving);
    } catch (const ApiException &) {
        // Offline or an expired session: signing out here must still work.
    }
    m_api->setTokens(std::nullopt);
    const bool hadDocument = m_doc.has_value();
    unlinkInMemory();
    QCoro::Task<void> persist = persistTokens();
    co_await std::move(persist);
    std::exception_ptr saveFailure;
    if (hadDocument && m_doc) {
        QCoro::Task<SaveOutcome> saving = trySaveDocument();
        saveFailure = (co_await std::move(saving)).failure;
    }
    notify();
    if (saveFailure)
        std::rethrow_exception(saveFailure);
}

QCoro::Task<void> AppModel::deleteAccount(QString password, std::optional<QString> totp, bool wipeLocal)
{
    if (!linked())
        throw ApiException("unauthenticated", "");
    const QString email = *m_doc->accountEmail;
    QCoro::Task<AccountKeys> deriving = deriveAccountKeys(email, std::move(password));
    AccountKeys account = co_await std::move(deriving);
    if (!linked() || *m_doc->accountEmail != email)
        throw ApiException("unauthenticated", "");
    std::exception_ptr refused;
    try {
        QCoro::Task<void> deleting = m_api->deleteAccount(account.keys.authKey, totp.value_or(QString()));
        co_await std::move(deleting);
    } catch (...) {
        refused = std::current_exception();
    }
    account.keys.dispose();
    if (refused)
        std::rethrow_exception(refused);

    // The account is gone: from here the device follows, also when it was locked meanwhile.
    m_api->setTokens(std::nullopt);
    unlinkInMemory();
    QCoro::Task<void> persist = persistTokens();
    co_await std::move(persist);

    std::exception_ptr localFailure;
    if (wipeLocal) {
        lock();
        m_doc.reset();
        m_state = VaultState::noVault;
        try {
            QCoro::Task<void> wipe = m_store->wipe();
            co_await std::move(wipe);
        } catch (...) {
            localFailure = std::current_exception();
        }
        QCoro::Task<void> drop = deleteBiometricCopy();
        co_await std::move(drop);
    } else if (m_doc) {
        QCoro::Task<SaveOutcome> saving = trySaveDocument();
        localFailure = (co_await std::move(saving)).failure;
    }
    notify();
    if (localFailure)
        std::rethrow_exception(localFailure);
}

} // namespace corvane
