#pragma once
// FakeCloud: an in-memory cloud service for tests. It speaks real HTTPS (HTTP/1.1, TLS with a
// certificate authority and server certificate made when it starts) on 127.0.0.1 with a
// free port, served from its own threads, so clients are tested against behaviour rather than
// canned answers. Trust it with ApiClient::addCaCertificateForTesting(caCertificatePem()).
//
// Wire envelope: success {"data": {...}} with status 200; failure {"error": {"code",
// "message"}} with the status below. Bodies that are not a JSON object, and members missing
// or of the wrong type, answer 400 "invalid_request". Unknown paths answer 404 "not_found".
//
// Accounts (keyed by e-mail, compared trimmed and in lower case)
// - register: 409 "email_taken" for a known address. A new account is unverified and gets a
//   six-digit e-mail code (read it with emailCode()). "auth_key" must be base64 of 32 bytes,
//   "kdf_salt" base64 of 16 bytes.
// - verify-email: a wrong or expired code (10 minutes) is 400 "invalid_code".
// - prelogin: the account's "kdf" and "kdf_salt". An unknown address gets the default KDF and
//   a salt derived from the address, so the answer does not tell whether an account exists.
// - login, checked in this order: unknown address or wrong auth key 401 "invalid_credentials";
//   unverified 403 "email_unverified" (and a new code is mailed, so that a registration whose
//   code was lost or mistyped can still be confirmed); two-factor codes on and no "totp" 403 "totp_required",
//   a wrong one 400 "invalid_code"; a device whose "client_id" the account has not seen, on an
//   account that already has a device, needs an e-mail code: without "code" one is mailed and
//   the answer is 403 "email_code_required", a wrong one is 400 "invalid_code". Success answers
//   {"tokens": {"access_token", "refresh_token"}, "device_id", "vault_key_sealed" (when the
//   account holds one)} and records the device (a known client_id keeps its device id).
// - Sessions: an access token lives 15 minutes of the service clock; calls with an expired one
//   answer 401 "token_expired", with an unknown or revoked one 401 "invalid_token", without
//   one 401 "unauthenticated". refresh rotates the pair; presenting a refresh token that was
//   already used revokes that session (401 "invalid_token"), as a real service does when a
//   token may have leaked, so two racing refreshes break each other.
// - logout ends the calling session (the device stays known). Revoking a device ends its
//   sessions; an unknown id is 404 "not_found".
// - recover: wrong address, wrong "recovery_auth" or no recovery copy 401
//   "invalid_credentials"; two-factor codes as for login. Success answers "vault_key_recovery"
//   and a single-use "recovery_token" (10 minutes). recover/complete with a bad token is 400
//   "invalid_token"; it replaces auth key, KDF, salt and sealed vault key, ends every session,
//   and answers like login (no e-mail code needed).
// - account/password: wrong "auth_key" 401 "invalid_credentials"; replaces auth key, KDF and
//   salt and ends every other session.
// - account/totp/setup makes a pending secret (409 "totp_already_enabled" when on) and answers
//   {"otpauth_url", "secret"}; enable checks a code against the pending secret (400
//   "totp_not_pending" / "invalid_code"); disable against the active one (400
//   "totp_not_enabled" / "invalid_code"). Codes: six digits, HMAC-SHA1, 30 s steps, one step
//   of drift either way, on the service clock (totpCode() gives the current one).
// - DELETE account: wrong "auth_key" 401 "invalid_credentials"; two-factor codes on and no
//   "totp" 403 "totp_required", a wrong one 403 "totp_invalid". Removes the account and every
//   session.
// - GET account answers {"email", "email_verified", "totp_enabled", "revision"}; GET
//   account/devices {"devices": [{"id", "name", "platform", "client_id", "store"}]}.
//
// Vault
// - The account keeps a revision counter; every stored item change takes the next revision.
// - pull (since, limit at most 500): items with a revision above "since" in revision order;
//   "revision" is the account's revision, or the last returned item's when the limit cut the
//   list short (the next pull continues from there). A deleted item has "deleted": true and
//   "blob": null.
// - push: stale when "base_revision" differs from the account's revision: nothing is stored
//   and the answer is {"revision": current, "stale": true, "newer_items": items above
//   base_revision}. Otherwise each item (blob text, or null for a deletion) takes the next
//   revision and the answer is {"revision": the last one, "stale": false}.
// - PUT vault/key sets "vault_key_sealed" and, when given, "vault_key_recovery" and
//   "recovery_auth".
//
// Release feed and files: serve() makes every GET of a path answer one scripted answer until
// it is replaced or withdrawn (the feed at kReleaseFeedPath, an error status, a stall), and
// serveFile() answers a path with bytes held in memory, streamed with their length.
// scriptNext() still takes precedence for the next request of that path.
//
// Test controls: requests() records every request; scriptNext() replaces the next answer of
// one method and path (also with stalls and endless bodies for time-out tests), or holds the
// next request until releaseStalls() and then lets the service answer it as usual, so that
// other requests (another device's push) can land while it waits; the service
// clock moves only through advanceClock(); addAccount() and putRemoteItem() arrange state as
// another device would have left it.

#include "core/base/json.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

class FakeCloud {
public:
    struct Options {
        bool tls = true; // false: plain http, for the loopback-http rule of test builds
        int port = 0;    // 0: any free port
    };

    FakeCloud();
    explicit FakeCloud(Options options);
    ~FakeCloud();
    FakeCloud(const FakeCloud &) = delete;
    FakeCloud &operator=(const FakeCloud &) = delete;

    QString baseUrl() const;            // "https://127.0.0.1:<port>", no trailing "/"
    int port() const;
    QByteArray caCertificatePem() const; // empty without TLS

    // ---- observing ----
    struct Recorded {
        std::string method;
        std::string target;        // raw request target: path and query as sent
        std::string authorization; // "" when absent
        std::string contentType;   // "" when absent
        std::string accept;
        Json body;                 // null when empty or not JSON
    };
    std::vector<Recorded> requests() const;
    void clearRequests();
    // The last code mailed to the address (registration or new-device sign-in).
    std::optional<std::string> emailCode(const QString &email) const;
    // The current one-time code of the account's secret (the pending one during setup).
    std::string totpCode(const QString &email) const;
    // The account's stored state as JSON (null when there is none): "email", "verified",
    // "auth_key", "kdf", "kdf_salt", "totp_enabled", "vault_key_sealed", "vault_key_recovery",
    // "recovery_auth", "revision", "items" {id: {"revision", "deleted", "blob"}}, "devices".
    Json snapshot(const QString &email) const;

    // ---- arranging ----
    struct AccountSeed {
        QString email;
        std::string authKey;                // base64
        Json kdf = Json{{"algo", "argon2id"}, {"m", 65536}, {"t", 3}, {"p", 4}};
        std::string kdfSalt;                // base64
        bool verified = true;
        std::optional<std::string> totpSecret; // base32; two-factor codes on when set
        std::optional<std::string> vaultKeySealed;
        std::optional<std::string> vaultKeyRecovery;
        std::optional<std::string> recoveryAuth;
    };
    void addAccount(AccountSeed seed);
    // Stores an item change as another device's push would; answers the new revision.
    std::int64_t putRemoteItem(const QString &email, const QString &id, std::optional<std::string> blob);
    // Moves the service clock (token, code and one-time-code lifetimes).
    void advanceClock(std::chrono::seconds by);
    // Every access token issued so far is expired from now on.
    void expireAccessTokens();

    // ---- fault injection ----
    enum class Mode {
        answer,             // send the scripted answer
        stallBeforeHeaders, // send nothing until releaseStalls() or shutdown
        stallAfterHeaders,  // send status, headers and the first half of the body, then stall
        endlessBody,        // stream body bytes until the client goes away
        holdThenServe,      // wait until releaseStalls(), then the service's own answer (the
                            // request is judged against the state at release time)
        serveThenStall,     // the service carries the request out at once, then sends nothing
                            // until releaseStalls() or shutdown: an answer lost on the way
    };
    struct Scripted {
        int status = 200;
        std::string body;
        std::string contentType = "application/json; charset=utf-8"; // the bare type is sent compressed
        std::vector<std::pair<std::string, std::string>> headers;
        Mode mode = Mode::answer;
    };
    // The next request with this method and path (without the query) gets `answer` instead of
    // the service's own; several scripts for one path are used in order.
    void scriptNext(std::string method, std::string path, Scripted answer);
    void releaseStalls();

    // ---- release feed and files ----
    static constexpr const char *kReleaseFeedPath = "/v1/app/releases";
    // Every GET of `path` (the query ignored) answers `answer` from now on.
    void serve(std::string path, Scripted answer);
    void stopServing(const std::string &path);
    // Every GET of `path` answers 200 with `bytes`.
    void serveFile(std::string path, std::shared_ptr<const std::string> bytes,
                   std::string contentType = "application/octet-stream");

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace corvane::testing
