#pragma once
// Backend of the secure key store: the platform's per-user protected secret storage.

#include "core/base/task.h"
#include <QString>
#include <memory>

namespace corvane {

enum class BackendStatus { ok, notFound, failed };

struct BackendRead {
    BackendStatus status = BackendStatus::failed;
    QString value;
};

class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual QCoro::Task<BackendRead> read(QString key) = 0;
    virtual QCoro::Task<BackendStatus> write(QString key, QString value) = 0;
    virtual QCoro::Task<BackendStatus> remove(QString key) = 0;
};

// QtKeychain under the service name "Corvane" (libsecret on Linux, DPAPI on Windows).
// It never falls back to a plain file.
std::unique_ptr<SecretBackend> makeKeychainBackend();

} // namespace corvane
