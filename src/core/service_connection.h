#pragma once
// The client of the cloud service and the sign-in tokens it keeps in the secure store across
// starts, with the description of this device that sign-in, registration and recovery send.

#include "core/api/api_client.h"
#include "core/crypto/bytes.h"
#include "core/base/json.h"
#include "core/secure_store.h"

#include "core/base/task.h"
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// The secure-store entry of the token pair.
inline const QString kTokensKey = QStringLiteral("corvant.api.tokens");

class ServiceConnection {
public:
    ServiceConnection(QString apiBase, SecureStore &secure);
    ServiceConnection(const ServiceConnection &) = delete;
    ServiceConnection &operator=(const ServiceConnection &) = delete;

    ApiClient &api() { return *m_api; }
    // Gives the client the stored token pair; a malformed entry is ignored.
    QCoro::Task<void> restoreTokens();
    // Writes the client's current token pair to the secure store, or deletes the entry.
    QCoro::Task<void> persistTokens();
    // Signs in as this device and stores the token pair the service answers with.
    QCoro::Task<LoginResult> login(QString email, const SecretBytes &authKey, QString deviceId,
                                   std::optional<QString> totp, std::optional<QString> emailCode);

    // The device description sent at sign-in, registration and recovery.
    Json deviceInfo(const std::optional<QString> &clientId) const;
    // E-mail addresses compare trimmed and case-insensitively.
    static bool sameEmail(const QString &a, const QString &b);

private:
    SecureStore &m_secure;
    std::unique_ptr<ApiClient> m_api;
};

} // namespace corvane
