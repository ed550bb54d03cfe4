// The endpoints of the cloud service, by family: authentication, the vault, the account.
// Each builds its request body and reads its answer; the transport (api_transport.cpp) does
// the rest.
#include "core/api/api_client.h"

#include <QUrl>

#include <stdexcept>

namespace corvane {

namespace {

// Standard base64 of a secret, straight into the request body.
Json secretBase64(const SecretBytes &key) { return Json(toBase64(key.span())); }

} // namespace

// ---- authentication ----------------------------------------------------------------------

QCoro::Task<PreloginResult> ApiClient::prelogin(QString email)
{
    Json body = Json::object();
    body["email"] = utf8(email);
    auto reply = send(makeCall("POST", QStringLiteral("/auth/prelogin"), std::move(body), false));
    const Json data = co_await reply;
    co_return detail::readPrelogin(data);
}

QCoro::Task<LoginResult> ApiClient::login(QString email, const SecretBytes &authKey, Json device,
                                          std::optional<QString> totp, std::optional<QString> code)
{
    Json body = Json::object();
    body["email"] = utf8(email);
    body["auth_key"] = secretBase64(authKey);
    body["device"] = std::move(device);
    if (totp)
        body["totp"] = utf8(*totp);
    if (code)
        body["code"] = utf8(*code);
    auto reply = send(makeCall("POST", QStringLiteral("/auth/login"), std::move(body), false));
    const Json data = co_await reply;
    LoginResult r = detail::readLogin(data);
    m_tokens = r.tokens;
    co_return r;
}

QCoro::Task<void> ApiClient::registerAccount(QString email, const SecretBytes &authKey, Json device,
                                             KdfParams kdf, ByteVector kdfSalt)
{
    Json body = Json::object();
    body["email"] = utf8(email);
    body["auth_key"] = secretBase64(authKey);
    body["kdf"] = kdf.toJson();
    body["kdf_salt"] = toBase64(kdfSalt);
    body["device"] = std::move(device);
    auto reply = send(makeCall("POST", QStringLiteral("/auth/register"), std::move(body), false));
    co_await reply;
}

QCoro::Task<void> ApiClient::verifyEmail(QString email, QString code)
{
    Json body = Json::object();
    body["email"] = utf8(email);
    body["code"] = utf8(code);
    auto reply = send(makeCall("POST", QStringLiteral("/auth/verify-email"), std::move(body), false));
    co_await reply;
}

QCoro::Task<void> ApiClient::logout()
{
    auto reply = send(makeCall("POST", QStringLiteral("/auth/logout"), std::nullopt, true));
    co_await reply;
}

QCoro::Task<RecoverStartResult> ApiClient::recoverStart(QString email, std::string recoveryAuth,
                                                        std::optional<QString> totp)
{
    Json body = Json::object();
    body["email"] = utf8(email);
    body["recovery_auth"] = std::move(recoveryAuth);
    if (totp)
        body["totp"] = utf8(*totp);
    auto reply = send(makeCall("POST", QStringLiteral("/auth/recover"), std::move(body), false));
    const Json data = co_await reply;
    co_return detail::readRecoverStart(data);
}

QCoro::Task<LoginResult> ApiClient::recoverComplete(QString email, std::string recoveryToken,
                                                    const SecretBytes &authKey, ByteVector kdfSalt,
                                                    std::string vaultKeySealed, Json device)
{
    Json body = Json::object();
    body["email"] = utf8(email);
    body["recovery_token"] = std::move(recoveryToken);
    body["auth_key"] = secretBase64(authKey);
    body["kdf"] = KdfParams::defaults().toJson();
    body["kdf_salt"] = toBase64(kdfSalt);
    body["vault_key_sealed"] = std::move(vaultKeySealed);
    body["device"] = std::move(device);
    auto reply = send(makeCall("POST", QStringLiteral("/auth/recover/complete"), std::move(body), false));
    const Json data = co_await reply;
    LoginResult r = detail::readLogin(data);
    m_tokens = r.tokens;
    co_return r;
}

// ---- vault -------------------------------------------------------------------------------

QCoro::Task<PullResult> ApiClient::pull(std::int64_t since)
{
    const QString path = QStringLiteral("/vault/items?since=%1&limit=500").arg(since);
    auto reply = send(makeCall("GET", path, std::nullopt, true));
    const Json data = co_await reply;
    co_return detail::readPull(data);
}

QCoro::Task<PushResult> ApiClient::push(std::int64_t baseRevision, std::vector<PushItem> items)
{
    Json list = Json::array();
    for (auto &item : items) {
        Json entry = Json::object();
        entry["id"] = utf8(item.id);
        entry["blob"] = item.blob ? Json(std::move(*item.blob)) : Json(nullptr);
        list.push_back(std::move(entry));
    }
    Json body = Json::object();
    body["base_revision"] = baseRevision;
    body["items"] = std::move(list);
    auto reply = send(makeCall("POST", QStringLiteral("/vault/items"), std::move(body), true));
    const Json data = co_await reply;
    co_return detail::readPush(data);
}

QCoro::Task<void> ApiClient::putVaultKey(std::string vaultKeySealed, std::optional<std::string> vaultKeyRecovery,
                                         std::optional<std::string> recoveryAuth)
{
    Json body = Json::object();
    body["vault_key_sealed"] = std::move(vaultKeySealed);
    if (vaultKeyRecovery)
        body["vault_key_recovery"] = std::move(*vaultKeyRecovery);
    if (recoveryAuth)
        body["recovery_auth"] = std::move(*recoveryAuth);
    auto reply = send(makeCall("PUT", QStringLiteral("/vault/key"), std::move(body), true));
    co_await reply;
}

// ---- account -----------------------------------------------------------------------------

QCoro::Task<Json> ApiClient::account()
{
    auto reply = send(makeCall("GET", QStringLiteral("/account"), std::nullopt, true));
    co_return co_await reply;
}

QCoro::Task<Json> ApiClient::devices()
{
    auto reply = send(makeCall("GET", QStringLiteral("/account/devices"), std::nullopt, true));
    const Json data = co_await reply;
    co_return detail::readDevices(data);
}

QCoro::Task<void> ApiClient::revokeDevice(QString id)
{
    // One path segment whatever the id holds: "/", "?" or "#" must not reach another endpoint.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw std::invalid_argument("device id must be a non-empty path segment");
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(id));
    auto reply = send(makeCall("DELETE", QStringLiteral("/account/devices/") + segment, std::nullopt, true));
    co_await reply;
}

QCoro::Task<void> ApiClient::changePassword(const SecretBytes &authKey, const SecretBytes &newAuthKey,
                                            ByteVector newKdfSalt)
{
    Json body = Json::object();
    body["auth_key"] = secretBase64(authKey);
    body["new_auth_key"] = secretBase64(newAuthKey);
    body["kdf"] = KdfParams::defaults().toJson();
    body["kdf_salt"] = toBase64(newKdfSalt);
    auto reply = send(makeCall("POST", QStringLiteral("/account/password"), std::move(body), true));
    co_await reply;
}

QCoro::Task<Json> ApiClient::totpSetup()
{
    auto reply = send(makeCall("POST", QStringLiteral("/account/totp/setup"), std::nullopt, true));
    co_return co_await reply;
}

QCoro::Task<void> ApiClient::totpEnable(QString code)
{
    Json body = Json::object();
    body["code"] = utf8(code);
    auto reply = send(makeCall("POST", QStringLiteral("/account/totp/enable"), std::move(body), true));
    co_await reply;
}

QCoro::Task<void> ApiClient::totpDisable(QString code)
{
    Json body = Json::object();
    body["code"] = utf8(code);
    auto reply = send(makeCall("POST", QStringLiteral("/account/totp/disable"), std::move(body), true));
    co_await reply;
}

QCoro::Task<void> ApiClient::deleteAccount(const SecretBytes &authKey, QString totp)
{
    Json body = Json::object();
    body["auth_key"] = secretBase64(authKey);
    if (!totp.isEmpty())
        body["totp"] = utf8(totp);
    auto reply = send(makeCall("DELETE", QStringLiteral("/account"), std::move(body), true));
    co_await reply;
}

} // namespace corvane
