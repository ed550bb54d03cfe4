/*
 * Keeps a base64 copy of the vault key in the secure store under kBioVaultKey, gated by the
 * biometric setting and the injected platform-support check. write asks for support before storing
 * anything. setEnabled checks support first, so a refusal changes nothing, then writes or removes
 * the copy. Each awaited task sits in a named local first.
 */
#include "core/biometric_copy.h"

#include "core/base/error_codes.h"
#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/base/log.h"

#include <string>
#include <utility>

namespace corvane {

BiometricCopy::BiometricCopy(SecureStore &secure, AppSettings &settings, const LockState &lock, ModelEvents &events,
                             BiometricSupportFn supported)
    : m_secure(secure)
    , m_settings(settings)
    , m_lock(lock)
    , m_events(events)
    , m_supported(std::move(supported))
{
}

QCoro::Task<std::optional<QString>> BiometricCopy::read()
{
    return m_secure.read(kBioVaultKey);
}

QCoro::Task<bool> BiometricCopy::supported()
{
    if (!m_supported)
        co_return false;
    bool answer = false;
    try {
        QCoro::Task<bool> asking = m_supported();
        answer = co_await std::move(asking);
    } catch (const std::exception &e) {
        // Any exception from the support check is logged and read as "no prompt", so write stores
        // nothing and setEnabled(true) refuses.
        logLine("biometric prompt support unknown, taken as none: " + describeError(e));
        answer = false;
    }
    co_return answer;
}

QCoro::Task<void> BiometricCopy::write(const SecretBytes &vaultKey)
{
    std::string text = toBase64(vaultKey);
    QString value = qstr(text);
    // The std::string form is zeroed before the first wait, leaving value as the holder of the key
    // text.
    zeroString(text);
    QCoro::Task<bool> asking = supported();
    if (!co_await std::move(asking)) {
        // No prompt would guard the copy: the key stays out of the secure store.
        value.fill(QChar(0));
        co_return;
    }
    QCoro::Task<void> writing = m_secure.write(kBioVaultKey, std::move(value));
    co_await std::move(writing);
}

QCoro::Task<void> BiometricCopy::remove()
{
    QCoro::Task<void> removing = m_secure.remove(kBioVaultKey);
    co_await std::move(removing);
}

QCoro::Task<bool> BiometricCopy::available()
{
    if (!m_settings.biometricsEnabled())
        co_return false;
    QCoro::Task<std::optional<QString>> reading = read();
    const std::optional<QString> stored = co_await std::move(reading);
    co_return stored.has_value();
}

QCoro::Task<void> BiometricCopy::setEnabled(bool on)
{
    if (on) {
        QCoro::Task<bool> asking = supported();
        if (!co_await std::move(asking))
            throw StateError(errc::kBiometricsUnsupported);
    }
    // The in-memory setting changes before the write or removal. It is stored and notified only if
    // that step does not throw.
    m_settings.setBiometricsEnabled(on);
    // With the setting on but the vault locked there is no key, so no copy is written now.
    if (on && m_lock.vaultKey()) {
        QCoro::Task<void> writing = write(*m_lock.vaultKey());
        co_await std::move(writing);
    } else if (!on) {
        QCoro::Task<void> removing = remove();
        co_await std::move(removing);
    }
    m_settings.storeBiometricsEnabled(on);
    m_events.notify();
}

} // namespace corvane
