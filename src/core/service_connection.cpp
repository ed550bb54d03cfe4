#include "core/service_connection.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/crypto/bytes.h"
#include "core/store_channel.h"

#include <QSysInfo>

#include <string>

namespace corvane {

namespace {

QCoro::Task<void> storeTokens(SecureStore *secure, TokenPair pair)
{
    Json j = Json::object();
    j["a"] = utf8(pair.access);
    j["r"] = utf8(pair.refresh);
    std::string text = dumpCompact(j);
    QCoro::Task<void> write = secure->write(kTokensKey, qstr(text));
    co_await std::move(write);
    zeroString(text);
}

} // namespace

ServiceConnection::ServiceConnection(QString apiBase, SecureStore &secure) : m_secure(secure)
{
    SecureStore *store = &secure;
    m_api = std::make_unique<ApiClient>(std::move(apiBase),
                                        [store](TokenPair pair) { return storeTokens(store, std::move(pair)); });
}

QCoro::Task<void> ServiceConnection::restoreTokens()
{
    QCoro::Task<std::optional<QString>> reading = m_secure.read(kTokensKey);
    const std::optional<QString> stored = co_await std::move(reading);
    if (!stored)
        co_return;
    try {
        const Json j = parseJson(stored->toStdString());
        if (j.is_discarded()) // not JSON, or nested past the bound
            throw FormatException("stored tokens are not JSON");
        if (j.is_object()) {
            auto a = j.find("a");
            auto r = j.find("r");
            if (a != j.end() && r != j.end() && a->is_string() && r->is_string())
                m_api->setTokens(TokenPair{qstr(a->get<std::string>()), qstr(r->get<std::string>())});
        }
    } catch (...) {
        // A malformed entry is ignored: the client starts without tokens. Only the type is
        // logged: the parser's message quotes what it read, and that is a token.
        logLine(std::string("stored sign-in tokens ignored: ") + currentErrorTypeName());
    }
}

QCoro::Task<void> ServiceConnection::persistTokens()
{
    if (const auto &pair = m_api->tokens()) {
        QCoro::Task<void> write = storeTokens(&m_secure, *pair);
        co_await std::move(write);
    } else {
        QCoro::Task<void> remove = m_secure.remove(kTokensKey);
        co_await std::move(remove);
    }
}

QCoro::Task<LoginResult> ServiceConnection::login(QString email, const SecretBytes &authKey, QString deviceId,
                                                  std::optional<QString> totp, std::optional<QString> emailCode)
{
    QCoro::Task<LoginResult> signingIn = m_api->login(std::move(email), authKey, deviceInfo(deviceId), std::move(totp),
                                                      std::move(emailCode));
    LoginResult login = co_await std::move(signingIn);
    QCoro::Task<void> persist = persistTokens();
    co_await std::move(persist);
    co_return login;
}

Json ServiceConnection::deviceInfo(const std::optional<QString> &clientId) const
{
#if defined(Q_OS_WIN)
    const char *platform = "windows";
#elif defined(Q_OS_MACOS)
    const char *platform = "macos";
#else
    const char *platform = "linux";
#endif
    Json device = Json::object();
    device["name"] = utf8(QSysInfo::machineHostName());
    device["platform"] = platform;
    device["client_id"] = clientId ? utf8(*clientId) : std::string();
    device["store"] = StoreChannels::name(StoreChannels::current());
    return device;
}

bool ServiceConnection::sameEmail(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace corvane
