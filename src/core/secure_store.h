#pragma once
// The secure key store front: a few short secret texts (the cloud token pair, the biometric
// copy of the vault key) in the platform's protected store, with an in-memory copy that keeps
// the application working for this run when the platform store fails. Never writes a secret
// to a plain file.

#include "platform/keychain.h"

#include "core/base/task.h"
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

namespace corvane {

class SecureStore {
public:
    explicit SecureStore(std::unique_ptr<SecretBackend> backend);
    static SecureStore &instance(); // the process's store over the platform keychain

    // None of these fail.
    QCoro::Task<void> write(QString key, QString value);
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<void> remove(QString key);

private:
    void noteUnavailable();

    std::unique_ptr<SecretBackend> m_backend;
    QHash<QString, QString> m_memory;
    bool m_saidUnavailable = false;
};

} // namespace corvane
