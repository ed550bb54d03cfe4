#include "core/secure_store.h"

#include "core/base/log.h"

namespace corvane {

SecureStore::SecureStore(std::unique_ptr<SecretBackend> backend) : m_backend(std::move(backend)) {}

SecureStore &SecureStore::instance()
{
    static SecureStore store(makeKeychainBackend());
    return store;
}

void SecureStore::noteUnavailable()
{
    if (m_saidUnavailable)
        return;
    m_saidUnavailable = true;
    logLine(std::string("secure store unavailable; keeping its entries in memory for this run"));
}

QCoro::Task<void> SecureStore::write(QString key, QString value)
{
    m_memory.insert(key, value);
    BackendStatus status = BackendStatus::failed;
    try {
        status = co_await m_backend->write(key, value);
    } catch (...) {
    }
    if (status != BackendStatus::ok)
        noteUnavailable();
}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key)
{
    BackendRead r;
    try {
        r = co_await m_backend->read(key);
    } catch (...) {
        r.status = BackendStatus::failed;
    }
    // An empty entry is what a failed delete leaves behind: it reads as absent.
    if (r.status == BackendStatus::ok && !r.value.isEmpty())
        co_return r.value;
    auto it = m_memory.constFind(key);
    if (it != m_memory.constEnd())
        co_return *it;
    co_return std::nullopt;
}

QCoro::Task<void> SecureStore::remove(QString key)
{
    m_memory.remove(key);
    BackendStatus status = BackendStatus::failed;
    try {
        status = co_await m_backend->remove(key);
    } catch (...) {
    }
    if (status == BackendStatus::failed) {
        // The secret may still be stored: overwrite it so that it cannot be read back.
        BackendStatus overwrite = BackendStatus::failed;
        try {
            overwrite = co_await m_backend->write(key, QString());
        } catch (...) {
        }
        logLine("secure store delete of " + key.toStdString()
                + (overwrite == BackendStatus::ok ? " failed; entry overwritten with an empty value"
                                                  : " failed; the entry could not be overwritten"));
    }
}

} // namespace corvane
