#include "core/key_operations.h"
#include "core/base/error_codes.h"

#include "core/crypto/recovery_key.h"
#include "core/crypto/seal.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/base/secret_string.h"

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
        throw StateError(errc::kRecoveryKeyWrong);
    }
}

} // namespace

bool OperationTurns::Wait::await_ready()
{
    if (turns.m_running)
        return false;
    turns.m_running = true;
    if (turns.m_changed)
        turns.m_changed();
    return true;
}

void OperationTurns::release()
{
    if (!m_waiting.empty()) {
        // The turn passes on directly: nothing else can slip in between.
        const std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        QMetaObject::invokeMethod(&m_context, [next] { next.resume(); }, Qt::QueuedConnection);
        return;
    }
    m_running = false;
    if (m_changed)
        m_changed();
}

KeyOperations::KeyOperations(KdfParams defaultKdf, const AppSettings &settings, VaultFile &file, LockState &lock,
                             VaultItems &items, BiometricCopy &biometric, VaultOpener &opener,
                             ServiceConnection &service, ModelEvents &events, std::function<void()> runningChanged)
    : m_defaultKdf(std::move(defaultKdf))
    , m_settings(settings)
    , m_file(file)
    , m_lock(lock)
    , m_items(items)
    , m_biometric(biometric)
    , m_opener(opener)
    , m_service(service)
    , m_events(events)
    , m_turns(std::move(runningChanged))
{
}

bool KeyOperations::canRecover() const
{
    const std::optional<VaultDocument> &doc = m_file.document();
    return doc && (doc->vaultKeyRecovery.has_value() || doc->linked());
}

QCoro::Task<QString> KeyOperations::createVault(QString password)
{
    const WipeOnExit wipePassword(password);
    // Never replace a loaded vault: its items would be lost.
    if (m_file.doc())
        throw StateError(errc::kVaultExists);
    const std::uint64_t epoch = m_lock.epoch();
    const ByteVector salt = newSalt();
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), salt, m_defaultKdf);
    MasterKeys keys = co_await std::move(derivation);
    if (m_file.doc())
        throw StateError(errc::kVaultExists);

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

    m_file.doc() = std::move(doc);
    QCoro::Task<VaultFile::SaveOutcome> saving = m_file.trySave();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        m_file.doc().reset(); // nothing was created
        std::rethrow_exception(saveFailure);
    }

    if (m_settings.biometricsEnabled()) {
        QCoro::Task<void> write = m_biometric.write(vaultKey);
        co_await std::move(write);
    }
    if (epoch != m_lock.epoch()) {
        // A lock came while the vault was being made: it exists now, but stays closed.
        m_lock.setState(VaultState::locked);
        m_events.notify();
        co_return qstr(formatted.text);
    }
    m_items.clear();
    m_lock.install(std::move(vaultKey));
    m_events.notify();
    co_return qstr(formatted.text);
}

QCoro::Task<bool> KeyOperations::verifyMasterPassword(QString password)
{
    const WipeOnExit wipePassword(password);
    if (!m_file.doc())
        co_return false;
    const std::string sealed = m_file.doc()->vaultKeySealed;
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), m_file.doc()->salt, m_file.doc()->kdf);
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

QCoro::Task<void> KeyOperations::restoreServiceKey(std::string vaultKeySealed,
                                                   std::optional<std::string> vaultKeyRecovery,
                                                   std::optional<std::string> recoveryAuth)
{
    try {
        QCoro::Task<void> put = m_service.api().putVaultKey(std::move(vaultKeySealed), std::move(vaultKeyRecovery),
                                                            std::move(recoveryAuth));
        co_await std::move(put);
    } catch (const std::exception &e) {
        logLine("could not put the previous vault key back on the service: " + detail::failureText(e));
    }
}

QCoro::Task<void> KeyOperations::changeMasterPassword(QString current, QString newPassword)
{
    const WipeOnExit wipeCurrent(current), wipeNew(newPassword);
    OperationTurns::Wait waiting = m_turns.take();
    co_await waiting;
    const OperationTurns::Turn turn(m_turns);
    if (!m_file.doc())
        throw StateError(errc::kNoVault);
    const std::string oldSealed = m_file.doc()->vaultKeySealed;
    QCoro::Task<MasterKeys> currentDerivation =
        deriveMasterKeys(std::move(current), m_file.doc()->salt, m_file.doc()->kdf);
    MasterKeys currentKeys = co_await std::move(currentDerivation);
    SecretBytes vaultKey = openVaultKey(currentKeys, oldSealed); // a wrong password fails here

    const ByteVector salt = newSalt();
    QCoro::Task<MasterKeys> newDerivation = deriveMasterKeys(std::move(newPassword), salt, m_defaultKdf);
    MasterKeys newKeys = co_await std::move(newDerivation);
    const std::string newSealed = seal(newKeys.wrapKey, vaultKey, detail::kVaultKeyLabel);
    vaultKey.clear();
    if (!m_file.doc())
        throw StateError(errc::kNoVault);

    const bool wasLinked = m_file.linked();
    if (wasLinked) {
        const std::optional<std::string> recoveryCopy = m_file.doc()->vaultKeyRecovery;
        const std::optional<std::string> recoveryAuth = m_file.doc()->recoveryAuth;
        QCoro::Task<void> put = m_service.api().putVaultKey(newSealed, recoveryCopy, recoveryAuth);
        co_await std::move(put);
        std::exception_ptr refused;
        try {
            QCoro::Task<void> change = m_service.api().changePassword(currentKeys.authKey, newKeys.authKey, salt);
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
    if (!m_file.doc()) {
        currentKeys.dispose();
        newKeys.dispose();
        throw StateError(errc::kNoVault);
    }

    // From here the change completes locally, also when the vault was locked meanwhile.
    const ByteVector oldSalt = m_file.doc()->salt;
    const std::optional<std::string> recoveryCopy = m_file.doc()->vaultKeyRecovery;
    const std::optional<std::string> recoveryAuth = m_file.doc()->recoveryAuth;
    m_file.doc()->kdf = m_defaultKdf;
    m_file.doc()->salt = salt;
    m_file.doc()->vaultKeySealed = newSealed;
    // Not written: the file keeps the old password, and so must memory. The account, when
    // linked, already took the new one: it is asked to take the old one back first.
    QCoro::Task<VaultFile::SaveOutcome> saving = m_file.trySave(VaultFile::OnFailure::callerReverts);
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        bool serviceBack = !wasLinked;
        if (wasLinked) {
            try {
                QCoro::Task<void> back = m_service.api().changePassword(newKeys.authKey, currentKeys.authKey, oldSalt);
                co_await std::move(back);
                QCoro::Task<void> put = m_service.api().putVaultKey(oldSealed, recoveryCopy, recoveryAuth);
                co_await std::move(put);
                serviceBack = true;
            } catch (const std::exception &e) {
                logLine("password change not saved locally and not taken back on the service: " + detail::failureText(e));
            }
        }
        currentKeys.dispose();
        newKeys.dispose();
        if (serviceBack) {
            m_file.revertToFile();
        } else {
            // The account keeps the new password: memory keeps it too, so that the next save
            // writes it and this device still opens what the account holds.
            logLine(std::string("password change accepted by the service but not saved locally; the next save retries"));
        }
        m_events.notify();
        std::rethrow_exception(saveFailure);
    }
    currentKeys.dispose();
    newKeys.dispose();
    m_events.notify();
}

QCoro::Task<QString> KeyOperations::regenerateRecoveryKit(QString password)
{
    const WipeOnExit wipePassword(password);
    const std::uint64_t epoch = m_lock.epoch();
    OperationTurns::Wait waiting = m_turns.take();
    co_await waiting;
    const OperationTurns::Turn turn(m_turns);
    if (!m_file.doc())
        throw StateError(errc::kNoVault);
    if (epoch != m_lock.epoch())
        throw StateError(errc::kLocked); // locked while waiting for the turn: nothing to show it on
    const std::string sealed = m_file.doc()->vaultKeySealed;
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), m_file.doc()->salt, m_file.doc()->kdf);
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
    if (!m_file.doc())
        throw StateError(errc::kNoVault);
    if (epoch != m_lock.epoch())
        throw StateError(errc::kLocked); // nothing has changed yet

    const bool wasLinked = m_file.linked();
    const std::string currentSealed = m_file.doc()->vaultKeySealed;
    Renewal renewal{newCopy, newAuth, m_file.doc()->vaultKeyRecovery, m_file.doc()->recoveryAuth};
    if (wasLinked) {
        QCoro::Task<void> put = m_service.api().putVaultKey(currentSealed, newCopy, newAuth);
        co_await std::move(put);
    }
    if (!m_file.doc() || epoch != m_lock.epoch()) {
        // The new copy reached the service only; the kit it belongs to will be shown nowhere.
        if (wasLinked) {
            QCoro::Task<void> restore = restoreServiceKey(currentSealed, renewal.oldCopy, renewal.oldAuth);
            co_await std::move(restore);
        }
        throw StateError(m_file.doc() ? errc::kLocked : errc::kNoVault);
    }
    m_file.doc()->vaultKeyRecovery = newCopy;
    m_file.doc()->recoveryAuth = newAuth;
    QCoro::Task<VaultFile::SaveOutcome> saving = m_file.trySave();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        // The new kit is never shown, so nothing may keep its copy: back to the old one here
        // and on the service.
        if (m_file.doc()) {
            m_file.doc()->vaultKeyRecovery = renewal.oldCopy;
            m_file.doc()->recoveryAuth = renewal.oldAuth;
        }
        if (wasLinked) {
            QCoro::Task<void> restore = restoreServiceKey(currentSealed, renewal.oldCopy, renewal.oldAuth);
            co_await std::move(restore);
        }
        std::rethrow_exception(saveFailure);
    }
    if (epoch != m_lock.epoch()) {
        // Locked while the file was written: the new kit would have to be shown over a locked
        // vault, where it could reset the master password. The previous kit stays in force.
        logLine(std::string("recovery kit renewal interrupted by a lock; the previous kit stays in force"));
        QCoro::Task<void> back = putBackPrevious(std::move(renewal));
        co_await std::move(back);
        throw StateError(errc::kLocked);
    }
    m_lastRenewal = std::move(renewal);
    m_events.notify();
    co_return qstr(formatted.text);
}

QCoro::Task<void> KeyOperations::putBackPrevious(Renewal renewal)
{
    if (!m_file.doc())
        co_return;
    const bool linked = m_file.linked();
    const std::string sealed = m_file.doc()->vaultKeySealed;
    m_file.doc()->vaultKeyRecovery = renewal.oldCopy;
    m_file.doc()->recoveryAuth = renewal.oldAuth;
    // The new kit is shown nowhere, and the service is put back too: memory keeps the previous
    // copy even when the file cannot take it yet, so that the next save writes it.
    QCoro::Task<VaultFile::SaveOutcome> saving = m_file.trySave(VaultFile::OnFailure::keep);
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure)
        logLine(std::string("previous recovery kit put back in memory but not saved; the next save writes it"));
    if (linked) {
        QCoro::Task<void> restore = restoreServiceKey(sealed, renewal.oldCopy, renewal.oldAuth);
        co_await std::move(restore);
    }
    m_events.notify();
}

QCoro::Task<void> KeyOperations::undoRenewal(QString kit)
{
    const WipeOnExit wipeKit(kit);
    OperationTurns::Wait waiting = m_turns.take();
    co_await waiting;
    const OperationTurns::Turn turn(m_turns);
    std::string auth;
    try {
        SecretBytes key = parseRecoveryKey(kit);
        RecoveryKeys recovery = deriveRecoveryKeys(key);
        key.clear();
        recovery.wrapKey.clear();
        auth = toBase64(recovery.auth);
        recovery.auth.clear();
    } catch (const std::exception &e) {
        logLine("recovery kit renewal not undone: " + detail::failureText(e));
        co_return;
    }
    // Only the latest renewal, and only while the vault still holds what it wrote: a later
    // renewal or a new vault key must not be rolled back.
    const std::optional<VaultDocument> &doc = m_file.document();
    if (!m_lastRenewal || m_lastRenewal->newAuth != auth || !doc || doc->recoveryAuth != auth
        || doc->vaultKeyRecovery != m_lastRenewal->newCopy) {
        logLine(std::string("recovery kit renewal not undone: that kit is no longer the vault's latest"));
        co_return;
    }
    Renewal renewal = std::move(*m_lastRenewal);
    m_lastRenewal.reset();
    QCoro::Task<void> back = putBackPrevious(std::move(renewal));
    co_await std::move(back);
    logLine(std::string("recovery kit renewal undone: its kit was never shown; the previous kit is in force again"));
}

QCoro::Task<void> KeyOperations::recoverWithKit(std::optional<QString> email, QString newPassword, QString recoveryKey,
                                                std::optional<QString> code)
{
    const WipeOnExit wipePassword(newPassword), wipeKey(recoveryKey);
    SecretBytes key = parseRecoveryKey(recoveryKey); // a malformed text fails before anything else
    const std::uint64_t epoch = m_lock.epoch();
    QCoro::Task<void> rereading = m_opener.rereadChangedFile();
    co_await std::move(rereading);
    std::optional<QString> account;
    if (email)
        account = email->trimmed().toLower();
    else if (m_file.doc() && m_file.doc()->accountEmail)
        account = *m_file.doc()->accountEmail;

    if (account && !account->isEmpty()) {
        QCoro::Task<void> recover = recoverThroughAccount(*account, std::move(newPassword), std::move(key),
                                                          std::move(code), epoch);
        co_await std::move(recover);
    } else {
        QCoro::Task<void> recover = recoverLocally(std::move(newPassword), std::move(key), epoch);
        co_await std::move(recover);
    }
}

QCoro::Task<void> KeyOperations::recoverLocally(QString newPassword, SecretBytes recoveryKey, std::uint64_t epoch)
{
    const WipeOnExit wipePassword(newPassword);
    if (!m_file.doc() || !m_file.doc()->vaultKeyRecovery)
        throw StateError(errc::kNoRecovery);
    RecoveryKeys recovery = deriveRecoveryKeys(recoveryKey);
    recoveryKey.clear();
    const std::string copy = *m_file.doc()->vaultKeyRecovery;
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
    if (!m_file.doc() || m_file.doc()->vaultKeyRecovery != copy)
        throw StateError(errc::kNoRecovery); // the vault changed while the keys were derived

    m_file.doc()->kdf = m_defaultKdf;
    m_file.doc()->salt = salt;
    m_file.doc()->vaultKeySealed = newSealed;
    if (!m_file.doc()->recoveryAuth)
        m_file.doc()->recoveryAuth = auth;
    // Not written: the document is the file's again (the old password), nothing was opened.
    QCoro::Task<void> saving = m_file.save();
    co_await std::move(saving);

    // The new password is in the file; a lock that came meanwhile keeps the vault closed.
    QCoro::Task<VaultOpener::Outcome> finish = m_opener.finishUnlock(std::move(vaultKey), epoch);
    if (co_await std::move(finish) == VaultOpener::Outcome::superseded)
        m_events.notify();
}

QCoro::Task<void> KeyOperations::recoverThroughAccount(QString email, QString newPassword, SecretBytes recoveryKey,
                                                       std::optional<QString> code, std::uint64_t epoch)
{
    const WipeOnExit wipePassword(newPassword); // when the service refuses before the derivation
    RecoveryKeys recovery = deriveRecoveryKeys(recoveryKey);
    recoveryKey.clear();
    const std::string auth = toBase64(recovery.auth);
    recovery.auth.clear();

    QCoro::Task<RecoverStartResult> start = m_service.api().recoverStart(email, auth, std::move(code));
    const RecoverStartResult started = co_await std::move(start);
    SecretBytes vaultKey = openRecoveryCopy(recovery.wrapKey, started.vaultKeyRecovery);
    recovery.wrapKey.clear();

    const ByteVector salt = newSalt();
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(newPassword), salt, m_defaultKdf);
    MasterKeys keys = co_await std::move(derivation);
    const std::string newSealed = seal(keys.wrapKey, vaultKey, detail::kVaultKeyLabel);
    const QString deviceId = m_file.doc() && m_file.doc()->deviceId ? *m_file.doc()->deviceId : detail::newUuid();

    const Json device = m_service.deviceInfo(deviceId);
    QCoro::Task<LoginResult> complete = m_service.api().recoverComplete(email, started.recoveryToken, keys.authKey,
                                                                        salt, newSealed, device);
    const LoginResult result = co_await std::move(complete);
    keys.dispose();
    QCoro::Task<void> persist = m_service.persistTokens();
    co_await std::move(persist);

    // The service has moved on: from here the document is written even when a lock came.
    const bool sameAccount = m_file.doc() && m_file.doc()->accountEmail
        && ServiceConnection::sameEmail(*m_file.doc()->accountEmail, email);
    if (sameAccount) {
        m_file.doc()->kdf = m_defaultKdf;
        m_file.doc()->salt = salt;
        m_file.doc()->vaultKeySealed = newSealed;
        m_file.doc()->vaultKeyRecovery = started.vaultKeyRecovery;
        m_file.doc()->recoveryAuth = auth;
        m_file.doc()->deviceId = deviceId;
    } else {
        if (m_file.doc()) {
            // A vault of no account or of another one: its entries, pushed or not, must not
            // vanish unseen. Its file goes aside first (a failure stops here, nothing lost).
            logLine(std::string("account recovery replaces a local vault of another or no account"));
            QCoro::Task<QString> aside = m_file.store().setAside(QStringLiteral("replaced by an account recovery"));
            co_await std::move(aside);
            m_file.forgetFile(); // the file holds no vault until the new one is written
        }
        VaultDocument doc;
        doc.kdf = m_defaultKdf;
        doc.salt = salt;
        doc.vaultKeySealed = result.vaultKeySealed.value_or(newSealed);
        doc.vaultKeyRecovery = started.vaultKeyRecovery;
        doc.recoveryAuth = auth;
        doc.accountEmail = email;
        doc.deviceId = deviceId;
        m_file.doc() = std::move(doc);
        m_items.clear();
    }

    QCoro::Task<VaultFile::SaveOutcome> saving = m_file.trySave();
    const std::exception_ptr saveFailure = (co_await std::move(saving)).failure;
    if (saveFailure) {
        // The document is the file's again: the previous vault under its old password, or none
        // when there was none or it was set aside above. The recovery can simply be repeated
        // (the recovery key opens the account's copy again); nothing of it stays installed.
        logLine(std::string("account recovery not saved locally; nothing of it is kept"));
        if (m_lock.state() == VaultState::unlocked)
            m_lock.lock();
        m_lock.setState(m_file.doc() ? VaultState::locked : VaultState::noVault);
        m_events.notify();
        std::rethrow_exception(saveFailure);
    }
    if (epoch != m_lock.epoch()) {
        // The vault is in the file now but stays closed; a key of the document it replaced
        // must not stay installed over it.
        if (m_lock.state() == VaultState::unlocked)
            m_lock.lock();
        if (m_lock.state() == VaultState::noVault || m_lock.state() == VaultState::loading)
            m_lock.setState(VaultState::locked);
        m_events.notify();
        co_return;
    }
    QCoro::Task<VaultOpener::Outcome> finish = m_opener.finishUnlock(std::move(vaultKey), epoch);
    if (co_await std::move(finish) == VaultOpener::Outcome::superseded)
        m_events.notify();
}

} // namespace corvane
