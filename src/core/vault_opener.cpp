#include "core/vault_opener.h"
#include "core/base/error_codes.h"

#include "core/crypto/kdf.h"
#include "core/crypto/seal.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/base/secret_string.h"

#include <exception>
#include <utility>

namespace corvane {

VaultOpener::VaultOpener(BiometricPromptFn prompt, AppSettings &settings, VaultFile &file, LockState &lock,
                         VaultItems &items, BiometricCopy &biometric, ServiceConnection &service, ModelEvents &events)
    : m_prompt(std::move(prompt))
    , m_settings(settings)
    , m_file(file)
    , m_lock(lock)
    , m_items(items)
    , m_biometric(biometric)
    , m_service(service)
    , m_events(events)
{
}

QCoro::Task<void> VaultOpener::start()
{
    m_settings.read();
    QCoro::Task<void> loading = m_file.load();
    co_await std::move(loading);
    QCoro::Task<void> restoring = m_service.restoreTokens();
    co_await std::move(restoring);
    m_lock.setState(m_file.document() ? VaultState::locked : VaultState::noVault);
    m_events.notify();
}

QCoro::Task<void> VaultOpener::rereadChangedFile()
{
    // Locked, the program holds nothing the file lacks: a file that another program changed
    // meanwhile (a sync tool, a backup restore) is read again as the start reads it, rather than
    // opened from memory and written over later. One that cannot be read takes the start's
    // path too: kept, and the welcome screen says so.
    if (m_lock.state() != VaultState::locked && m_lock.state() != VaultState::noVault)
        co_return;
    QCoro::Task<bool> reading = m_file.reloadIfChanged();
    if (!co_await std::move(reading))
        co_return;
    if (m_lock.state() == VaultState::locked || m_lock.state() == VaultState::noVault)
        m_lock.setState(m_file.document() ? VaultState::locked : VaultState::noVault);
    m_events.notify();
}

QCoro::Task<void> VaultOpener::unlock(QString password)
{
    const WipeOnExit wipePassword(password);
    // Taken before the first wait: a lock that comes during any of them wins.
    const std::uint64_t epoch = m_lock.epoch();
    QCoro::Task<void> rereading = rereadChangedFile();
    co_await std::move(rereading);
    if (!m_file.document())
        throw StateError(errc::kNoVault);
    if (m_lock.unlockDelayRemaining())
        throw StateError(errc::kThrottled);
    // The document may change while the keys are derived: open what was there at the start.
    const VaultDocument &doc = *m_file.document();
    const std::string sealed = doc.vaultKeySealed;
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), doc.salt, doc.kdf);
    MasterKeys keys = co_await std::move(derivation);

    SecretBytes vaultKey;
    try {
        vaultKey = open(keys.wrapKey, sealed, detail::kVaultKeyLabel);
    } catch (const SealException &) {
        keys.dispose();
        m_lock.countFailedUnlock();
        throw;
    }
    keys.dispose();
    QCoro::Task<Outcome> finish = finishUnlock(std::move(vaultKey), epoch);
    co_await std::move(finish);
}

QCoro::Task<VaultOpener::Outcome> VaultOpener::finishUnlock(SecretBytes vaultKey, std::uint64_t epoch, bool rejectStale)
{
    // Everything is built in locals and installed at the end, so a failure or a lock on the
    // way leaves no key and no item in clear behind (the locals zero themselves).
    if (epoch != m_lock.epoch())
        co_return Outcome::superseded;
    if (!m_file.document())
        throw StateError(errc::kNoVault);
    if (vaultKey.size() != kSealKeySize)
        throw FormatException("the vault key has the wrong length");

    // The entries as they are now, opened off this thread; the document may change meanwhile.
    QCoro::Task<VaultItems::Opened> opening =
        VaultItems::openEntriesInWorkers(vaultKey.clone(), m_file.document()->entries.snapshot());
    VaultItems::Opened opened = co_await std::move(opening);
    if (epoch != m_lock.epoch())
        co_return Outcome::superseded;
    if (!m_file.document())
        throw StateError(errc::kNoVault);
    if (rejectStale && opened.nonEmpty > 0 && opened.items.isEmpty())
        co_return Outcome::staleKey;
    for (const auto &[id, why] : opened.unreadable)
        logLine("item " + utf8(id) + " unreadable: " + why);

    if (m_settings.biometricsEnabled()) {
        QCoro::Task<void> write = m_biometric.write(vaultKey);
        co_await std::move(write);
        if (epoch != m_lock.epoch())
            co_return Outcome::superseded;
    }

    // Housekeeping that cannot be written must not keep the user out of the vault: the expired
    // entries then stay in the trash, as in the file, and the next unlock tries again.
    try {
        QCoro::Task<bool> purge = m_items.purgeExpiredTrash(opened.items);
        co_await std::move(purge);
    } catch (const std::exception &e) {
        logLine("trash purge not saved: " + describeError(e));
    }
    if (epoch != m_lock.epoch())
        co_return Outcome::superseded;
    if (!m_file.document())
        throw StateError(errc::kNoVault);

    m_items.install(std::move(opened.items));
    m_lock.install(std::move(vaultKey));
    m_events.notify();
    if (m_file.linked())
        m_events.startSync();
    co_return Outcome::installed;
}

QCoro::Task<bool> VaultOpener::unlockWithBiometrics(QString reason)
{
    if (!m_file.document() || !m_prompt)
        co_return false;
    const std::uint64_t epoch = m_lock.epoch();
    QCoro::Task<std::optional<QString>> read = m_biometric.read();
    std::optional<QString> stored = co_await std::move(read);
    if (!stored)
        co_return false;

    bool approved = false;
    try {
        QCoro::Task<bool> ask = m_prompt(std::move(reason));
        approved = co_await std::move(ask);
    } catch (...) {
        approved = false;
    }
    if (!approved)
        co_return false;
    // The copy is of the key of the file last read: a file another program put there since is
    // read again first (a copy that opens nothing of it is then dropped below).
    QCoro::Task<void> rereading = rereadChangedFile();
    co_await std::move(rereading);
    if (!m_file.document())
        co_return false;

    std::string text = stored->toStdString();
    stored.reset();
    SecretBytes vaultKey;
    std::exception_ptr undecodable;
    try {
        vaultKey = secretFromBase64(text);
    } catch (...) {
        undecodable = std::current_exception();
    }
    zeroString(text);
    if (undecodable) {
        // It can never open the vault: drop it so that the prompt is not offered again.
        logLine(std::string("biometric copy of the vault key is not valid base64; deleted"));
        QCoro::Task<void> drop = m_biometric.remove();
        co_await std::move(drop);
        std::rethrow_exception(undecodable);
    }
    if (vaultKey.size() != kSealKeySize) {
        logLine(std::string("biometric copy of the vault key has the wrong length; deleted"));
        QCoro::Task<void> drop = m_biometric.remove();
        co_await std::move(drop);
        co_return false;
    }

    QCoro::Task<Outcome> finish = finishUnlock(std::move(vaultKey), epoch, true);
    const Outcome outcome = co_await std::move(finish);
    if (outcome == Outcome::staleKey) {
        logLine(std::string("biometric copy of the vault key opens no item of this vault; deleted"));
        QCoro::Task<void> drop = m_biometric.remove();
        co_await std::move(drop);
        co_return false;
    }
    co_return outcome == Outcome::installed;
}

} // namespace corvane
