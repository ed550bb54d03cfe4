#include "core/account_link.h"
#include "core/base/error_codes.h"

#include "core/crypto/seal.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/vault/codec.h"
#include "core/base/secret_string.h"

#include <exception>
#include <utility>

namespace corvane {

namespace {

SecretBytes openAccountVaultKey(const MasterKeys &keys, const std::string &sealed)
{
    return open(keys.wrapKey, sealed, detail::kVaultKeyLabel);
}

} // namespace

AccountLink::AccountLink(const AppSettings &settings, VaultFile &file, LockState &lock, VaultItems &items,
                         VaultSync &sync, BiometricCopy &biometric, VaultOpener &opener, ServiceConnection &service,
                         ModelEvents &events, PreloginKdfFloor kdfFloor)
    : m_settings(settings)
    , m_file(file)
    , m_lock(lock)
    , m_items(items)
    , m_sync(sync)
    , m_biometric(biometric)
    , m_opener(opener)
    , m_service(service)
    , m_events(events)
    , m_kdfFloor(kdfFloor)
{
    m_service.api().setSessionRefusedCallback([this] { sessionRefused(); });
}

AccountLink::~AccountLink()
{
    m_service.api().setSessionRefusedCallback({});
}

namespace {
void checkPreloginKdf(const KdfParams &params, const PreloginKdfFloor &floor)
{
    if (params.m < floor.memoryKiB)
        throw KdfException("kdf parameter m (memory KiB) below the floor: " + std::to_string(params.m) + " (at least "
                           + std::to_string(floor.memoryKiB) + ")");
    if (params.t < floor.passes)
        throw KdfException("kdf parameter t (passes) below the floor: " + std::to_string(params.t) + " (at least "
                           + std::to_string(floor.passes) + ")");
}
} // namespace

QCoro::Task<AccountLink::AccountKeys> AccountLink::deriveAccountKeys(QString email, QString password)
{
    const WipeOnExit wipePassword(password);
    QCoro::Task<PreloginResult> asking = m_service.api().prelogin(std::move(email));
    PreloginResult prelogin = co_await std::move(asking);
    checkPreloginKdf(prelogin.kdf, m_kdfFloor);
    ByteVector salt = fromBase64(prelogin.kdfSalt);
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), salt, prelogin.kdf);
    MasterKeys keys = co_await std::move(derivation);
    AccountKeys out{std::move(prelogin), std::move(salt), std::move(keys)};
    co_return out;
}

std::vector<QString> AccountLink::replaceVaultKey(SecretBytes accountKey)
{
    const SecretBytes &previous = *m_lock.vaultKey();
    std::vector<QString> kept;
    for (VaultEntry &entry : m_file.doc()->entries) {
        // Everything that opens goes under the new key, trashed entries included (they come
        // back with a restore); what does not open is kept byte for byte, never dropped.
        if (entry.blob.empty()) {
            kept.push_back(entry.id);
            continue;
        }
        std::optional<ItemData> opened;
        const ItemData *item = nullptr;
        if (const ItemData *held = m_items.find(entry.id)) {
            item = held;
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
    if (m_file.doc()->vaultKeyRecovery || m_file.doc()->recoveryAuth) {
        // The recovery copy opens the previous key only: keeping it would hand the user a kit
        // that no longer opens this vault.
        m_file.doc()->vaultKeyRecovery.reset();
        m_file.doc()->recoveryAuth.reset();
        logLine(std::string("sign-in replaced the vault key; the local recovery copy was dropped and the "
                            "recovery kit must be renewed"));
    }
    m_lock.replaceVaultKey(std::move(accountKey));
    return kept;
}

QCoro::Task<void> AccountLink::loginAccount(QString email, QString password, std::optional<QString> emailCode,
                                            std::optional<QString> totp)
{
    const WipeOnExit wipePassword(password);
    if (!m_file.doc())
        throw StateError(errc::kNoVault);
    // Sign-in may replace the vault key and re-seal every item: that needs the open vault.
    if (m_lock.state() != VaultState::unlocked || !m_lock.vaultKey())
        throw StateError(errc::kLocked);
    const std::uint64_t epoch = m_lock.epoch();
    auto stillOpen = [this, epoch] {
        if (!m_file.doc())
            throw StateError(errc::kNoVault);
        if (epoch != m_lock.epoch() || !m_lock.vaultKey())
            throw StateError(errc::kLocked);
    };

    QCoro::Task<AccountKeys> deriving = deriveAccountKeys(email, std::move(password));
    AccountKeys account = co_await std::move(deriving);
    stillOpen();
    if (!m_file.doc()->deviceId)
        m_file.doc()->deviceId = detail::newUuid();
    const QString deviceId = *m_file.doc()->deviceId;

    QCoro::Task<LoginResult> signingIn = m_service.login(email, account.keys.authKey, deviceId, std::move(totp),
                                                         std::move(emailCode));
    const LoginResult login = co_await std::move(signingIn);
    stillOpen();

    std::vector<QString> kept;
    bool keyReplaced = false;
    if (login.vaultKeySealed && !login.vaultKeySealed->empty()) {
        SecretBytes accountKey = openAccountVaultKey(account.keys, *login.vaultKeySealed);
        account.keys.dispose();
        m_file.doc()->kdf = account.prelogin.kdf;
        m_file.doc()->salt = account.salt;
        m_file.doc()->vaultKeySealed = *login.vaultKeySealed;
        // Signing in again to the account this vault came from: same key, nothing to re-seal,
        // and the recovery copy still opens it.
        if (!(accountKey == *m_lock.vaultKey())) {
            kept = replaceVaultKey(std::move(accountKey));
            keyReplaced = true;
        }
    } else {
        // The account has no vault yet: it takes this one, which only works when it was
        // registered from it (same salt, and the account's password opens the local key).
        if (account.salt != m_file.doc()->salt)
            throw ApiException(errc::kVaultMismatch, "");
        try {
            SecretBytes check = openAccountVaultKey(account.keys, m_file.doc()->vaultKeySealed);
        } catch (const SealException &) {
            throw ApiException(errc::kVaultMismatch, "");
        }
        account.keys.dispose();
        QCoro::Task<void> put = m_service.api().putVaultKey(m_file.doc()->vaultKeySealed,
                                                            m_file.doc()->vaultKeyRecovery, m_file.doc()->recoveryAuth);
        co_await std::move(put);
        if (!m_file.doc())
            throw StateError(errc::kNoVault);
    }

    m_file.doc()->accountEmail = email;
    for (const VaultEntry &entry : std::as_const(m_file.doc()->entries))
        m_file.doc()->dirty.insert(entry.id);
    // Entries that do not open under the account's key would only reach other devices as
    // unreadable data.
    for (const QString &id : kept)
        m_file.doc()->dirty.remove(id);

    // Kept for the biometric copy below: a lock during the save takes the installed key away.
    std::optional<SecretBytes> newKey;
    if (keyReplaced)
        newKey = m_lock.vaultKey()->clone();
    QCoro::Task<VaultFile::SaveOutcome> saving = m_file.trySave();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        // Memory keeps the link and the new key; the next save writes them.
        m_sync.markPending();
        m_events.notify();
        std::rethrow_exception(saveFailure);
    }
    if (newKey) {
        // The stored biometric copy is of the previous key and would open nothing now.
        if (m_settings.biometricsEnabled()) {
            QCoro::Task<void> write = m_biometric.write(*newKey);
            co_await std::move(write);
        } else {
            QCoro::Task<void> drop = m_biometric.remove();
            co_await std::move(drop);
        }
    }
    m_sync.markPending();
    m_sync.clearError();
    m_events.notify();
    QCoro::Task<void> sync = m_sync.syncNow();
    co_await std::move(sync);
}

QCoro::Task<void> AccountLink::adoptAccount(QString email, QString password, std::optional<QString> emailCode,
                                            std::optional<QString> totp)
{
    const WipeOnExit wipePassword(password);
    // Never over a vault that is here: its items would be lost.
    if (m_file.doc())
        throw StateError(errc::kVaultExists);
    const std::uint64_t epoch = m_lock.epoch();
    QCoro::Task<AccountKeys> deriving = deriveAccountKeys(email, std::move(password));
    AccountKeys account = co_await std::move(deriving);
    const QString deviceId = detail::newUuid();

    QCoro::Task<LoginResult> signingIn = m_service.login(email, account.keys.authKey, deviceId, std::move(totp),
                                                         std::move(emailCode));
    const LoginResult login = co_await std::move(signingIn);
    if (!login.vaultKeySealed || login.vaultKeySealed->empty())
        throw ApiException(errc::kVaultMissing, "");
    SecretBytes vaultKey = openAccountVaultKey(account.keys, *login.vaultKeySealed);
    account.keys.dispose();
    if (m_file.doc())
        throw StateError(errc::kVaultExists);

    VaultDocument doc;
    doc.kdf = account.prelogin.kdf;
    doc.salt = account.salt;
    doc.vaultKeySealed = *login.vaultKeySealed;
    doc.accountEmail = email;
    doc.deviceId = deviceId;
    m_file.doc() = std::move(doc);
    QCoro::Task<VaultFile::SaveOutcome> saving = m_file.trySave();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        m_file.doc().reset(); // nothing is on this device yet; the restore can simply be repeated
        std::rethrow_exception(saveFailure);
    }

    QCoro::Task<VaultOpener::Outcome> finish = m_opener.finishUnlock(std::move(vaultKey), epoch);
    if (co_await std::move(finish) == VaultOpener::Outcome::superseded) {
        // A lock came on the way: the vault is here now, but stays closed.
        if (m_lock.state() == VaultState::noVault || m_lock.state() == VaultState::loading)
            m_lock.setState(VaultState::locked);
        m_events.notify();
    }
}

QCoro::Task<void> AccountLink::registerAccount(QString email, QString password)
{
    const WipeOnExit wipePassword(password);
    if (!m_file.doc())
        throw StateError(errc::kNoVault);
    // The account is made from what the password was checked against, even if the document
    // changes while the keys are derived.
    const ByteVector salt = m_file.doc()->salt;
    const KdfParams kdf = m_file.doc()->kdf;
    const std::string sealed = m_file.doc()->vaultKeySealed;
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), salt, kdf);
    MasterKeys keys = co_await std::move(derivation);
    {
        SecretBytes check = openAccountVaultKey(keys, sealed); // not the vault's password: fails here
    }
    if (!m_file.doc())
        throw StateError(errc::kNoVault);
    if (!m_file.doc()->deviceId)
        m_file.doc()->deviceId = detail::newUuid();
    const Json device = m_service.deviceInfo(m_file.doc()->deviceId);
    QCoro::Task<void> registering = m_service.api().registerAccount(email, keys.authKey, device, kdf, salt);
    co_await std::move(registering);
    keys.dispose();
    QCoro::Task<void> save = m_file.save();
    co_await std::move(save);
}

QCoro::Task<void> AccountLink::verifyEmail(QString email, QString code)
{
    QCoro::Task<void> verifying = m_service.api().verifyEmail(std::move(email), std::move(code));
    co_await std::move(verifying);
}

void AccountLink::unlinkInMemory()
{
    if (m_file.doc()) {
        m_file.doc()->accountEmail.reset();
        m_file.doc()->revision = 0;
    }
    m_sync.unlinked();
    m_lock.advanceEpoch();
}

QCoro::Task<void> AccountLink::logoutAccount()
{
    try {
        QCoro::Task<void> leaving = m_service.api().logout();
        co_await std::move(leaving);
    } catch (const ApiException &) {
        // Offline or an expired session: signing out here must still work.
    }
    m_service.api().setTokens(std::nullopt);
    const bool hadDocument = m_file.doc().has_value();
    unlinkInMemory();
    QCoro::Task<void> persist = m_service.persistTokens();
    co_await std::move(persist);
    std::exception_ptr saveFailure;
    if (hadDocument && m_file.doc()) {
        QCoro::Task<VaultFile::SaveOutcome> saving = m_file.trySave();
        saveFailure = (co_await std::move(saving)).failure;
    }
    m_events.notify();
    if (saveFailure)
        std::rethrow_exception(saveFailure);
}

QCoro::Task<DeletionOutcome> AccountLink::deleteAccount(QString password, std::optional<QString> totp, bool wipeLocal)
{
    const WipeOnExit wipePassword(password);
    if (!m_file.linked())
        throw ApiException(errc::kUnauthenticated, "");
    struct Running {
        bool &flag;
        explicit Running(bool &f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_deleting);
    const QString email = *m_file.doc()->accountEmail;
    QCoro::Task<AccountKeys> deriving = deriveAccountKeys(email, std::move(password));
    AccountKeys account = co_await std::move(deriving);
    if (!m_file.linked() || *m_file.doc()->accountEmail != email)
        throw ApiException(errc::kUnauthenticated, "");
    std::exception_ptr refused;
    bool sessionGone = false;
    bool unanswered = false;
    try {
        QCoro::Task<void> deleting = m_service.api().deleteAccount(account.keys.authKey, totp.value_or(QString()));
        co_await std::move(deleting);
    } catch (const ApiException &e) {
        sessionGone = e.sessionRefused();
        // No answer, or a failure on the service's side: it may have been carried out.
        unanswered = e.outcomeUnknown();
        refused = std::current_exception();
    } catch (...) {
        refused = std::current_exception();
    }
    account.keys.dispose();
    const bool sentBefore = m_sentDeletion && ServiceConnection::sameEmail(m_sentDeletion->email, email);
    if (refused && !(sessionGone && sentBefore)) {
        if (sessionGone) {
            // Signed out elsewhere or expired for good: this device can no longer reach the
            // account, so it stops claiming it.
            logLine(std::string("the service refused the session for good: signed out"));
            m_sentDeletion.reset();
            QCoro::Task<DeletionOutcome> dropping = dropLink(false);
            const DeletionOutcome outcome = co_await std::move(dropping);
            m_events.reportLinkEnded(LinkEnded{false, outcome});
        } else if (unanswered) {
            m_sentDeletion = SentDeletion{email, wipeLocal};
        } else {
            m_sentDeletion.reset(); // the service answered: the account is still there
        }
        std::rethrow_exception(refused);
    }
    if (refused)
        logLine(std::string("the account deletion sent earlier was carried out: its session is gone"));
    m_sentDeletion.reset();
    // The account is gone: from here the device follows, also when it was locked meanwhile.
    QCoro::Task<DeletionOutcome> dropping = dropLink(wipeLocal);
    const DeletionOutcome outcome = co_await std::move(dropping);
    co_return outcome;
}

QCoro::Task<DeletionOutcome> AccountLink::dropLink(bool wipeLocal)
{
    m_service.api().setTokens(std::nullopt);
    unlinkInMemory();
    try {
        QCoro::Task<void> persist = m_service.persistTokens();
        co_await std::move(persist);
    } catch (const std::exception &e) {
        // Forgotten in memory; a stale entry is refused at the next start as this one was.
        logLine("the stored sign-in tokens could not be deleted: " + describeError(e));
    }

    std::exception_ptr localFailure;
    if (wipeLocal) {
        m_lock.lock();
        m_file.doc().reset();
        m_lock.setState(VaultState::noVault);
        try {
            QCoro::Task<QString> wipe = m_file.store().wipe();
            co_await std::move(wipe);
        } catch (...) {
            localFailure = std::current_exception();
        }
        QCoro::Task<void> drop = m_biometric.remove();
        co_await std::move(drop);
    } else if (m_file.doc()) {
        // A failed save leaves the document unlinked in memory: the next save writes it.
        QCoro::Task<VaultFile::SaveOutcome> saving = m_file.trySave();
        localFailure = (co_await std::move(saving)).failure;
    }
    m_events.notify();
    if (!localFailure)
        co_return DeletionOutcome::done;
    const std::string what = wipeLocal ? "erasing" : "saving";
    try {
        std::rethrow_exception(localFailure);
    } catch (const std::exception &e) {
        logLine("account link ended; " + what + " the local vault failed: " + describeError(e));
    } catch (...) {
        logLine("account link ended; " + what + " the local vault failed");
    }
    co_return wipeLocal ? DeletionOutcome::notErased : DeletionOutcome::notSaved;
}

void AccountLink::sessionRefused()
{
    // A deletion under way reads the refusal itself; another refusal while one is handled, or
    // one after the link ended, adds nothing.
    if (m_deleting || m_endingSession || !m_file.linked())
        return;
    QCoro::Task<void> ending = endRefusedSession();
}

QCoro::Task<void> AccountLink::endRefusedSession()
{
    m_endingSession = true;
    const QString email = *m_file.doc()->accountEmail;
    const std::optional<SentDeletion> sent = std::exchange(m_sentDeletion, std::nullopt);
    const bool deleted = sent && ServiceConnection::sameEmail(sent->email, email);
    logLine(std::string(deleted ? "the account deletion sent earlier was carried out: its session is gone"
                                : "the service refused the session for good: signed out"));
    QCoro::Task<DeletionOutcome> dropping = dropLink(deleted && sent->wipeLocal);
    const DeletionOutcome outcome = co_await std::move(dropping);
    m_endingSession = false;
    m_events.reportLinkEnded(LinkEnded{deleted, outcome});
}

} // namespace corvane
