#pragma once
// Client of the cloud service: JSON over HTTPS with bearer tokens.
//
// Every call goes to <base>/v1<path>. A successful answer (2xx) yields its "data" object, or
// the whole body when there is none; an error answer raises ApiException with the service's
// error code, or "http_<status>" when it gave none. Transport failures (no network, refused
// connection, TLS failure, a time limit passed) raise ApiException(errc::kOffline).
//
// Authenticated calls carry "Authorization: Bearer <access>". A 401 on such a call (unless
// its code is "invalid_credentials") refreshes the token pair once and repeats the call once.
// Concurrent 401s share one refresh: the service rotates refresh tokens, so two refreshes
// racing with the same token would leave one of them holding a revoked pair. A 401 that this
// cannot cure (the service refuses the refresh, the repeated call is refused again, or there
// is no pair to refresh with) means the session is over: the failure is marked
// sessionRefused() and the session-refused callback runs before the call fails.
//
// Safety rules of this client:
// - the base must be https (plain http only to a loopback address, and only in test builds);
// - redirects are never followed (one could carry the bearer token to another host): a 3xx
//   is an error answer;
// - answers are bounded: at most `headerTimeout` until status and headers, then at most
//   `bodyIdleTimeout` without a byte of body ("offline"), and at most `maxResponseBytes` of
//   body ("response_too_large");
// - nothing here logs: request and answer bodies, tokens, auth keys and sealed blobs never
//   reach the debug log.
//
// All calls run on the UI thread and complete later; several may be in flight at once. The
// arguments are read before a call returns its task, so references need not outlive it.

#include "core/base/error_codes.h"
#include "core/crypto/bytes.h"
#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/vault/models.h"

#include <QByteArray>
#include "core/base/task.h"
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;

namespace corvane {

struct TokenPair {
    QString access;
    QString refresh;
    bool operator==(const TokenPair &) const = default;

    // Reads "access_token" and "refresh_token" (both required texts); TypeError otherwise.
    static TokenPair fromJson(const Json &obj);
};

// A failure of a cloud call. `code` is the service's snake_case code, or one made here:
// "offline", "unauthenticated" (refresh without a token pair), "http_<status>" (error status
// without a code), "response_too_large". `details` holds every member of the service's error
// object plus "_status" (the HTTP status) when an answer arrived.
class ApiException : public CorvaneError {
public:
    ApiException(std::string code, std::string message, Json details = Json::object());

    const char *typeName() const noexcept override { return "ApiException"; }
    const std::string &code() const noexcept { return m_code; }
    const std::string &message() const noexcept { return m_message; }
    const Json &details() const noexcept { return m_details; }
    std::optional<int> status() const;
    bool isOffline() const noexcept { return m_code == errc::kOffline; }
    // An authenticated call was refused for its session and no refresh could renew it: only a
    // new sign-in gets through again.
    bool sessionRefused() const noexcept { return m_sessionRefused; }
    void markSessionRefused() noexcept { m_sessionRefused = true; }
    // The call's own request went out and nothing tells what became of it: no answer came
    // (or not all of it), or the service failed ("http_5xx" or its code). Not for a failure
    // of the refresh on the way: the call itself had been answered then.
    bool outcomeUnknown() const noexcept { return m_outcomeUnknown; }
    void setOutcomeUnknown(bool unknown) noexcept { m_outcomeUnknown = unknown; }
    // "ApiException(<code>, <message>)"; the same as describe().
    std::string text() const { return describe(); }

private:
    std::string m_code;
    std::string m_message;
    Json m_details;
    bool m_sessionRefused = false;
    bool m_outcomeUnknown = false;
};

// One item on the sync wire.
struct RemoteItem {
    QString id;
    std::int64_t revision = 0;
    bool deleted = false;
    std::optional<std::string> blob; // the item envelope; none for a deletion

    // "id" required text, "revision" required number (fraction dropped), "deleted" boolean
    // (absent or null: false), "blob" text (absent or null: none). TypeError otherwise.
    static RemoteItem fromJson(const Json &obj);
    bool operator==(const RemoteItem &) const = default;
};

// One item of a push: its envelope, or none to delete it on the service.
struct PushItem {
    QString id;
    std::optional<std::string> blob;
};

struct PreloginResult {
    KdfParams kdf;
    std::string kdfSalt; // base64 of the account's 16-byte salt
};

struct LoginResult {
    TokenPair tokens;
    std::optional<std::string> vaultKeySealed; // the account's sealed vault key, when it has one
};

struct RecoverStartResult {
    std::string vaultKeyRecovery; // the account's recovery copy of the vault key
    std::string recoveryToken;
};

struct PullResult {
    std::vector<RemoteItem> items; // in the answer's order
    std::int64_t revision = 0;
};

struct PushResult {
    std::int64_t revision = 0;
    bool stale = false;
    std::vector<RemoteItem> newerItems;
};

// Bounds of one exchange. Production keeps the defaults; tests inject short ones.
struct ApiLimits {
    std::chrono::milliseconds headerTimeout{20000};   // send until status and headers
    std::chrono::milliseconds bodyIdleTimeout{20000}; // longest pause between body bytes
    qint64 maxResponseBytes = qint64(32) * 1024 * 1024;
};

namespace detail {
// The readers of the service's answers, apart from the network so that they can be run on
// any bytes. parseAnswerBody: the body as JSON by its declared charset; empty, undecodable
// or invalid text reads as an empty object. interpretAnswer: a 2xx answer's "data" object
// (or the whole object), else ApiException. The endpoint readers take what interpretAnswer
// gave; a required member that is missing or of the wrong type is a TypeError.
Json parseAnswerBody(const QByteArray &bytes, const QByteArray &contentType);
Json interpretAnswer(int status, const Json &body);
PreloginResult readPrelogin(const Json &data);
LoginResult readLogin(const Json &data);
RecoverStartResult readRecoverStart(const Json &data);
PullResult readPull(const Json &data);
PushResult readPush(const Json &data);
Json readDevices(const Json &data);
} // namespace detail

class ApiClient {
public:
    // Called with every refreshed token pair; completes when the pair is stored.
    using TokenCallback = std::function<QCoro::Task<void>(TokenPair)>;
    // Called when a call's session was refused for good (see above), before the call fails.
    using RefusedCallback = std::function<void()>;

    // `base` is the service address without "/v1"; trailing "/" are removed. Fails with
    // std::invalid_argument unless it is an https address (or, in test builds, an http
    // address of 127.0.0.1 or ::1) without query, fragment or user info.
    explicit ApiClient(QString base = QStringLiteral(CORVANE_API_BASE), TokenCallback onTokens = {});
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    const QString &base() const { return m_base; }
    const std::optional<TokenPair> &tokens() const { return m_tokens; }
    void setTokens(std::optional<TokenPair> tokens) { m_tokens = std::move(tokens); }
    void setTokenCallback(TokenCallback cb) { m_onTokens = std::move(cb); }
    void setSessionRefusedCallback(RefusedCallback cb) { m_onRefused = std::move(cb); }
    const ApiLimits &limits() const { return m_limits; }
    void setLimits(ApiLimits limits) { m_limits = limits; }

#if CORVANE_TEST_BUILD
    // Trusts one more certificate authority (PEM) on top of the system's: the loopback test
    // service's certificate is made at test time. Verification itself stays on.
    void addCaCertificateForTesting(const QByteArray &pem);
#endif

    // ---- authentication ----
    QCoro::Task<PreloginResult> prelogin(QString email);
    // Keeps the answer's token pair (without calling the token callback). `totp` and `code`
    // are sent when given, also when empty.
    QCoro::Task<LoginResult> login(QString email, const SecretBytes &authKey, Json device,
                                   std::optional<QString> totp = std::nullopt,
                                   std::optional<QString> code = std::nullopt);
    QCoro::Task<void> registerAccount(QString email, const SecretBytes &authKey, Json device,
                                      KdfParams kdf, ByteVector kdfSalt);
    QCoro::Task<void> verifyEmail(QString email, QString code);
    // New token pair from the refresh token, then the token callback. Joins a refresh already
    // under way. Fails with "unauthenticated" when no pair is held.
    QCoro::Task<void> refresh();
    QCoro::Task<void> logout();
    // `recoveryAuth` is the base64 recovery authenticator.
    QCoro::Task<RecoverStartResult> recoverStart(QString email, std::string recoveryAuth,
                                                 std::optional<QString> totp = std::nullopt);
    // Sends the default KDF parameters (a recovery always derives with them). Keeps the
    // answer's token pair (without calling the token callback).
    QCoro::Task<LoginResult> recoverComplete(QString email, std::string recoveryToken,
                                             const SecretBytes &authKey, ByteVector kdfSalt,
                                             std::string vaultKeySealed, Json device);

    // ---- vault ----
    QCoro::Task<PullResult> pull(std::int64_t since);
    QCoro::Task<PushResult> push(std::int64_t baseRevision, std::vector<PushItem> items);
    QCoro::Task<void> putVaultKey(std::string vaultKeySealed,
                                  std::optional<std::string> vaultKeyRecovery = std::nullopt,
                                  std::optional<std::string> recoveryAuth = std::nullopt);

    // ---- account ----
    QCoro::Task<Json> account();   // the whole result object ("totp_enabled", ...)
    QCoro::Task<Json> devices();   // the "devices" list (objects with "id", "name", ...)
    // The id travels percent-encoded as one path segment; an empty id, "." or ".." is an
    // invalid argument.
    QCoro::Task<void> revokeDevice(QString id);
    // Sends the default KDF parameters with the new salt.
    QCoro::Task<void> changePassword(const SecretBytes &authKey, const SecretBytes &newAuthKey,
                                     ByteVector newKdfSalt);
    QCoro::Task<Json> totpSetup(); // the whole result object ("otpauth_url", "secret")
    QCoro::Task<void> totpEnable(QString code);
    QCoro::Task<void> totpDisable(QString code);
    // `totp` is sent only when not empty.
    QCoro::Task<void> deleteAccount(const SecretBytes &authKey, QString totp = {});

private:
    struct Call;
    struct Answer;
    class RefreshFlight;

    static std::shared_ptr<Call> makeCall(const char *verb, QString path, std::optional<Json> body,
                                          bool authenticated);
    QCoro::Task<Json> send(std::shared_ptr<Call> call, bool retryOn401 = true);
    QCoro::Task<Answer> exchange(std::shared_ptr<Call> call, std::optional<QString> bearer);
    QCoro::Task<void> refreshOnce();
    void sessionRefused(ApiException &failure);

    QString m_base;
    TokenCallback m_onTokens;
    RefusedCallback m_onRefused;
    std::optional<TokenPair> m_tokens;
    ApiLimits m_limits;
    QList<QSslCertificate> m_extraCas;
    std::unique_ptr<QNetworkAccessManager> m_http;
    std::shared_ptr<RefreshFlight> m_refreshing;
};

} // namespace corvane
