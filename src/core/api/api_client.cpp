#include "core/api/api_client.h"
#include "core/net/http_answer.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QCoroNetworkReply>

#include <coroutine>
#include <exception>
#include <stdexcept>

namespace corvane {

// ---- records ------------------------------------------------------------------------------

namespace {

const Json &required(const Json &obj, std::string_view key, const char *what)
{
    const Json *v = jsonMember(obj, key);
    if (!v)
        throw TypeError("\"" + std::string(key) + "\" must be " + what);
    return *v;
}

const Json &requiredObject(const Json &obj, std::string_view key)
{
    const Json &v = required(obj, key, "an object");
    if (!v.is_object())
        throw TypeError("\"" + std::string(key) + "\" must be an object");
    return v;
}

const Json &requiredArray(const Json &obj, std::string_view key)
{
    const Json &v = required(obj, key, "a list");
    if (!v.is_array())
        throw TypeError("\"" + std::string(key) + "\" must be a list");
    return v;
}

QString requiredText(const Json &obj, std::string_view key)
{
    return qstr(jsonString(required(obj, key, "text"), key));
}

std::vector<RemoteItem> remoteItems(const Json &list, std::string_view key)
{
    std::vector<RemoteItem> out;
    out.reserve(list.size());
    for (const Json &item : list) {
        if (!item.is_object())
            throw TypeError("\"" + std::string(key) + "\" must hold objects");
        out.push_back(RemoteItem::fromJson(item));
    }
    return out;
}

LoginResult loginResult(const Json &data)
{
    LoginResult r;
    r.tokens = TokenPair::fromJson(requiredObject(data, "tokens"));
    requiredText(data, "device_id"); // checked, not kept
    if (const Json *sealed = jsonMember(data, "vault_key_sealed"))
        r.vaultKeySealed = jsonString(*sealed, "vault_key_sealed");
    return r;
}

// Zeroes every text in a JSON value (request bodies carry auth keys).
void wipeTexts(Json &value) noexcept
{
    if (value.is_string()) {
        zeroString(value.get_ref<std::string &>());
    } else if (value.is_structured()) {
        for (auto &child : value)
            wipeTexts(child);
    }
}

// Standard base64 of a secret, straight into the request body.
Json secretBase64(const SecretBytes &key) { return Json(toBase64(key.span())); }

} // namespace

TokenPair TokenPair::fromJson(const Json &obj)
{
    if (!obj.is_object())
        throw TypeError("token pair must be an object");
    return TokenPair{requiredText(obj, "access_token"), requiredText(obj, "refresh_token")};
}

RemoteItem RemoteItem::fromJson(const Json &obj)
{
    if (!obj.is_object())
        throw TypeError("item must be an object");
    RemoteItem r;
    r.id = requiredText(obj, "id");
    r.revision = jsonToInt64(required(obj, "revision", "a number"), "revision");
    if (const Json *d = jsonMember(obj, "deleted"))
        r.deleted = jsonBool(*d, "deleted");
    if (const Json *b = jsonMember(obj, "blob"))
        r.blob = jsonString(*b, "blob");
    return r;
}

// ---- ApiException -------------------------------------------------------------------------

ApiException::ApiException(std::string code, std::string message, Json details)
    : CorvaneError(code + ", " + message)
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
{
}

std::optional<int> ApiException::status() const
{
    if (!m_details.is_object())
        return std::nullopt;
    auto it = m_details.find("_status");
    if (it == m_details.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<int>();
}

// ---- internals ----------------------------------------------------------------------------

struct ApiClient::Call {
    QByteArray verb;
    QString path; // already percent-encoded, with any query
    std::optional<Json> body;
    bool authenticated = false;

    ~Call()
    {
        if (body)
            wipeTexts(*body);
    }
};

struct ApiClient::Answer {
    int status = 0;
    Json body;
};

// One refresh under way; later 401s wait for it instead of starting their own.
class ApiClient::RefreshFlight {
public:
    void finish(std::exception_ptr error)
    {
        m_done = true;
        m_error = std::move(error);
        auto waiters = std::move(m_waiters);
        for (auto h : waiters)
            h.resume();
    }

    struct Awaiter {
        std::shared_ptr<RefreshFlight> flight;
        bool await_ready() const noexcept { return flight->m_done; }
        void await_suspend(std::coroutine_handle<> h) { flight->m_waiters.push_back(h); }
        void await_resume() const
        {
            if (flight->m_error)
                std::rethrow_exception(flight->m_error);
        }
    };

private:
    bool m_done = false;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

namespace {

struct DeleteLater {
    void operator()(QObject *o) const { o->deleteLater(); }
};

// Body bytes to JSON: decoded by the declared charset (UTF-8 when none, as JSON is).
// Empty, undecodable or invalid text reads as an empty object.
Json parseBody(const QByteArray &bytes, const QByteArray &contentType)
{
    if (bytes.isEmpty())
        return Json::object();
    const QByteArray charset = charsetOf(contentType);
    QByteArray utf8Bytes;
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8") {
        utf8Bytes = bytes;
    } else {
        QStringDecoder decoder(charset.constData());
        if (!decoder.isValid())
            return Json::object();
        const QString text = decoder(bytes);
        if (decoder.hasError())
            return Json::object();
        utf8Bytes = text.toUtf8();
    }
    // The parser takes a zero byte for the end of the text and would ignore what follows it;
    // no JSON text holds one, so such a body is not JSON.
    if (utf8Bytes.contains('\0'))
        return Json::object();
    Json parsed = Json::parse(utf8Bytes.cbegin(), utf8Bytes.cend(), nullptr, false);
    if (parsed.is_discarded())
        return Json::object();
    return parsed;
}

// The "error"."code" of an answer, for the refresh rule only; types are checked later.
std::string errorCodeOf(const Json &body)
{
    if (!body.is_object())
        return {};
    const Json *e = jsonMember(body, "error");
    if (!e || !e->is_object())
        return {};
    const Json *c = jsonMember(*e, "code");
    return c && c->is_string() ? c->get<std::string>() : std::string();
}

Json interpret(const int status, const Json &body)
{
    if (status >= 200 && status < 300) {
        if (!body.is_object())
            throw TypeError("answer must be an object");
        if (const Json *data = jsonMember(body, "data")) {
            if (!data->is_object())
                throw TypeError("\"data\" must be an object");
            return *data;
        }
        return body;
    }
    // Error statuses, 3xx included: redirects are not followed.
    Json details = Json::object();
    std::string code;
    std::string message;
    if (body.is_object()) {
        if (const Json *e = jsonMember(body, "error")) {
            if (!e->is_object())
                throw TypeError("\"error\" must be an object");
            details = *e;
            if (const Json *c = jsonMember(*e, "code"))
                code = jsonString(*c, "code");
            if (const Json *m = jsonMember(*e, "message"))
                message = jsonString(*m, "message");
        }
    }
    if (code.empty())
        code = "http_" + std::to_string(status);
    details["_status"] = status;
    throw ApiException(std::move(code), std::move(message), std::move(details));
}

ApiException offline() { return ApiException("offline", ""); }

} // namespace

// ---- answer readers -----------------------------------------------------------------------

namespace detail {

Json parseAnswerBody(const QByteArray &bytes, const QByteArray &contentType)
{
    return parseBody(bytes, contentType);
}

Json interpretAnswer(int status, const Json &body)
{
    return interpret(status, body);
}

PreloginResult readPrelogin(const Json &data)
{
    PreloginResult r;
    r.kdf = KdfParams::fromJson(requiredObject(data, "kdf"));
    r.kdfSalt = utf8(requiredText(data, "kdf_salt"));
    return r;
}

LoginResult readLogin(const Json &data)
{
    return loginResult(data);
}

RecoverStartResult readRecoverStart(const Json &data)
{
    RecoverStartResult r;
    r.vaultKeyRecovery = utf8(requiredText(data, "vault_key_recovery"));
    r.recoveryToken = utf8(requiredText(data, "recovery_token"));
    return r;
}

PullResult readPull(const Json &data)
{
    PullResult r;
    r.items = remoteItems(requiredArray(data, "items"), "items");
    r.revision = jsonToInt64(required(data, "revision", "a number"), "revision");
    return r;
}

PushResult readPush(const Json &data)
{
    PushResult r;
    r.revision = jsonToInt64(required(data, "revision", "a number"), "revision");
    if (const Json *stale = jsonMember(data, "stale"))
        r.stale = jsonBool(*stale, "stale");
    if (const Json *newer = jsonMember(data, "newer_items")) {
        if (!newer->is_array())
            throw TypeError("\"newer_items\" must be a list");
        r.newerItems = remoteItems(*newer, "newer_items");
    }
    return r;
}

Json readDevices(const Json &data)
{
    const Json &list = requiredArray(data, "devices");
    for (const Json &d : list) {
        if (!d.is_object())
            throw TypeError("\"devices\" must hold objects");
    }
    return list;
}

} // namespace detail

// ---- ApiClient ----------------------------------------------------------------------------

ApiClient::ApiClient(QString base, TokenCallback onTokens)
    : m_onTokens(std::move(onTokens))
    , m_http(std::make_unique<QNetworkAccessManager>())
{
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    bool ok = url.isValid() && !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment()
        && url.userInfo().isEmpty();
    if (ok && url.scheme() != QLatin1String("https")) {
#if CORVANE_TEST_BUILD
        ok = url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
#else
        ok = false;
#endif
    }
    if (!ok)
        throw std::invalid_argument("service base must be an https address");
    m_base = std::move(base);
    m_http->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ApiClient::~ApiClient() = default;

#if CORVANE_TEST_BUILD
void ApiClient::addCaCertificateForTesting(const QByteArray &pem)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certs.isEmpty())
        throw std::invalid_argument("no certificate in PEM data");
    m_extraCas += certs;
}
#endif

std::shared_ptr<ApiClient::Call> ApiClient::makeCall(const char *verb, QString path, std::optional<Json> body,
                                                     bool authenticated)
{
    auto call = std::make_shared<Call>();
    call->verb = verb;
    call->path = std::move(path);
    call->body = std::move(body);
    call->authenticated = authenticated;
    return call;
}

QCoro::Task<ApiClient::Answer> ApiClient::exchange(std::shared_ptr<Call> call, std::optional<QString> bearer)
{
    const QUrl url(m_base + QStringLiteral("/v1") + call->path, QUrl::StrictMode);
    if (!url.isValid())
        throw std::invalid_argument("malformed request address");

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept", "application/json");
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!m_extraCas.isEmpty())
        tls.addCaCertificates(m_extraCas);
    request.setSslConfiguration(tls);

    QNetworkReply *raw = nullptr;
    if (call->body) {
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        std::string text = dumpCompact(*call->body);
        const QByteArray bytes(text.data(), qsizetype(text.size()));
        zeroString(text);
        raw = m_http->sendCustomRequest(request, call->verb, bytes);
    } else if (call->verb == "GET") {
        raw = m_http->get(request);
    } else {
        // An empty body still goes out with "Content-Length: 0": a POST without any length
        // leaves the service waiting for a body until its read time-out.
        raw = m_http->sendCustomRequest(request, call->verb, QByteArray());
    }
    std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);

    // Time limits and the size cap. A limit that passes aborts the reply; the flags say why.
    struct Watch {
        QByteArray body;
        bool timedOut = false;
        bool tooLarge = false;
    };
    auto watch = std::make_shared<Watch>();
    const ApiLimits limits = m_limits;
    auto *timer = new QTimer(raw);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, raw, [raw, watch] {
        watch->timedOut = true;
        raw->abort();
    });
    // Aborting from inside the reply's own signals is deferred to keep the network stack out
    // of re-entrant calls; data that arrives meanwhile is dropped.
    auto refuseTooLarge = [raw, watch, timer] {
        watch->tooLarge = true;
        watch->body.clear();
        timer->stop();
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, watch, timer, limits, refuseTooLarge] {
        if (watch->tooLarge)
            return;
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxResponseBytes) {
            refuseTooLarge();
            return;
        }
        timer->start(limits.bodyIdleTimeout);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, watch, timer, limits, refuseTooLarge] {
        if (watch->tooLarge) {
            raw->readAll();
            return;
        }
        watch->body += raw->readAll();
        if (watch->body.size() > limits.maxResponseBytes) {
            refuseTooLarge();
            return;
        }
        timer->start(limits.bodyIdleTimeout);
    });
    timer->start(limits.headerTimeout);

    co_await raw;
    timer->stop();

    if (watch->tooLarge)
        throw ApiException("response_too_large", "");
    if (watch->timedOut || isTransportFailure(raw->error()))
        throw offline();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw offline();
    watch->body += raw->readAll();
    if (watch->body.size() > limits.maxResponseBytes)
        throw ApiException("response_too_large", "");

    Answer answer;
    answer.status = status.toInt();
    answer.body = parseBody(watch->body, raw->rawHeader("Content-Type"));
    co_return answer;
}

// Every task here is awaited as a named local: g++ 12 destroys the temporaries of a co_await
// expression twice.
QCoro::Task<Json> ApiClient::send(std::shared_ptr<Call> call, bool retryOn401)
{
    std::optional<QString> bearer;
    if (call->authenticated && m_tokens)
        bearer = m_tokens->access;
    auto exchanged = exchange(call, bearer);
    Answer answer = co_await exchanged;
    if (answer.status == 401 && call->authenticated && retryOn401 && m_tokens
        && errorCodeOf(answer.body) != "invalid_credentials") {
        // When another call renewed the pair while this one was under way, the held access
        // token is already new: repeat with it rather than spend the new refresh token.
        if (!bearer || m_tokens->access == *bearer) {
            auto renewed = refresh();
            co_await renewed;
        }
        auto repeated = send(std::move(call), false);
        co_return co_await repeated;
    }
    co_return interpret(answer.status, answer.body);
}

QCoro::Task<void> ApiClient::refresh()
{
    if (m_refreshing) {
        RefreshFlight::Awaiter joined{m_refreshing};
        co_await joined;
        co_return;
    }
    if (!m_tokens)
        throw ApiException("unauthenticated", "");
    auto flight = std::make_shared<RefreshFlight>();
    m_refreshing = flight;
    std::exception_ptr error;
    try {
        auto once = refreshOnce();
        co_await once;
    } catch (...) {
        error = std::current_exception();
    }
    m_refreshing.reset();
    flight->finish(error);
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> ApiClient::refreshOnce()
{
    Json body = Json::object();
    body["refresh_token"] = utf8(m_tokens->refresh);
    auto reply = send(makeCall("POST", QStringLiteral("/auth/refresh"), std::move(body), false));
    const Json data = co_await reply;
    TokenPair pair = TokenPair::fromJson(data);
    m_tokens = pair;
    if (m_onTokens) {
        auto stored = m_onTokens(std::move(pair));
        co_await stored;
    }
}

// ---- endpoints ----------------------------------------------------------------------------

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
    LoginResult r = loginResult(data);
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
    LoginResult r = loginResult(data);
    m_tokens = r.tokens;
    co_return r;
}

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
