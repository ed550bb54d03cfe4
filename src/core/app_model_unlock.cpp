// Unlocking, locking and the timers that run while the vault is unlocked.

#include "core/app_model.h"
#include "core/crypto/kdf.h"
#include "core/crypto/seal.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/vault/codec.h"

#include <QSet>

#include <exception>
#include <utility>

namespace corvane {

using namespace std::chrono_literals;

namespace {
constexpr auto kIdleCheckInterval = std::chrono::milliseconds(20s);
constexpr auto kSyncInterval = std::chrono::milliseconds(300s);

// The items in clear stay in memory while the vault is open. Field keys repeat in every item
// ("url", "password", ...), so each item refers to one shared copy of each key, and its
// field list keeps no spare capacity: a large vault then costs under three times the size
// of its items' text instead of well over.
class FieldKeyPool {
public:
    const QString &shared(const QString &key)
    {
        auto it = m_keys.constFind(key);
        if (it == m_keys.constEnd())
            it = m_keys.insert(key);
        return *it;
    }

private:
    QSet<QString> m_keys;
};

void compactFields(ItemData &item, FieldKeyPool &pool)
{
    FieldMap fields;
    for (const auto &[key, value] : item.fields)
        fields.set(pool.shared(key), value);
    item.fields = FieldMap(fields); // a copy allocates exactly what it holds
}
} // namespace

std::chrono::seconds unlockWaitAfterFailures(std::int64_t failures)
{
    if (failures >= 5)
        return 300s;
    if (failures == 4)
        return 60s;
    if (failures == 3)
        return 30s;
    return 0s;
}

std::optional<std::chrono::microseconds> AppModel::unlockDelayRemaining() const
{
    if (!m_unlockBlockedUntil)
        return std::nullopt;
    const auto left = *m_unlockBlockedUntil - m_clock->now();
    if (left < 0us)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::microseconds>(left);
}

bool AppModel::canRecover() const
{
    return m_doc && (m_doc->vaultKeyRecovery.has_value() || m_doc->linked());
}

void AppModel::countFailedUnlock()
{
    ++m_failedUnlocks;
    const auto wait = unlockWaitAfterFailures(m_failedUnlocks);
    if (wait > 0s)
        m_unlockBlockedUntil = m_clock->now() + wait;
    notify();
}

QCoro::Task<void> AppModel::unlock(QString password)
{
    if (!m_doc)
        throw StateError("no vault");
    if (unlockDelayRemaining())
        throw StateError("throttled");
    const std::uint64_t epoch = m_epoch;
    // The document may change while the keys are derived: open what was there at the start.
    const std::string sealed = m_doc->vaultKeySealed;
    QCoro::Task<MasterKeys> derivation = deriveMasterKeys(std::move(password), m_doc->salt, m_doc->kdf);
    MasterKeys keys = co_await std::move(derivation);

    SecretBytes vaultKey;
    try {
        vaultKey = open(keys.wrapKey, sealed, detail::kVaultKeyLabel);
    } catch (const SealException &) {
        keys.dispose();
        countFailedUnlock();
        throw;
    }
    keys.dispose();
    QCoro::Task<UnlockOutcome> finish = finishUnlock(std::move(vaultKey), epoch);
    co_await std::move(finish);
}

QCoro::Task<AppModel::UnlockOutcome> AppModel::finishUnlock(SecretBytes vaultKey, std::uint64_t epoch, bool rejectStale)
{
    // Everything is built in locals and installed at the end, so a failure or a lock on the
    // way leaves no key and no item in clear behind (the locals zero themselves).
    if (epoch != m_epoch)
        co_return UnlockOutcome::superseded;
    if (!m_doc)
        throw StateError("no vault");
    if (vaultKey.size() != kSealKeySize)
        throw FormatException("the vault key has the wrong length");

    QHash<QString, ItemData> items;
    items.reserve(m_doc->entries.size());
    std::vector<std::pair<QString, std::string>> unreadable;
    qsizetype nonEmpty = 0;
    FieldKeyPool keys;
    for (const VaultEntry &entry : m_doc->entries) {
        if (entry.blob.empty())
            continue;
        ++nonEmpty;
        // One damaged entry never stops an unlock, whatever the failure.
        try {
            ItemData item = decryptItem(vaultKey, entry.id, entry.blob);
            compactFields(item, keys);
            items.emplace(entry.id, std::move(item));
        } catch (const std::exception &e) {
            unreadable.emplace_back(entry.id, detail::failureText(e));
        }
    }
    if (rejectStale && nonEmpty > 0 && items.isEmpty())
        co_return UnlockOutcome::staleKey;
    for (const auto &[id, why] : unreadable)
        logLine("item " + utf8(id) + " unreadable: " + why);

    if (m_biometricsEnabled) {
        QCoro::Task<void> write = writeBiometricCopy(vaultKey);
        co_await std::move(write);
        if (epoch != m_epoch)
            co_return UnlockOutcome::superseded;
    }

    // Housekeeping that cannot be written must not keep the user out of the vault: the
    // purged entries stay purged in memory and reach the file with the next save.
    try {
        QCoro::Task<bool> purge = purgeExpiredTrash(items);
        co_await std::move(purge);
    } catch (const std::exception &e) {
        logLine("trash purge not saved: " + describeError(e));
    }
    if (epoch != m_epoch)
        co_return UnlockOutcome::superseded;
    if (!m_doc)
        throw StateError("no vault");

    m_vaultKey = std::move(vaultKey);
    m_items = std::move(items);
    m_failedUnlocks = 0;
    m_unlockBlockedUntil.reset();
    m_state = VaultState::unlocked;
    startUnlockedTimers();
    notify();
    if (linked())
        startSync();
    co_return UnlockOutcome::installed;
}

QCoro::Task<bool> AppModel::unlockWithBiometrics(QString reason)
{
    if (!m_doc || !m_biometricPrompt)
        co_return false;
    const std::uint64_t epoch = m_epoch;
    QCoro::Task<std::optional<QString>> read = m_secure->read(kBioVaultKey);
    std::optional<QString> stored = co_await std::move(read);
    if (!stored)
        co_return false;

    bool approved = false;
    try {
        QCoro::Task<bool> ask = m_biometricPrompt(std::move(reason));
        approved = co_await std::move(ask);
    } catch (...) {
        approved = false;
    }
    if (!approved)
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
        QCoro::Task<void> drop = deleteBiometricCopy();
        co_await std::move(drop);
        std::rethrow_exception(undecodable);
    }
    if (vaultKey.size() != kSealKeySize) {
        logLine(std::string("biometric copy of the vault key has the wrong length; deleted"));
        QCoro::Task<void> drop = deleteBiometricCopy();
        co_await std::move(drop);
        co_return false;
    }

    QCoro::Task<UnlockOutcome> finish = finishUnlock(std::move(vaultKey), epoch, true);
    const UnlockOutcome outcome = co_await std::move(finish);
    if (outcome == UnlockOutcome::staleKey) {
        logLine(std::string("biometric copy of the vault key opens no item of this vault; deleted"));
        QCoro::Task<void> drop = deleteBiometricCopy();
        co_await std::move(drop);
        co_return false;
    }
    co_return outcome == UnlockOutcome::installed;
}

QCoro::Task<bool> AppModel::biometricsAvailable()
{
    if (!m_biometricsEnabled)
        co_return false;
    QCoro::Task<std::optional<QString>> read = m_secure->read(kBioVaultKey);
    const std::optional<QString> stored = co_await std::move(read);
    co_return stored.has_value();
}

QCoro::Task<void> AppModel::writeBiometricCopy(const SecretBytes &vaultKey)
{
    // The text is made before the first wait: the key may be gone by the time it resumes.
    std::string text = toBase64(vaultKey);
    QString value = qstr(text);
    zeroString(text);
    QCoro::Task<void> write = m_secure->write(kBioVaultKey, std::move(value));
    co_await std::move(write);
}

QCoro::Task<void> AppModel::deleteBiometricCopy()
{
    QCoro::Task<void> remove = m_secure->remove(kBioVaultKey);
    co_await std::move(remove);
}

QCoro::Task<void> AppModel::setBiometricsEnabled(bool on)
{
    m_biometricsEnabled = on;
    if (on && m_vaultKey) {
        QCoro::Task<void> write = writeBiometricCopy(*m_vaultKey);
        co_await std::move(write);
    } else if (!on) {
        QCoro::Task<void> drop = deleteBiometricCopy();
        co_await std::move(drop);
    }
    m_prefs->setValue(QStringLiteral("biometricsEnabled"), on);
    notify();
}

void AppModel::lock()
{
    if (m_vaultKey) {
        m_vaultKey->clear();
        m_vaultKey.reset();
    }
    m_items.clear();
    stopUnlockedTimers();
    if (m_state == VaultState::unlocked)
        m_state = VaultState::locked;
    ++m_epoch;
    notify();
}

void AppModel::startUnlockedTimers()
{
    if (m_idleTimer)
        m_idleTimer->cancel();
    m_idleTimer = m_scheduler->periodic(kIdleCheckInterval, [this] { idleTick(); });
    if (m_syncTimer)
        m_syncTimer->cancel();
    m_syncTimer = m_scheduler->periodic(kSyncInterval, [this] { syncTick(); });
    markActivity();
}

void AppModel::stopUnlockedTimers()
{
    for (auto *timer : {&m_idleTimer, &m_syncTimer, &m_pushTimer}) {
        if (*timer)
            (*timer)->cancel();
        timer->reset();
    }
}

bool AppModel::idleLongerThanAutoLock(Timestamp since) const
{
    return m_clock->now() - since > std::chrono::minutes(m_autoLockMinutes);
}

void AppModel::idleTick()
{
    if (m_state == VaultState::unlocked && idleLongerThanAutoLock(m_lastActivity))
        lock();
}

void AppModel::syncTick()
{
    if (m_state == VaultState::unlocked && linked())
        startSync();
}

void AppModel::markActivity()
{
    m_lastActivity = m_clock->now();
}

void AppModel::onLifecyclePaused()
{
    m_pausedAt = m_clock->now();
}

void AppModel::onLifecycleResumed()
{
    const std::optional<Timestamp> since = std::exchange(m_pausedAt, std::nullopt);
    if (!since || m_state != VaultState::unlocked)
        return;
    if (idleLongerThanAutoLock(*since))
        lock();
}

void AppModel::onLifecycleDetached()
{
    lock();
}

} // namespace corvane
