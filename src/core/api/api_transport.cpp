// The transport of the cloud client: the checked service base, one exchange with its time
// limits and size cap, the reading of an answer, and the refresh of the token pair that a
// 401 triggers once, shared by every call that meets it.
#include "core/api/api_client.h"
#include "core/base/error_codes.h"
#include "core/crypto/seal.h"
#include "core/net/capped_body.h"
#include "core/net/http_answer.h"
#include "core/net/service_address.h"
#include "core/net/tls.h"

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

namespace {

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

ApiException offline() { return ApiException(errc::kOffline, ""); }

// A refresh the service turned down (rather than one that did not get through): the refresh
// token is no good, or there was none. A server failure or a throttled refresh may pass.
bool refusesRenewal(const ApiException &e)
{
    if (e.code() == errc::kUnauthenticated)
        return true;
    const std::optional<int> status = e.status();
    return status && (*status == 400 || *status == 401 || *status == 403);
}

} // namespace

// ---- internals ----------------------------------------------------------------------------

struct ApiClient::Call {
    QByteArray verb;
    QString path; // already percent-encoded, with any query
    std::optional<Json> body;
    bool authenticated = false;

    ~Call()
    {
        if (body)
            wipeJson(*body); // request bodies carry authentication keys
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

// ---- answer reading ------------------------------------------------------------------------

namespace detail {

// Body bytes to JSON: decoded by the declared charset (UTF-8 when none, as JSON is).
// Empty, undecodable or invalid text reads as an empty object.
Json parseAnswerBody(const QByteArray &bytes, const QByteArray &contentType)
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
    // A body nested past the bound reads as no JSON at all, like any other that is not JSON.
    Json parsed = parseJson(std::string_view(utf8Bytes.constData(), std::size_t(utf8Bytes.size())));
    if (parsed.is_discarded())
        return Json::object();
    return parsed;
}

Json interpretAnswer(const int status, const Json &body)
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

} // namespace detail

// ---- exchanges ---------------------------------------------------------------------------

ApiClient::ApiClient(QString base, TokenCallback onTokens)
    : m_onTokens(std::move(onTokens))
    , m_http(std::make_unique<QNetworkAccessManager>())
{
    m_base = checkedServiceBase(std::move(base), "service base must be an https address");
    m_http->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ApiClient::~ApiClient() = default;

#if CORVANE_TEST_BUILD
void ApiClient::addCaCertificateForTesting(const QByteArray &pem)
{
    m_extraCas += certificatesFromPem(pem);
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
    request.setSslConfiguration(serviceTlsConfiguration(m_extraCas));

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
    OwnedReply reply(raw);

    // Time limits and the size cap: no status within the header limit, or no byte of body
    // within the idle limit, aborts the reply; a refused body needs no timer any more.
    const ApiLimits limits = m_limits;
    auto *timer = new QTimer(raw);
    timer->setSingleShot(true);
    auto body = CappedBody::watch(raw, limits.maxResponseBytes,
                                  {.progressed = [timer, limits] { timer->start(limits.bodyIdleTimeout); },
                                   .refused = [timer] { timer->stop(); }});
    QObject::connect(timer, &QTimer::timeout, raw, [body] { body->timeOut(); });
    timer->start(limits.headerTimeout);

    co_await raw;
    timer->stop();

    if (body->tooLarge())
        throw ApiException(errc::kResponseTooLarge, "");
    if (body->timedOut() || isTransportFailure(raw->error()))
        throw offline();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw offline();
    if (!body->readRest())
        throw ApiException(errc::kResponseTooLarge, "");

    Answer answer;
    answer.status = status.toInt();
    answer.body = detail::parseAnswerBody(body->body(), raw->rawHeader("Content-Type"));
    co_return answer;
}

QCoro::Task<Json> ApiClient::send(std::shared_ptr<Call> call, bool retryOn401)
{
    std::optional<QString> bearer;
    if (call->authenticated && m_tokens)
        bearer = m_tokens->access;
    Answer answer;
    try {
        auto exchanged = exchange(call, bearer);
        answer = co_await exchanged;
    } catch (ApiException &e) {
        e.setOutcomeUnknown(true);
        throw;
    }
    // A wrong password or authentication key is not a matter of the session.
    const bool refused = answer.status == 401 && call->authenticated
                         && errorCodeOf(answer.body) != errc::kInvalidCredentials;
    if (refused && retryOn401 && m_tokens) {
        // When another call renewed the pair while this one was under way, the held access
        // token is already new: repeat with it rather than spend the new refresh token.
        if (!bearer || m_tokens->access == *bearer) {
            std::exception_ptr renewFailure;
            try {
                auto renewed = refresh();
                co_await renewed;
            } catch (ApiException &e) {
                // This call's own request was answered (401); only the renewal failed.
                e.setOutcomeUnknown(false);
                if (refusesRenewal(e))
                    sessionRefused(e);
                renewFailure = std::current_exception();
            } catch (...) {
                renewFailure = std::current_exception();
            }
            if (renewFailure)
                std::rethrow_exception(renewFailure);
        }
        auto repeated = send(std::move(call), false);
        co_return co_await repeated;
    }
    try {
        co_return detail::interpretAnswer(answer.status, answer.body);
    } catch (ApiException &e) {
        // Refused again right after a renewal, or with no pair to renew.
        if (refused)
            sessionRefused(e);
        if (answer.status >= 500)
            e.setOutcomeUnknown(true);
        throw;
    }
}

void ApiClient::sessionRefused(ApiException &failure)
{
    failure.markSessionRefused();
    if (m_onRefused)
        m_onRefused();
}

QCoro::Task<void> ApiClient::refresh()
{
    if (m_refreshing) {
        RefreshFlight::Awaiter joined{m_refreshing};
        co_await joined;
        co_return;
    }
    if (!m_tokens)
        throw ApiException(errc::kUnauthenticated, "");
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

} // namespace corvane
