// The cloud client against the loopback test service over TLS.
#include "core/api/api_client.h"
#include "core/base/log.h"
#include "support/async.h"
#include "support/deep_json.h"
#include "support/fake_cloud.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using corvane::testing::FakeCloud;
using corvane::testing::nestedJson;
using corvane::testing::runTask;

namespace {

// The one account address the steps sign up, sign in and recover with.
const QString kEmail = QStringLiteral("ana@example.test");

// A 32-byte key made of one repeated byte. Distinct fill values give keys the tests can tell apart
// in bodies, snapshots and the log.
SecretBytes keyOf(std::uint8_t fill)
{
    SecretBytes key(32);
    for (auto &b : key.mutableSpan())
        b = fill;
    return key;
}

// The base64 form, as the client sends it and the fake service stores it, so bodies and snapshots
// can be compared with it.
std::string keyText(std::uint8_t fill) { return toBase64(keyOf(fill).span()); }
ByteVector saltOf(std::uint8_t fill) { return ByteVector(16, fill); }

// The device object sent on register, login and recovery. client_id decides which device the
// service sees.
Json deviceOf(const std::string &clientId)
{
    return Json{{"name", "test-host"}, {"platform", "linux"}, {"client_id", clientId}, {"store", "direct"}};
}

// Member names in the body's own iteration order, so comparing the vectors checks order as well as
// the set.
std::vector<std::string> keysOf(const Json &obj)
{
    std::vector<std::string> keys;
    if (obj.is_object()) {
        for (auto it = obj.begin(); it != obj.end(); ++it)
            keys.push_back(it.key());
    }
    return keys;
}

// The stored-pair callback: each pair the client hands back is appended, so stored.size() counts
// the callbacks.
QCoro::Task<void> remember(std::vector<TokenPair> *into, TokenPair pair)
{
    into->push_back(std::move(pair));
    co_return;
}

template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await task;
}

template <typename T>
ApiException apiFailure(QCoro::Task<T> task)
{
    // runTask surfaces the task's exception here. Any other exception type propagates to the test.
    try {
        runTask(std::move(task));
    } catch (const ApiException &e) {
        return e;
    }
    ADD_FAILURE() << "the call did not fail with ApiException";
    // A placeholder so the caller still gets a value after the failure is recorded.
    return ApiException("none", "");
}

// A test service and a client that trusts it. The client goes first on destruction, so the
// service is not left waiting on its idle connections.
struct Rig {
    explicit Rig(FakeCloud::Options options = {})
        : cloud(options)
    {
        // The callback captures this, so pairs land in this Rig's stored vector.
        client = std::make_unique<ApiClient>(cloud.baseUrl(), [this](TokenPair p) { return remember(&stored, std::move(p)); });
        if (options.tls)
            client->addCaCertificateForTesting(cloud.caCertificatePem());
    }

    // A verified account signed in from device "client-1"; the request log starts empty.
    void signIn()
    {
        cloud.addAccount({.email = kEmail, .authKey = keyText(1), .kdfSalt = toBase64(saltOf(7))});
        // Key 1 and salt 7 match the account just added. The pair this login returns is held by
        // the client.
        runTask(client->login(kEmail, keyOf(1), deviceOf("client-1")));
        // Cleared so that trail() shows only the calls a case makes after signing in.
        cloud.clearRequests();
    }

    // "METHOD target" of every request so far.
    std::vector<std::string> trail() const
    {
        std::vector<std::string> out;
        for (const auto &r : cloud.requests())
            out.push_back(r.method + " " + r.target);
        return out;
    }

    // Declared before client, so the client is destroyed first, as the comment above the struct
    // requires.
    FakeCloud cloud;
    std::vector<TokenPair> stored;
    std::unique_ptr<ApiClient> client;
};

// ---- every endpoint, in the order an account lives through them ---------------------------

struct Step {
    const char *name;
    std::function<Json()> run; // returns what the test compares: the mapped result
    std::string method;
    std::string target;
    // When set, the request must carry the bearer access token held before the step.
    bool authenticated;
    std::vector<std::string> bodyKeys; // empty: no body
    Json bodyValues;                   // members whose exact values matter
    // Compared with what run returns.
    Json expected;
};

TEST(ApiClient, EveryEndpointAgainstTheService)
{
    // One Rig for every step: each step relies on the account state the earlier steps left behind.
    Rig rig;
    ApiClient &c = *rig.client;
    FakeCloud &cloud = rig.cloud;
    std::vector<std::string> logLines;
    // Collects every debug log line, so the end of the test can search them for keys and sealed
    // values.
    setLogSinkForTesting([&](const std::string &line) { logLines.push_back(line); });

    // KDF parameters unlike the defaults (m 32768, while the unknown-address prelogin reports
    // 65536), so the known-address prelogin can show that the stored values come back.
    const Json customKdf = Json{{"algo", "argon2id"}, {"m", 32768}, {"t", 2}, {"p", 1}};
    const Json defaultKdf = KdfParams::defaults().toJson();
    const std::string recoveryAuth = keyText(5);
    std::string deviceId;
    std::string recoveryToken;
    // The held pair as a two-element array, or null, so the refresh step can compare before and
    // after.
    auto heldTokens = [&] { return c.tokens() ? Json{c.tokens()->access.toStdString(), c.tokens()->refresh.toStdString()} : Json(); };

    const std::vector<Step> steps = {
        {"prelogin, unknown address", [&] {
             auto r = runTask(c.prelogin(kEmail));
             // Only the memory cost and the decoded salt length are compared, not the salt bytes.
             return Json{{"m", r.kdf.m}, {"salt_bytes", fromBase64(r.kdfSalt).size()}};
         },
         "POST", "/v1/auth/prelogin", false, {"email"}, Json{{"email", "ana@example.test"}},
         Json{{"m", 65536}, {"salt_bytes", 16}}},
        {"register", [&] {
             runTask(c.registerAccount(kEmail, keyOf(1), deviceOf("client-1"), KdfParams::fromJson(customKdf), saltOf(7)));
             // Registration leaves the account unverified until the mailed code is sent back.
             return Json{{"verified", cloud.snapshot(kEmail)["verified"]}};
         },
         "POST", "/v1/auth/register", false, {"email", "auth_key", "kdf", "kdf_salt", "device"},
         Json{{"auth_key", keyText(1)}, {"kdf", customKdf}, {"kdf_salt", toBase64(saltOf(7))}, {"device", deviceOf("client-1")}},
         Json{{"verified", false}}},
        {"verify-email", [&] {
             // The code the fake service issued for the address. value() throws if none was
             // issued, which fails the step.
             runTask(c.verifyEmail(kEmail, QString::fromStdString(cloud.emailCode(kEmail).value())));
             return Json{{"verified", cloud.snapshot(kEmail)["verified"]}};
         },
         "POST", "/v1/auth/verify-email", false, {"email", "code"}, Json::object(), Json{{"verified", true}}},
        {"prelogin, known address", [&] {
             auto r = runTask(c.prelogin(kEmail));
             return Json{{"kdf", r.kdf.toJson()}, {"salt", r.kdfSalt}};
         },
         "POST", "/v1/auth/prelogin", false, {"email"}, Json::object(), Json{{"kdf", customKdf}, {"salt", toBase64(saltOf(7))}}},
        {"login keeps the pair without the callback", [&] {
             auto r = runTask(c.login(kEmail, keyOf(1), deviceOf("client-1")));
             // Login returns the pair and the client holds it, but the callback is not called, so
             // callbacks stays 0.
             return Json{{"sealed", r.vaultKeySealed.has_value()}, {"kept", c.tokens() == r.tokens}, {"callbacks", rig.stored.size()}};
         },
         "POST", "/v1/auth/login", false, {"email", "auth_key", "device"}, Json{{"auth_key", keyText(1)}},
         Json{{"sealed", false}, {"kept", true}, {"callbacks", 0}}},
        {"account", [&] {
             auto r = runTask(c.account());
             return Json{{"email", r["email"]}, {"totp_enabled", r["totp_enabled"]}};
         },
         "GET", "/v1/account", true, {}, Json(), Json{{"email", "ana@example.test"}, {"totp_enabled", false}}},
        {"put vault key", [&] {
             // The recovery authenticator is keyText(5), so the log check at the end, which runs
             // up to key 5, covers it.
             runTask(c.putVaultKey("sealed-1", std::string("recovery-1"), recoveryAuth));
             const Json s = cloud.snapshot(kEmail);
             // Reads what the service stored, showing that all three members arrived.
             return Json{s["vault_key_sealed"], s["vault_key_recovery"], s["recovery_auth"]};
         },
         "PUT", "/v1/vault/key", true, {"vault_key_sealed", "vault_key_recovery", "recovery_auth"}, Json::object(),
         Json{"sealed-1", "recovery-1", recoveryAuth}},
        {"push", [&] {
             // Item b is sent without a blob, which the later pull reports as deleted. Two items
             // from base 0 bring the revision to 2.
             auto r = runTask(c.push(0, {{"a", std::string("blob-a")}, {"b", std::nullopt}}));
             return Json{{"revision", r.revision}, {"stale", r.stale}, {"newer", r.newerItems.size()}};
         },
         "POST", "/v1/vault/items", true, {"base_revision", "items"},
         Json{{"base_revision", 0}, {"items", Json::array({Json{{"id", "a"}, {"blob", "blob-a"}}, Json{{"id", "b"}, {"blob", nullptr}}})}},
         Json{{"revision", 2}, {"stale", false}, {"newer", 0}}},
        {"push from an old revision is stale", [&] {
             // Base revision 0 is behind the service's 2, so the push is stale and both newer
             // items, a and b, come back.
             auto r = runTask(c.push(0, {{"c", std::string("blob-c")}}));
             Json ids = Json::array();
             for (const auto &item : r.newerItems)
                 ids.push_back(item.id.toStdString());
             return Json{{"revision", r.revision}, {"stale", r.stale}, {"newer", ids}};
         },
         "POST", "/v1/vault/items", true, {"base_revision", "items"}, Json::object(),
         Json{{"revision", 2}, {"stale", true}, {"newer", {"a", "b"}}}},
        {"pull everything", [&] {
             auto r = runTask(c.pull(0));
             Json items = Json::array();
             for (const auto &i : r.items)
                 items.push_back(Json{i.id.toStdString(), i.revision, i.deleted, i.blob ? Json(*i.blob) : Json()});
             return Json{{"revision", r.revision}, {"items", items}};
         },
         "GET", "/v1/vault/items?since=0&limit=500", true, {}, Json(),
         Json{{"revision", 2}, {"items", Json::array({Json{"a", 1, false, "blob-a"}, Json{"b", 2, true, nullptr}})}}},
        {"pull since a revision", [&] {
             auto r = runTask(c.pull(1));
             // Since revision 1, only b, changed at 2, comes back.
             return Json{{"revision", r.revision}, {"count", r.items.size()}, {"first", r.items.at(0).id.toStdString()}};
         },
         "GET", "/v1/vault/items?since=1&limit=500", true, {}, Json(), Json{{"revision", 2}, {"count", 1}, {"first", "b"}}},
        {"devices", [&] {
             auto r = runTask(c.devices());
             // Kept for the revoke step, whose target's {device} placeholder is filled from it.
             deviceId = r.at(0).at("id").get<std::string>();
             return Json{{"count", r.size()}, {"client_id", r.at(0)["client_id"]}, {"name", r.at(0)["name"]}};
         },
         "GET", "/v1/account/devices", true, {}, Json(), Json{{"count", 1}, {"client_id", "client-1"}, {"name", "test-host"}}},
        {"two-factor setup", [&] {
             auto r = runTask(c.totpSetup());
             // Only the URL's scheme prefix and a non-empty secret are checked, not their exact
             // values.
             return Json{{"url", r["otpauth_url"].get<std::string>().rfind("otpauth://totp/", 0) == 0},
                         {"secret", !r["secret"].get<std::string>().empty()}};
         },
         "POST", "/v1/account/totp/setup", true, {}, Json(), Json{{"url", true}, {"secret", true}}},
        {"two-factor enable", [&] {
             // The fake service works out the current code for the account's two-factor secret.
             runTask(c.totpEnable(QString::fromStdString(cloud.totpCode(kEmail))));
             return Json{{"on", runTask(c.account())["totp_enabled"]}};
         },
         "POST", "/v1/account/totp/enable", true, {"code"}, Json::object(), Json{{"on", true}}},
        {"recover start", [&] {
             // Recovery uses the authenticator stored by the vault key step and, with two-factor
             // now on, a one-time code.
             auto r = runTask(c.recoverStart(kEmail, recoveryAuth, QString::fromStdString(cloud.totpCode(kEmail))));
             // The recovery token is needed by the next step.
             recoveryToken = r.recoveryToken;
             return Json{{"recovery", r.vaultKeyRecovery}, {"token", !r.recoveryToken.empty()}};
         },
         "POST", "/v1/auth/recover", false, {"email", "recovery_auth", "totp"}, Json{{"recovery_auth", recoveryAuth}},
         Json{{"recovery", "recovery-1"}, {"token", true}}},
        {"recover complete keeps the pair without the callback", [&] {
             // Sets key 2, salt 8, the default KDF and a new sealed key. As with login, the new
             // pair is held without a callback.
             auto r = runTask(c.recoverComplete(kEmail, recoveryToken, keyOf(2), saltOf(8), "sealed-2", deviceOf("client-1")));
             return Json{{"sealed", r.vaultKeySealed.value_or("")}, {"kept", c.tokens() == r.tokens},
                         {"callbacks", rig.stored.size()}, {"auth_key", cloud.snapshot(kEmail)["auth_key"]}};
         },
         "POST", "/v1/auth/recover/complete", false,
         {"email", "recovery_token", "auth_key", "kdf", "kdf_salt", "vault_key_sealed", "device"},
         Json{{"auth_key", keyText(2)}, {"kdf", defaultKdf}, {"kdf_salt", toBase64(saltOf(8))}, {"vault_key_sealed", "sealed-2"}},
         Json{{"sealed", "sealed-2"}, {"kept", true}, {"callbacks", 0}, {"auth_key", keyText(2)}}},
        {"change password", [&] {
             // The old key 2 authorises the change to key 3 with salt 9.
             runTask(c.changePassword(keyOf(2), keyOf(3), saltOf(9)));
             const Json s = cloud.snapshot(kEmail);
             return Json{s["auth_key"], s["kdf_salt"], s["kdf"]};
         },
         "POST", "/v1/account/password", true, {"auth_key", "new_auth_key", "kdf", "kdf_salt"},
         Json{{"auth_key", keyText(2)}, {"new_auth_key", keyText(3)}, {"kdf", defaultKdf}},
         Json{keyText(3), toBase64(saltOf(9)), defaultKdf}},
        {"refresh calls back with the new pair", [&] {
             const Json before = heldTokens();
             // The first step that reaches the callback: exactly one pair is stored, and it equals
             // the pair the client now holds.
             runTask(c.refresh());
             return Json{{"changed", heldTokens() != before}, {"callbacks", rig.stored.size()},
                         {"stored", rig.stored.size() == 1 && c.tokens() == rig.stored.back()}};
         },
         "POST", "/v1/auth/refresh", false, {"refresh_token"}, Json::object(),
         Json{{"changed", true}, {"callbacks", 1}, {"stored", true}}},
        {"two-factor disable", [&] {
             // A fresh code; the request carries the access token renewed by the refresh step.
             runTask(c.totpDisable(QString::fromStdString(cloud.totpCode(kEmail))));
             return Json{{"on", cloud.snapshot(kEmail)["totp_enabled"]}};
         },
         "POST", "/v1/account/totp/disable", true, {"code"}, Json::object(), Json{{"on", false}}},
        {"logout", [&] {
             runTask(c.logout());
             // After logout, the old access token is refused with invalid_token.
             const std::string after = apiFailure(c.account()).code();
             // Signs in again so the later authenticated steps have a pair. This is not the step's
             // first request, so it is not checked.
             runTask(c.login(kEmail, keyOf(3), deviceOf("client-1")));
             return Json{{"after", after}};
         },
         "POST", "/v1/auth/logout", true, {}, Json(), Json{{"after", "invalid_token"}}},
        {"revoke device", [&] {
             runTask(c.revokeDevice(QString::fromStdString(deviceId)));
             // Counted before logging in again, which brings a device back.
             const auto left = cloud.snapshot(kEmail)["devices"].size();
             runTask(c.login(kEmail, keyOf(3), deviceOf("client-1")));
             return Json{{"devices", left}};
         },
         "DELETE", "/v1/account/devices/{device}", true, {}, Json(), Json{{"devices", 0}}},
        {"delete account", [&] {
             runTask(c.deleteAccount(keyOf(3)));
             // A deleted account's snapshot is null.
             return Json{{"gone", cloud.snapshot(kEmail).is_null()}};
         },
         "DELETE", "/v1/account", true, {"auth_key"}, Json{{"auth_key", keyText(3)}}, Json{{"gone", true}}},
    };

    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Each step's request checks see only that step's requests.
        cloud.clearRequests();
        // The pair before the call. The bearer header must carry this access token, not one
        // renewed during the step.
        const std::optional<TokenPair> before = c.tokens();
        Json result;
        try {
            result = step.run();
        } catch (const std::exception &e) {
            // A throwing step records its error and still runs the request checks against a null
            // result.
            ADD_FAILURE() << describeError(e);
        }
        EXPECT_EQ(result, step.expected);
        // The call under test is the step's first request.
        const auto requests = cloud.requests();
        // ASSERT leaves the test here, since later steps would then be checked against the wrong
        // requests.
        ASSERT_FALSE(requests.empty());
        const auto &r = requests.front();
        std::string target = step.target;
        if (auto at = target.find("{device}"); at != std::string::npos)
            target.replace(at, 8, deviceId);
        EXPECT_EQ(r.method, step.method);
        EXPECT_EQ(r.target, target);
        EXPECT_EQ(r.accept, "application/json");
        // value() throws if an authenticated step starts without a pair.
        EXPECT_EQ(r.authorization, step.authenticated ? "Bearer " + before.value().access.toStdString() : "");
        if (step.bodyKeys.empty()) {
            // Requests without a body send no content type.
            EXPECT_EQ(r.contentType, "");
            EXPECT_TRUE(r.body.is_null());
        } else {
            EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
            // The key list must match exactly, order included. bodyValues pins only chosen
            // members, so generated ones such as the mailed code are not compared.
            EXPECT_EQ(keysOf(r.body), step.bodyKeys);
            for (auto it = step.bodyValues.begin(); it != step.bodyValues.end(); ++it)
                EXPECT_EQ(r.body.value(it.key(), Json()), it.value()) << it.key();
        }
    }

    // Nothing the client did wrote a body, token or key to the debug log.
    setLogSinkForTesting({});
    for (const auto &line : logLines) {
        // Keys 1 to 5 are every key the steps used, the recovery authenticator included.
        for (std::uint8_t k = 1; k <= 5; ++k)
            EXPECT_EQ(line.find(keyText(k)), std::string::npos) << line;
        // Every sealed vault key the steps sent starts with this prefix.
        EXPECT_EQ(line.find("sealed-"), std::string::npos) << line;
    }
}

// Members sent "when given" or "when not empty", checked byte for byte.
TEST(ApiClient, OptionalMembers)
{
    struct Case {
        const char *name;
        std::string method, path;
        std::function<void(ApiClient &)> run;
        Json body;
        // An empty object answer by default. The login and recovery cases need an answer their
        // results can be read from.
        Json answer = Json::object();
    };
    // A minimal login answer with both tokens and a device id. ResultReaders shows that a login
    // answer without a device id fails.
    const Json loginAnswer = Json{{"data", {{"tokens", {{"access_token", "a"}, {"refresh_token", "r"}}}, {"device_id", "d"}}}};
    const std::vector<Case> cases = {
        {"login with empty codes sends both", "POST", "/v1/auth/login",
         [](ApiClient &c) { runTask(c.login(kEmail, keyOf(1), deviceOf(""), QString(""), QString(""))); },
         Json{{"email", "ana@example.test"}, {"auth_key", keyText(1)}, {"device", deviceOf("")}, {"totp", ""}, {"code", ""}},
         loginAnswer},
        {"delete with an empty code sends only the key", "DELETE", "/v1/account",
         [](ApiClient &c) { runTask(c.deleteAccount(keyOf(1), QString())); }, Json{{"auth_key", keyText(1)}}},
        {"delete with a code", "DELETE", "/v1/account",
         [](ApiClient &c) { runTask(c.deleteAccount(keyOf(1), QStringLiteral("123456"))); },
         Json{{"auth_key", keyText(1)}, {"totp", "123456"}}},
        {"vault key without a recovery copy", "PUT", "/v1/vault/key",
         [](ApiClient &c) { runTask(c.putVaultKey("s")); }, Json{{"vault_key_sealed", "s"}}},
        {"vault key with an authenticator only", "PUT", "/v1/vault/key",
         [](ApiClient &c) { runTask(c.putVaultKey("s", std::nullopt, std::string("ra"))); },
         Json{{"vault_key_sealed", "s"}, {"recovery_auth", "ra"}}},
        {"recover start without a code", "POST", "/v1/auth/recover",
         [](ApiClient &c) { runTask(c.recoverStart(kEmail, "ra")); }, Json{{"email", "ana@example.test"}, {"recovery_auth", "ra"}},
         Json{{"vault_key_recovery", "v"}, {"recovery_token", "t"}}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Rig rig;
        // The scripted answer lets the call succeed on a Rig that has no account.
        rig.cloud.scriptNext(tc.method, tc.path, {.body = dumpCompact(tc.answer)});
        tc.run(*rig.client);
        const auto requests = rig.cloud.requests();
        ASSERT_EQ(requests.size(), 1u);
        // Compact text comparison pins every member and value. For example, an empty QString code
        // is sent for login but left out for delete.
        EXPECT_EQ(dumpCompact(requests[0].body), dumpCompact(tc.body));
    }
}

// How an answer becomes a result or a failure (through account(), which returns the object).
TEST(ApiClient, AnswerMapping)
{
    struct Case {
        const char *name;
        int status;
        std::string body;
        std::string contentType;
        Json result;       // expected result; null when the call fails
        std::string code;  // expected ApiException code; "" for a type failure
        std::string message;
    };
    // ISO-8859-1 text. The expected result is the same text in UTF-8, so the declared charset must
    // be used to decode it.
    const std::string latin1Body = "{\"name\":\"caf\xe9\"}";
    // Success bodies that cannot be read (empty, not JSON, unknown charset, invalid UTF-8, too
    // deep) give an empty object. A readable body that is not an object throws TypeError. An error
    // status gives http_<status> unless a readable error object carries a text code.
    const std::vector<Case> cases = {
        {"data object", 200, R"({"data":{"revision":7}})", "application/json", Json{{"revision", 7}}},
        {"bare object", 200, R"({"revision":7})", "application/json", Json{{"revision", 7}}},
        {"empty body", 200, "", "application/json", Json::object()},
        {"not JSON", 200, "<html>hello</html>", "text/html", Json::object()},
        {"declared charset", 200, latin1Body, "application/json; charset=ISO-8859-1", Json{{"name", "caf\xc3\xa9"}}},
        {"unknown charset", 200, R"({"a":1})", "application/json; charset=x-unknown", Json::object()},
        {"invalid UTF-8", 200, "{\"a\":\"\xff\"}", "application/json", Json::object()},
        {"body is a list", 200, "[1]", "application/json", Json(), ""},
        {"data is not an object", 200, R"({"data":[1]})", "application/json", Json(), ""},
        {"404 without a body", 404, "", "application/json", Json(), "http_404", ""},
        {"service code and message", 409, R"({"error":{"code":"email_taken","message":"taken","field":"email"}})",
         "application/json", Json(), "email_taken", "taken"},
        {"proxy page", 502, "<html>bad gateway</html>", "text/html", Json(), "http_502", ""},
        {"redirect is an error", 302, "", "text/plain", Json(), "http_302", ""},
        {"error is not an object", 500, R"({"error":"boom"})", "application/json", Json(), ""},
        {"code is not text", 400, R"({"error":{"code":5}})", "application/json", Json(), ""},
        // Nested past the depth bound, a body is no JSON at all: an empty object, the error
        // answer's own status.
        {"data nested at the depth bound", 200, R"({"data":{"x":)" + nestedJson(62, true) + "}}", "application/json",
         Json{{"x", Json::parse(nestedJson(62, true))}}},
        {"data nested past the depth bound", 200, R"({"data":{"x":)" + nestedJson(63, true) + "}}", "application/json",
         Json::object()},
        {"body nested 50,000 deep", 200, nestedJson(50'000), "application/json", Json::object()},
        {"error nested past the depth bound", 409, R"({"error":{"code":"email_taken","x":)" + nestedJson(63) + "}}",
         "application/json", Json(), "http_409", ""},
    };
    // At nesting 62 the data still parses. At 63 the whole body counts as unreadable, so the 409
    // case falls back to http_409.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Rig rig;
        rig.cloud.scriptNext("GET", "/v1/account", {.status = tc.status, .body = tc.body, .contentType = tc.contentType});
        // The case picks one of three outcomes: a result, a TypeError (empty code), or an
        // ApiException.
        if (!tc.result.is_null()) {
            EXPECT_EQ(runTask(rig.client->account()), tc.result);
        } else if (tc.code.empty()) {
            EXPECT_THROW(runTask(rig.client->account()), TypeError);
        } else {
            const ApiException e = apiFailure(rig.client->account());
            EXPECT_EQ(e.code(), tc.code);
            EXPECT_EQ(e.message(), tc.message);
            EXPECT_EQ(e.status(), tc.status);
            // For the bodyless 404 this is ApiException(http_404, ).
            EXPECT_EQ(e.text(), "ApiException(" + tc.code + ", " + tc.message + ")");
            if (tc.code == "email_taken") {
                // details() is the error object with the status added under _status.
                EXPECT_EQ(e.details(), (Json{{"code", "email_taken"}, {"message", "taken"}, {"field", "email"}, {"_status", 409}}));
            }
        }
    }
}

// Typed results read their members strictly; optional members take their defaults.
TEST(ApiClient, ResultReaders)
{
    struct Case {
        const char *name;
        std::string method, path, body;
        std::function<Json(ApiClient &)> run;
        Json expected; // null: a type failure
    };
    // Summarises the first pulled item as [id, revision, deleted, has blob] and appends the
    // overall revision.
    auto pullSummary = [](ApiClient &c) {
        auto r = runTask(c.pull(0));
        const auto &i = r.items.at(0);
        return Json{i.id.toStdString(), i.revision, i.deleted, i.blob.has_value(), r.revision};
    };
    // A revision of 3.9 is read as 3, and a null deleted or blob as false or absent. A numeric id
    // or a missing revision throws TypeError.
    const std::vector<Case> cases = {
        {"push without stale and newer items", "POST", "/v1/vault/items", R"({"data":{"revision":9}})",
         [](ApiClient &c) {
             auto r = runTask(c.push(3, {}));
             return Json{r.revision, r.stale, r.newerItems.size()};
         },
         Json{9, false, 0}},
        {"item with a fraction and nulls", "GET", "/v1/vault/items",
         R"({"data":{"items":[{"id":"a","revision":3.9,"deleted":null,"blob":null}],"revision":4}})", pullSummary,
         Json{"a", 3, false, false, 4}},
        {"item id is not text", "GET", "/v1/vault/items", R"({"items":[{"id":1,"revision":1}],"revision":1})", pullSummary, Json()},
        {"pull without revision", "GET", "/v1/vault/items", R"({"items":[]})", pullSummary, Json()},
        {"device entry is not an object", "GET", "/v1/account/devices", R"({"devices":["x"]})",
         [](ApiClient &c) { return runTask(c.devices()); }, Json()},
        {"login without device id keeps no pair", "POST", "/v1/auth/login",
         R"({"data":{"tokens":{"access_token":"a","refresh_token":"r"}}})",
         [](ApiClient &c) {
             // Checks that a rejected login answer leaves no pair in the client.
             try {
                 runTask(c.login(kEmail, keyOf(1), deviceOf("")));
             } catch (const TypeError &) {
                 return Json{{"tokens", c.tokens().has_value()}};
             }
             // Reached only if the login succeeds. A null result fails the comparison with the
             // expected object.
             return Json();
         },
         Json{{"tokens", false}}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Rig rig;
        rig.cloud.scriptNext(tc.method, tc.path, {.body = tc.body});
        if (tc.expected.is_null())
            EXPECT_THROW(tc.run(*rig.client), TypeError);
        else
            EXPECT_EQ(tc.run(*rig.client), tc.expected);
    }
}

// ---- the refresh rule ---------------------------------------------------------------------

// A 401 on an authenticated call renews the pair once. One that the renewal cannot cure (the
// refresh is turned down, the repeated call is refused again, or there is no pair) ends the
// session: the failure says so and the client calls the session-refused callback once.
TEST(ApiClient, RefreshRule)
{
    struct Case {
        const char *name;
        bool signedIn;
        std::function<void(Rig &)> arrange;
        std::function<QCoro::Task<void>(ApiClient &)> call;
        std::string code; // "" for success
        std::vector<std::string> trail;
        // How many pairs reached the stored-pair callback.
        std::size_t callbacks;
        // Whether the failure ends the session, so the refused callback runs exactly once.
        bool refused = false;
    };
    // The 401 body the scripted answers use.
    const Json expired = Json{{"error", {{"code", "token_expired"}, {"message", ""}}}};
    // Most cases drive devices(), an authenticated GET.
    auto devices = [](ApiClient &c) { return discard(c.devices()); };
    const std::string getDevices = "GET /v1/account/devices";
    const std::string postRefresh = "POST /v1/auth/refresh";
    // For example, in the first case the expired token fails the GET with a 401. One refresh
    // renews and stores the pair (1 callback), and the repeated GET succeeds, giving the trail
    // GET, POST, GET.
    const std::vector<Case> cases = {
        {"expired token: refresh, store, repeat", true, [](Rig &r) { r.cloud.expireAccessTokens(); }, devices, "",
         {getDevices, postRefresh, getDevices}, 1},
        {"a second 401 is reported", true,
         [&](Rig &r) {
             // Both the first GET and the repeated GET are refused, so the renewal cannot cure the
             // failure and the session ends.
             r.cloud.scriptNext("GET", "/v1/account/devices", {.status = 401, .body = dumpCompact(expired)});
             r.cloud.scriptNext("GET", "/v1/account/devices", {.status = 401, .body = dumpCompact(expired)});
         },
         devices, "token_expired", {getDevices, postRefresh, getDevices}, 1, true},
        {"invalid_credentials is never retried", true, [](Rig &) {},
         [](ApiClient &c) { return c.deleteAccount(keyOf(9)); }, "invalid_credentials", {"DELETE /v1/account"}, 0},
        {"unauthenticated calls are not retried", true,
         [&](Rig &r) { r.cloud.scriptNext("POST", "/v1/auth/login", {.status = 401, .body = dumpCompact(expired)}); },
         [](ApiClient &c) { return discard(c.login(kEmail, keyOf(1), deviceOf("client-1"))); },
         "token_expired", {"POST /v1/auth/login"}, 0},
        {"without a pair: no header, no refresh", false, [](Rig &) {}, devices, "unauthenticated", {getDevices}, 0, true},
        {"a failed refresh ends the call", true,
         [](Rig &r) {
             // Keeps the access token but swaps in a refresh token the service does not know, so
             // the refresh is refused with invalid_token.
             r.client->setTokens(TokenPair{r.client->tokens()->access, QStringLiteral("not-a-token")});
             r.cloud.expireAccessTokens();
         },
         devices, "invalid_token", {getDevices, postRefresh}, 0, true},
        {"a refresh the service fails to answer leaves the session", true,
         [](Rig &r) {
             // A 503 on the refresh is reported with the service's code and does not end the
             // session.
             r.cloud.expireAccessTokens();
             r.cloud.scriptNext("POST", "/v1/auth/refresh",
                                {.status = 503, .body = R"({"error":{"code":"maintenance","message":""}})"});
         },
         devices, "maintenance", {getDevices, postRefresh}, 0},
        {"refresh without a pair sends nothing", false, [](Rig &) {}, [](ApiClient &c) { return c.refresh(); },
         "unauthenticated", {}, 0},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Rig rig;
        // Cases that skip signing in have no pair, so the client sends no Authorization header.
        if (tc.signedIn)
            rig.signIn();
        int refusals = 0;
        // Counted per case. Every case expects 0 or 1 refusals.
        rig.client->setSessionRefusedCallback([&refusals] { ++refusals; });
        tc.arrange(rig);
        if (tc.code.empty()) {
            EXPECT_NO_THROW(runTask(tc.call(*rig.client)));
        } else {
            const ApiException failure = apiFailure(tc.call(*rig.client));
            EXPECT_EQ(failure.code(), tc.code);
            EXPECT_EQ(failure.sessionRefused(), tc.refused);
        }
        EXPECT_EQ(refusals, tc.refused ? 1 : 0);
        EXPECT_EQ(rig.trail(), tc.trail);
        EXPECT_EQ(rig.stored.size(), tc.callbacks);
        if (!tc.signedIn && !rig.cloud.requests().empty()) {
            // Without a pair, the first request carries no header at all.
            EXPECT_EQ(rig.cloud.requests()[0].authorization, "");
        }
    }
}

// Two calls that meet an expired token together share one refresh: the service rotates
// refresh tokens and revokes a session whose used refresh token comes back.
TEST(ApiClient, ConcurrentExpiredCallsShareOneRefresh)
{
    Rig rig;
    rig.signIn();
    rig.cloud.expireAccessTokens();
    // Both tasks are created before either is awaited, so both meet the expired token.
    auto first = rig.client->account();
    auto second = rig.client->devices();
    EXPECT_EQ(runTask(std::move(first))["email"], "ana@example.test");
    EXPECT_EQ(runTask(std::move(second)).size(), 1u);
    const auto trail = rig.trail();
    // Exactly one refresh. A second one would send the rotated refresh token again, which the
    // service answers by revoking the session.
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "POST /v1/auth/refresh"), 1);
    ASSERT_EQ(rig.stored.size(), 1u);
    // The one stored pair is the pair the client holds.
    EXPECT_EQ(rig.client->tokens(), rig.stored[0]);
    EXPECT_NO_THROW(runTask(rig.client->account())); // the renewed session is still good
}

// ---- transport failures and bounds --------------------------------------------------------

TEST(ApiClient, TransportFailuresAndBounds)
{
    struct Case {
        const char *name;
        std::optional<FakeCloud::Scripted> script; // on GET /v1/account
        bool trustService;
        bool deadPort;
        std::string code;
    };
    // A body of over 4000 bytes for the stalled-body case.
    const std::string padded = R"({"data":{"x":")" + std::string(4000, 'x') + "\"}}";
    const std::vector<Case> cases = {
        {"connection refused", std::nullopt, true, true, "offline"},
        {"unknown certificate authority", std::nullopt, false, false, "offline"},
        {"no status within the limit", FakeCloud::Scripted{.body = "{}", .mode = FakeCloud::Mode::stallBeforeHeaders}, true, false, "offline"},
        {"body stalls", FakeCloud::Scripted{.body = padded, .mode = FakeCloud::Mode::stallAfterHeaders}, true, false, "offline"},
        {"endless body", FakeCloud::Scripted{.mode = FakeCloud::Mode::endlessBody}, true, false, "response_too_large"},
        {"declared length over the cap", FakeCloud::Scripted{.body = std::string(256 * 1024 + 1, ' ')}, true, false, "response_too_large"},
    };
    // 300 ms for both time limits and a 256 KiB cap. The over-cap case declares 256 * 1024 + 1
    // bytes, one more than the cap.
    const ApiLimits limits{std::chrono::milliseconds(300), std::chrono::milliseconds(300), 256 * 1024};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeCloud cloud;
        QString base = cloud.baseUrl();
        if (tc.deadPort) {
            // listen picks a free port. Once the probe is destroyed, connections to that port are
            // refused.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            base = QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort());
        } // the probe closes here: nothing listens on its port
        ApiClient client(base);
        client.setLimits(limits);
        if (tc.trustService)
            client.addCaCertificateForTesting(cloud.caCertificatePem());
        if (tc.script)
            cloud.scriptNext("GET", "/v1/account", *tc.script);
        QElapsedTimer clock;
        clock.start();
        const ApiException e = apiFailure(client.account());
        EXPECT_EQ(e.code(), tc.code);
        // Transport failures carry no HTTP status.
        EXPECT_FALSE(e.status().has_value());
        // The injected limits were used, not the production 20 s.
        EXPECT_LT(clock.elapsed(), 10000);
        if (!tc.trustService) {
            EXPECT_TRUE(cloud.requests().empty()); // nothing was sent over the untrusted channel
        }
    }
}

TEST(ApiClient, RedirectsAreNotFollowed)
{
    Rig rig;
    rig.signIn();
    const std::string elsewhere = rig.cloud.baseUrl().toStdString() + "/v1/account/devices";
    // A 307 to another path on the same service. Following it would add a second request to the
    // trail.
    rig.cloud.scriptNext("GET", "/v1/account", {.status = 307, .headers = {{"Location", elsewhere}}});
    EXPECT_EQ(apiFailure(rig.client->account()).code(), "http_307");
    EXPECT_EQ(rig.trail(), std::vector<std::string>{"GET /v1/account"});
}

TEST(ApiClient, DeviceIdIsOnePathSegment)
{
    Rig rig;
    rig.signIn();
    // The id is percent-encoded into one path segment, so the service sees an unknown device and
    // answers not_found.
    EXPECT_EQ(apiFailure(rig.client->revokeDevice(QStringLiteral("x/../y?z#w"))).code(), "not_found");
    EXPECT_EQ(rig.trail(), std::vector<std::string>{"DELETE /v1/account/devices/x%2F..%2Fy%3Fz%23w"});
    // Empty, "." and ".." throw before any request, so the count stays at the one request above.
    for (const char *bad : {"", ".", ".."})
        EXPECT_THROW(runTask(rig.client->revokeDevice(QString::fromLatin1(bad))), std::invalid_argument) << bad;
    EXPECT_EQ(rig.cloud.requests().size(), 1u);
}

TEST(ApiClient, BaseAddress)
{
    struct Case {
        const char *base;
        const char *kept; // nullptr: refused
    };
    // Trailing slashes are dropped, and plain http is kept only for loopback hosts. Other schemes,
    // a query, user info, a missing host or an empty string throw.
    const std::vector<Case> cases = {
        {"https://api.example.test", "https://api.example.test"},
        {"https://api.example.test/prefix//", "https://api.example.test/prefix"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"}, // loopback http: test builds only
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://api.example.test", nullptr},
        {"ftp://api.example.test", nullptr},
        {"https://api.example.test?x=1", nullptr},
        {"https://user@api.example.test", nullptr},
        {"https://", nullptr},
        {"", nullptr},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.base);
        if (tc.kept)
            EXPECT_EQ(ApiClient(QString::fromLatin1(tc.base)).base(), QString::fromLatin1(tc.kept));
        else
            EXPECT_THROW(ApiClient(QString::fromLatin1(tc.base)), std::invalid_argument);
    }

    // The plain-http rig still reaches the service: an unknown address gets the default KDF.
    Rig plain(FakeCloud::Options{.tls = false});
    EXPECT_EQ(runTask(plain.client->prelogin(kEmail)).kdf, KdfParams::defaults());
}

// The service's sign-in demands, in the order the account flows rely on: the one-time code
// first, then the e-mail code for a device the account has not seen.
TEST(FakeCloudService, SignInDemands)
{
    Rig rig;
    // The account's two-factor secret, from which the fake service works out codes.
    const std::string secret = "JBFHX9CSUMMI2IFV";
    rig.cloud.addAccount({.email = kEmail, .authKey = keyText(1), .kdfSalt = toBase64(saltOf(7)), .totpSecret = secret});
    // A second account, left unverified, for the unverified-address attempt.
    rig.cloud.addAccount({.email = "new@example.test", .authKey = keyText(1), .kdfSalt = toBase64(saltOf(7)), .verified = false});
    ApiClient &c = *rig.client;
    const QString totp = QString::fromStdString(rig.cloud.totpCode(kEmail));
    // The first device needs only the one-time code. Later attempts use client-2, a device the
    // account has not seen.
    runTask(c.login(kEmail, keyOf(1), deviceOf("client-1"), totp)); // first device: no e-mail code

    struct Attempt {
        const char *name;
        QString email;
        std::uint8_t key;
        std::optional<QString> totp, code;
        std::string expect; // "" for success
    };
    auto mailed = [&] { return QString::fromStdString(rig.cloud.emailCode(kEmail).value_or("")); };
    // Order matters: a wrong key fails before any code is checked, and the one-time code is
    // demanded and checked before the e-mail code.
    const std::vector<Attempt> attempts = {
        {"wrong key", kEmail, 2, totp, std::nullopt, "invalid_credentials"},
        {"unverified address", "new@example.test", 1, std::nullopt, std::nullopt, "email_unverified"},
        {"one-time code first", kEmail, 1, std::nullopt, std::nullopt, "totp_required"},
        {"wrong one-time code", kEmail, 1, QStringLiteral("000000"), std::nullopt, "invalid_code"},
        {"then the e-mail code", kEmail, 1, totp, std::nullopt, "email_code_required"},
        {"wrong e-mail code", kEmail, 1, totp, QStringLiteral("x"), "invalid_code"},
    };
    for (const Attempt &a : attempts) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(apiFailure(c.login(a.email, keyOf(a.key), deviceOf("client-2"), a.totp, a.code)).code(), a.expect);
    }
    // A wrong code does not use up the mailed one.
    runTask(c.login(kEmail, keyOf(1), deviceOf("client-2"), totp, mailed()));
    // Two devices: client-1 and client-2.
    EXPECT_EQ(runTask(c.devices()).size(), 2u);
}

} // namespace
