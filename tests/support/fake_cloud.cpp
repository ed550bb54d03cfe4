#include "support/fake_cloud.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <QCryptographicHash>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvane::testing {

namespace {

using Clock = std::chrono::system_clock;
constexpr auto kAccessLifetime = std::chrono::minutes(15);
constexpr auto kCodeLifetime = std::chrono::minutes(10);
constexpr std::int64_t kMaxPull = 500;
// With the charset parameter the server sends bodies uncompressed: it compresses only the bare
// "application/json" type (with brotli at its slowest setting).
constexpr const char *kJsonType = "application/json; charset=utf-8";

// ---- TLS material: a CA and a server certificate for 127.0.0.1, made per instance ----------

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

[[noreturn]] void sslFailure(const char *what)
{
    throw std::runtime_error(std::string("fake cloud TLS setup failed: ") + what);
}

KeyPtr newKey()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        sslFailure("key");
    return KeyPtr(key, EVP_PKEY_free);
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        sslFailure("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::uint64_t randomU64()
{
    std::uint64_t v = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char *>(&v), sizeof v) != 1)
        sslFailure("random");
    return v;
}

// issuer == nullptr: self-signed CA.
X509Ptr makeCertificate(EVP_PKEY *key, const std::string &cn, X509 *issuer, EVP_PKEY *issuerKey)
{
    X509Ptr cert(X509_new(), X509_free);
    X509 *c = cert.get();
    X509_set_version(c, 2);
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(c), randomU64() >> 1);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
    X509_set_pubkey(c, key);
    X509_NAME *name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509 *signer = issuer ? issuer : c;
    if (!issuer) {
        addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(c, signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(c, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(c, signer, NID_ext_key_usage, "serverAuth");
        addExtension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(c, signer, NID_authority_key_identifier, "keyid");
    }
    if (X509_sign(c, issuerKey, EVP_sha256()) <= 0)
        sslFailure("sign");
    return cert;
}

std::string toPem(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, std::size_t(n));
    BIO_free(bio);
    return pem;
}

// ---- small helpers --------------------------------------------------------------------------

std::string randomHex(std::size_t bytes)
{
    std::string buf(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(buf.data()), int(bytes));
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : buf) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string sixDigits(std::uint64_t n)
{
    std::string s = std::to_string(n % 1000000);
    return std::string(6 - s.size(), '0') + s;
}

std::string emailKey(const std::string &email)
{
    return QString::fromStdString(email).trimmed().toLower().toStdString();
}

std::optional<std::string> percentDecode(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
            return std::nullopt;
        out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

// RFC 4648 base32 without padding, as authenticator apps expect.
std::string base32(const std::string &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            out += alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0)
        out += alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

std::string unbase32(const std::string &text)
{
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char ch : text) {
        const char c = char(std::toupper(static_cast<unsigned char>(ch)));
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= '2' && c <= '7')
            v = c - '2' + 26;
        else
            continue; // padding and blanks
        buffer = (buffer << 5) | unsigned(v);
        bits += 5;
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

std::string hotp(const std::string &key, std::uint64_t counter)
{
    unsigned char msg[8];
    for (int i = 7; i >= 0; --i) {
        msg[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), msg, sizeof msg, mac, &len);
    const int offset = mac[len - 1] & 0x0f;
    const std::uint32_t bin = (std::uint32_t(mac[offset] & 0x7f) << 24) | (std::uint32_t(mac[offset + 1]) << 16)
        | (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
    return sixDigits(bin);
}

bool isBase64Of(const std::string &text, qsizetype length)
{
    auto r = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    return r.decodingStatus == QByteArray::Base64DecodingStatus::Ok && r.decoded.size() == length;
}

// A refusal: the status and the "error" object of the answer.
struct Fail {
    int status;
    std::string code;
    std::string message;
};

[[noreturn]] void invalid(const std::string &what)
{
    throw Fail{400, "invalid_request", what};
}

const Json &member(const Json &body, const char *key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        invalid(std::string(key) + " is required");
    return *it;
}

std::string text(const Json &body, const char *key)
{
    const Json &v = member(body, key);
    if (!v.is_string())
        invalid(std::string(key) + " must be text");
    return v.get<std::string>();
}

std::optional<std::string> optionalText(const Json &body, const char *key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        invalid(std::string(key) + " must be text");
    return it->get<std::string>();
}

const Json &object(const Json &body, const char *key)
{
    const Json &v = member(body, key);
    if (!v.is_object())
        invalid(std::string(key) + " must be an object");
    return v;
}

std::string base64Key(const Json &body, const char *key, qsizetype bytes)
{
    std::string v = text(body, key);
    if (!isBase64Of(v, bytes))
        invalid(std::string(key) + " must be base64 of " + std::to_string(bytes) + " bytes");
    return v;
}

std::int64_t integerParam(const httplib::Request &req, const char *key, std::int64_t fallback)
{
    if (!req.has_param(key))
        return fallback;
    const std::string v = req.get_param_value(key);
    if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        invalid(std::string(key) + " must be a whole number");
    return std::stoll(v);
}

} // namespace

// ---- state ----------------------------------------------------------------------------------

struct FakeCloud::Impl {
    struct Item {
        std::int64_t revision = 0;
        bool deleted = false;
        std::optional<std::string> blob;
    };
    struct Device {
        std::string id, name, platform, clientId, store;
    };
    struct MailCode {
        std::string code;
        Clock::time_point expires;
    };
    struct Account {
        std::string email;
        std::string authKey;
        Json kdf;
        std::string kdfSalt;
        bool verified = false;
        std::optional<MailCode> mailCode;
        std::optional<std::string> lastMailed;
        std::optional<std::string> totpSecret;  // on when set
        std::optional<std::string> pendingTotp; // during setup
        std::optional<std::string> vaultKeySealed, vaultKeyRecovery, recoveryAuth;
        std::int64_t revision = 0;
        std::map<std::string, Item> items;
        std::vector<Device> devices;
    };
    struct Session {
        std::string email, deviceId, access, refresh;
        Clock::time_point accessExpires;
        std::vector<std::string> usedRefresh;
    };
    struct Recovery {
        std::string email;
        Clock::time_point expires;
    };
    struct Script {
        std::string method, path;
        Scripted answer;
    };
    // One request being answered.
    struct Ctx {
        const httplib::Request &req;
        Json body;
        Account *account = nullptr;
        Session *session = nullptr;
        std::string segment; // the decoded last path segment of routes that take one
    };
    using Handler = Json (Impl::*)(Ctx &);
    struct Route {
        const char *method;
        const char *path; // a trailing "/" takes one more segment
        bool authenticated;
        Handler handler;
    };

    Options options;
    std::string caPem;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex; // guards everything below
    Clock::duration clockOffset{};
    std::map<std::string, Account> accounts; // by emailKey
    std::list<Session> sessions;
    std::map<std::string, Recovery> recoveries; // by token
    std::vector<Recorded> recorded;
    std::vector<Script> scripts;
    struct File {
        std::shared_ptr<const std::string> bytes;
        std::string contentType;
    };
    std::map<std::string, Scripted> served; // by path
    std::map<std::string, File> files;      // by path

    std::mutex stallMutex;
    std::condition_variable stallCv;
    std::uint64_t stallGeneration = 0;
    bool stopping = false;

    Clock::time_point now() const { return Clock::now() + clockOffset; }

    // ---- sessions and codes ----

    Session &issueSession(const std::string &email, const std::string &deviceId)
    {
        sessions.push_back(Session{email, deviceId, randomHex(24), randomHex(24), now() + kAccessLifetime, {}});
        return sessions.back();
    }

    void endSessions(const std::string &email, const Session *except = nullptr)
    {
        sessions.remove_if([&](const Session &s) { return s.email == email && &s != except; });
    }

    void mail(Account &a)
    {
        a.mailCode = MailCode{sixDigits(randomU64()), now() + kCodeLifetime};
        a.lastMailed = a.mailCode->code;
    }

    bool takeMailCode(Account &a, const std::string &code)
    {
        if (!a.mailCode || a.mailCode->expires <= now() || a.mailCode->code != code)
            return false;
        a.mailCode.reset();
        return true;
    }

    bool totpMatches(const std::string &secret, const std::string &code) const
    {
        const std::string key = unbase32(secret);
        const auto step = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count() / 30;
        for (std::int64_t d = -1; d <= 1; ++d) {
            if (hotp(key, std::uint64_t(step + d)) == code)
                return true;
        }
        return false;
    }

    // Second factor of login and recovery: required when on, and must match.
    void checkTotp(const Account &a, const Json &body, int wrongStatus, const char *wrongCode)
    {
        if (!a.totpSecret)
            return;
        const auto code = optionalText(body, "totp");
        if (!code || code->empty())
            throw Fail{403, "totp_required", "enter your authentication code"};
        if (!totpMatches(*a.totpSecret, *code))
            throw Fail{wrongStatus, wrongCode, "incorrect code"};
    }

    Account &accountFor(const std::string &email)
    {
        auto it = accounts.find(emailKey(email));
        if (it == accounts.end())
            throw Fail{401, "invalid_credentials", "incorrect credentials"};
        return it->second;
    }

    Device &recordDevice(Account &a, const Json &device)
    {
        const std::string clientId = text(device, "client_id");
        Device d{"", text(device, "name"), text(device, "platform"), clientId, text(device, "store")};
        for (Device &known : a.devices) {
            if (!clientId.empty() && known.clientId == clientId) {
                d.id = known.id;
                known = d;
                return known;
            }
        }
        d.id = "dev-" + randomHex(6);
        a.devices.push_back(d);
        return a.devices.back();
    }

    Json loginAnswer(const Account &a, const Session &s)
    {
        Json out = Json::object();
        out["tokens"] = Json{{"access_token", s.access}, {"refresh_token", s.refresh}};
        out["device_id"] = s.deviceId;
        if (a.vaultKeySealed)
            out["vault_key_sealed"] = *a.vaultKeySealed;
        return out;
    }

    static Json itemJson(const std::string &id, const Item &item)
    {
        return Json{{"id", id}, {"revision", item.revision}, {"deleted", item.deleted},
                    {"blob", item.blob ? Json(*item.blob) : Json(nullptr)}};
    }

    std::vector<std::pair<std::string, const Item *>> itemsAbove(const Account &a, std::int64_t since) const
    {
        std::vector<std::pair<std::string, const Item *>> out;
        for (const auto &[id, item] : a.items) {
            if (item.revision > since)
                out.emplace_back(id, &item);
        }
        std::sort(out.begin(), out.end(), [](const auto &x, const auto &y) { return x.second->revision < y.second->revision; });
        return out;
    }

    // ---- authentication endpoints ----

    Json prelogin(Ctx &c)
    {
        const std::string key = emailKey(text(c.body, "email"));
        auto it = accounts.find(key);
        if (it != accounts.end())
            return Json{{"kdf", it->second.kdf}, {"kdf_salt", it->second.kdfSalt}};
        // Same shape for unknown addresses, stable per address.
        const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString("fake-salt|" + key), QCryptographicHash::Sha256);
        return Json{{"kdf", FakeCloud::AccountSeed{}.kdf}, {"kdf_salt", digest.left(16).toBase64().toStdString()}};
    }

    Json registerAccount(Ctx &c)
    {
        const std::string email = text(c.body, "email");
        Account a;
        a.email = email;
        a.authKey = base64Key(c.body, "auth_key", 32);
        a.kdf = object(c.body, "kdf");
        a.kdfSalt = base64Key(c.body, "kdf_salt", 16);
        object(c.body, "device");
        const std::string key = emailKey(email);
        if (key.empty())
            invalid("email is required");
        if (accounts.count(key))
            throw Fail{409, "email_taken", "an account already exists with this address"};
        mail(a);
        accounts.emplace(key, std::move(a));
        return Json::object();
    }

    Json verifyEmail(Ctx &c)
    {
        const std::string code = text(c.body, "code");
        auto it = accounts.find(emailKey(text(c.body, "email")));
        if (it == accounts.end() || !takeMailCode(it->second, code))
            throw Fail{400, "invalid_code", "incorrect or expired code"};
        it->second.verified = true;
        return Json::object();
    }

    Json login(Ctx &c)
    {
        Account &a = accountFor(text(c.body, "email"));
        if (text(c.body, "auth_key") != a.authKey)
            throw Fail{401, "invalid_credentials", "incorrect credentials"};
        const Json &device = object(c.body, "device");
        const std::string clientId = text(device, "client_id");
        if (!a.verified) {
            mail(a);
            throw Fail{403, "email_unverified", "verify your address first"};
        }
        checkTotp(a, c.body, 400, "invalid_code");
        const bool known = !clientId.empty()
            && std::any_of(a.devices.begin(), a.devices.end(), [&](const Device &d) { return d.clientId == clientId; });
        if (!known && !a.devices.empty()) {
            const auto code = optionalText(c.body, "code");
            if (!code || code->empty()) {
                mail(a);
                throw Fail{403, "email_code_required", "a code was sent to your address"};
            }
            if (!takeMailCode(a, *code))
                throw Fail{400, "invalid_code", "incorrect or expired code"};
        }
        const Device &d = recordDevice(a, device);
        return loginAnswer(a, issueSession(a.email, d.id));
    }

    Json refresh(Ctx &c)
    {
        const std::string token = text(c.body, "refresh_token");
        for (auto it = sessions.begin(); it != sessions.end(); ++it) {
            if (it->refresh == token) {
                it->usedRefresh.push_back(token);
                it->access = randomHex(24);
                it->refresh = randomHex(24);
                it->accessExpires = now() + kAccessLifetime;
                return Json{{"access_token", it->access}, {"refresh_token", it->refresh}};
            }
            if (std::find(it->usedRefresh.begin(), it->usedRefresh.end(), token) != it->usedRefresh.end()) {
                sessions.erase(it); // a used refresh token came back: treat the session as leaked
                break;
            }
        }
        throw Fail{401, "invalid_token", "sign in again"};
    }

    Json logout(Ctx &c)
    {
        sessions.remove_if([&](const Session &s) { return &s == c.session; });
        c.session = nullptr;
        return Json::object();
    }

    Json recoverStart(Ctx &c)
    {
        Account &a = accountFor(text(c.body, "email"));
        if (!a.recoveryAuth || !a.vaultKeyRecovery || text(c.body, "recovery_auth") != *a.recoveryAuth)
            throw Fail{401, "invalid_credentials", "incorrect credentials"};
        checkTotp(a, c.body, 400, "invalid_code");
        const std::string token = randomHex(24);
        recoveries[token] = Recovery{emailKey(a.email), now() + kCodeLifetime};
        return Json{{"vault_key_recovery", *a.vaultKeyRecovery}, {"recovery_token", token}};
    }

    Json recoverComplete(Ctx &c)
    {
        const std::string email = text(c.body, "email");
        const std::string token = text(c.body, "recovery_token");
        const std::string authKey = base64Key(c.body, "auth_key", 32);
        const Json kdf = object(c.body, "kdf");
        const std::string salt = base64Key(c.body, "kdf_salt", 16);
        const std::string sealed = text(c.body, "vault_key_sealed");
        const Json &device = object(c.body, "device");
        text(device, "client_id");
        auto rec = recoveries.find(token);
        if (rec == recoveries.end() || rec->second.expires <= now() || rec->second.email != emailKey(email)
            || !accounts.count(rec->second.email))
            throw Fail{400, "invalid_token", "start the recovery again"};
        Account &a = accounts.at(rec->second.email);
        recoveries.erase(rec);
        a.authKey = authKey;
        a.kdf = kdf;
        a.kdfSalt = salt;
        a.vaultKeySealed = sealed;
        endSessions(a.email);
        const Device &d = recordDevice(a, device);
        return loginAnswer(a, issueSession(a.email, d.id));
    }

    // ---- vault endpoints ----

    Json pull(Ctx &c)
    {
        const std::int64_t since = integerParam(c.req, "since", 0);
        const std::int64_t limit = std::clamp<std::int64_t>(integerParam(c.req, "limit", kMaxPull), 1, kMaxPull);
        const auto above = itemsAbove(*c.account, since);
        Json items = Json::array();
        std::int64_t revision = c.account->revision;
        for (const auto &[id, item] : above) {
            if (std::int64_t(items.size()) == limit) {
                revision = items.back()["revision"].get<std::int64_t>();
                break;
            }
            items.push_back(itemJson(id, *item));
        }
        return Json{{"items", std::move(items)}, {"revision", revision}};
    }

    Json push(Ctx &c)
    {
        const Json &base = member(c.body, "base_revision");
        if (!base.is_number_integer())
            invalid("base_revision must be a whole number");
        const Json &list = member(c.body, "items");
        if (!list.is_array())
            invalid("items must be a list");
        std::vector<std::pair<std::string, std::optional<std::string>>> changes;
        for (const Json &item : list) {
            if (!item.is_object())
                invalid("items must hold objects");
            const std::string id = text(item, "id");
            if (id.empty())
                invalid("id must not be empty");
            auto blob = item.find("blob");
            if (blob == item.end() || !(blob->is_null() || blob->is_string()))
                invalid("blob must be text or null");
            changes.emplace_back(id, blob->is_null() ? std::nullopt : std::optional<std::string>(blob->get<std::string>()));
        }
        Account &a = *c.account;
        if (base.get<std::int64_t>() != a.revision) {
            Json newer = Json::array();
            for (const auto &[id, item] : itemsAbove(a, base.get<std::int64_t>()))
                newer.push_back(itemJson(id, *item));
            return Json{{"revision", a.revision}, {"stale", true}, {"newer_items", std::move(newer)}};
        }
        for (auto &[id, blob] : changes)
            a.items[id] = Item{++a.revision, !blob.has_value(), std::move(blob)};
        return Json{{"revision", a.revision}, {"stale", false}};
    }

    Json putVaultKey(Ctx &c)
    {
        Account &a = *c.account;
        a.vaultKeySealed = text(c.body, "vault_key_sealed");
        if (auto v = optionalText(c.body, "vault_key_recovery"))
            a.vaultKeyRecovery = v;
        if (auto v = optionalText(c.body, "recovery_auth"))
            a.recoveryAuth = v;
        return Json::object();
    }

    // ---- account endpoints ----

    Json account(Ctx &c)
    {
        const Account &a = *c.account;
        return Json{{"email", a.email}, {"email_verified", a.verified}, {"totp_enabled", a.totpSecret.has_value()},
                    {"revision", a.revision}};
    }

    Json devices(Ctx &c)
    {
        Json list = Json::array();
        for (const Device &d : c.account->devices)
            list.push_back(Json{{"id", d.id}, {"name", d.name}, {"platform", d.platform}, {"client_id", d.clientId}, {"store", d.store}});
        return Json{{"devices", std::move(list)}};
    }

    Json revokeDevice(Ctx &c)
    {
        auto &list = c.account->devices;
        auto it = std::find_if(list.begin(), list.end(), [&](const Device &d) { return d.id == c.segment; });
        if (it == list.end())
            throw Fail{404, "not_found", "no such device"};
        const std::string id = it->id;
        list.erase(it);
        sessions.remove_if([&](const Session &s) { return s.email == c.account->email && s.deviceId == id; });
        return Json::object();
    }

    Json changePassword(Ctx &c)
    {
        Account &a = *c.account;
        if (text(c.body, "auth_key") != a.authKey)
            throw Fail{401, "invalid_credentials", "incorrect credentials"};
        const std::string next = base64Key(c.body, "new_auth_key", 32);
        const Json kdf = object(c.body, "kdf");
        a.kdfSalt = base64Key(c.body, "kdf_salt", 16);
        a.authKey = next;
        a.kdf = kdf;
        endSessions(a.email, c.session);
        return Json::object();
    }

    Json totpSetup(Ctx &c)
    {
        Account &a = *c.account;
        if (a.totpSecret)
            throw Fail{409, "totp_already_enabled", "two-factor codes are already on"};
        std::string raw(20, '\0');
        RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), int(raw.size()));
        a.pendingTotp = base32(raw);
        const std::string label = QUrl::toPercentEncoding(QString::fromStdString("Corvane:" + a.email), ":@").toStdString();
        return Json{{"otpauth_url", "otpauth://totp/" + label + "?secret=" + *a.pendingTotp + "&issuer=Corvane"},
                    {"secret", *a.pendingTotp}};
    }

    Json totpEnable(Ctx &c)
    {
        Account &a = *c.account;
        const std::string code = text(c.body, "code");
        if (!a.pendingTotp)
            throw Fail{400, "totp_not_pending", "start the setup first"};
        if (!totpMatches(*a.pendingTotp, code))
            throw Fail{400, "invalid_code", "incorrect code"};
        a.totpSecret = a.pendingTotp;
        a.pendingTotp.reset();
        return Json::object();
    }

    Json totpDisable(Ctx &c)
    {
        Account &a = *c.account;
        const std::string code = text(c.body, "code");
        if (!a.totpSecret)
            throw Fail{400, "totp_not_enabled", "two-factor codes are off"};
        if (!totpMatches(*a.totpSecret, code))
            throw Fail{400, "invalid_code", "incorrect code"};
        a.totpSecret.reset();
        return Json::object();
    }

    Json deleteAccount(Ctx &c)
    {
        Account &a = *c.account;
        if (text(c.body, "auth_key") != a.authKey)
            throw Fail{401, "invalid_credentials", "incorrect credentials"};
        checkTotp(a, c.body, 403, "totp_invalid");
        const std::string key = emailKey(a.email);
        endSessions(a.email);
        std::erase_if(recoveries, [&](const auto &r) { return r.second.email == key; });
        accounts.erase(key);
        c.account = nullptr;
        c.session = nullptr;
        return Json::object();
    }

    // ---- routing ----

    static const std::vector<Route> &routes()
    {
        static const std::vector<Route> table = {
            {"POST", "/v1/auth/prelogin", false, &Impl::prelogin},
            {"POST", "/v1/auth/register", false, &Impl::registerAccount},
            {"POST", "/v1/auth/verify-email", false, &Impl::verifyEmail},
            {"POST", "/v1/auth/login", false, &Impl::login},
            {"POST", "/v1/auth/refresh", false, &Impl::refresh},
            {"POST", "/v1/auth/logout", true, &Impl::logout},
            {"POST", "/v1/auth/recover", false, &Impl::recoverStart},
            {"POST", "/v1/auth/recover/complete", false, &Impl::recoverComplete},
            {"GET", "/v1/vault/items", true, &Impl::pull},
            {"POST", "/v1/vault/items", true, &Impl::push},
            {"PUT", "/v1/vault/key", true, &Impl::putVaultKey},
            {"GET", "/v1/account", true, &Impl::account},
            {"DELETE", "/v1/account", true, &Impl::deleteAccount},
            {"GET", "/v1/account/devices", true, &Impl::devices},
            {"DELETE", "/v1/account/devices/", true, &Impl::revokeDevice},
            {"POST", "/v1/account/password", true, &Impl::changePassword},
            {"POST", "/v1/account/totp/setup", true, &Impl::totpSetup},
            {"POST", "/v1/account/totp/enable", true, &Impl::totpEnable},
            {"POST", "/v1/account/totp/disable", true, &Impl::totpDisable},
        };
        return table;
    }

    void authenticate(Ctx &c)
    {
        const std::string header = c.req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        if (header.rfind(prefix, 0) != 0)
            throw Fail{401, "unauthenticated", "sign in first"};
        const std::string token = header.substr(prefix.size());
        for (Session &s : sessions) {
            if (s.access != token)
                continue;
            if (s.accessExpires <= now())
                throw Fail{401, "token_expired", "the access token has expired"};
            auto it = accounts.find(emailKey(s.email));
            if (it == accounts.end())
                break;
            c.session = &s;
            c.account = &it->second;
            return;
        }
        throw Fail{401, "invalid_token", "sign in again"};
    }

    // Answers one request under the state lock: status and body.
    std::pair<int, Json> dispatch(const httplib::Request &req, const std::string &rawPath)
    {
        for (const Route &r : routes()) {
            if (req.method != r.method)
                continue;
            const std::string path = r.path;
            Ctx c{req, Json::object()};
            if (path.back() == '/') {
                if (rawPath.size() <= path.size() || rawPath.compare(0, path.size(), path) != 0
                    || rawPath.find('/', path.size()) != std::string::npos)
                    continue;
                auto segment = percentDecode(rawPath.substr(path.size()));
                if (!segment)
                    invalid("malformed path");
                c.segment = *segment;
            } else if (rawPath != path) {
                continue;
            }
            try {
                if (!req.body.empty()) {
                    c.body = Json::parse(req.body, nullptr, false);
                    if (!c.body.is_object())
                        invalid("the body must be a JSON object");
                }
                if (r.authenticated)
                    authenticate(c);
                return {200, Json{{"data", (this->*r.handler)(c)}}};
            } catch (const Fail &f) {
                return {f.status, Json{{"error", {{"code", f.code}, {"message", f.message}}}}};
            }
        }
        return {404, Json{{"error", {{"code", "not_found"}, {"message", "no such endpoint"}}}}};
    }

    void handle(const httplib::Request &req, httplib::Response &res)
    {
        const std::string rawPath = req.target.substr(0, req.target.find('?'));
        std::optional<Scripted> script;
        std::optional<File> file;
        std::uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            generation = currentStallGeneration();
            Json body = Json::parse(req.body, nullptr, false);
            recorded.push_back(Recorded{req.method, req.target, req.get_header_value("Authorization"),
                                        req.get_header_value("Content-Type"), req.get_header_value("Accept"),
                                        body.is_discarded() ? Json(nullptr) : std::move(body)});
            auto it = std::find_if(scripts.begin(), scripts.end(),
                                   [&](const Script &s) { return s.method == req.method && s.path == rawPath; });
            if (it != scripts.end()) {
                script = std::move(it->answer);
                scripts.erase(it);
            } else if (req.method == "GET") {
                if (auto s = served.find(rawPath); s != served.end()) {
                    script = s->second;
                } else if (auto f = files.find(rawPath); f != files.end()) {
                    file = f->second;
                }
            }
        }
        if (file) {
            serveBytes(*file, res);
            return;
        }
        if (script && script->mode == Mode::holdThenServe) {
            if (!waitForRelease(generation)) {
                res.status = 503;
                return;
            }
            script.reset();
        }
        const bool dropAnswer = script && script->mode == Mode::serveThenStall;
        if (dropAnswer)
            script.reset();
        if (script) {
            serveScript(std::move(*script), res, generation);
            return;
        }
        std::pair<int, Json> answer;
        {
            std::lock_guard<std::mutex> lock(mutex);
            try {
                answer = dispatch(req, rawPath);
            } catch (const Fail &f) {
                answer = {f.status, Json{{"error", {{"code", f.code}, {"message", f.message}}}}};
            }
        }
        if (dropAnswer && !waitForRelease(generation)) {
            res.status = 503;
            return;
        }
        res.status = answer.first;
        res.set_content(dumpCompact(answer.second), kJsonType);
    }

    // ---- scripted answers ----

    // The whole body with its length, taken from memory a block at a time.
    static void serveBytes(const File &file, httplib::Response &res)
    {
        res.status = 200;
        auto bytes = file.bytes;
        res.set_content_provider(bytes->size(), file.contentType,
                                 [bytes](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                     const std::size_t n = std::min<std::size_t>(length, 1024 * 1024);
                                     return sink.write(bytes->data() + offset, n);
                                 });
    }

    std::uint64_t currentStallGeneration()
    {
        std::lock_guard<std::mutex> lock(stallMutex);
        return stallGeneration;
    }

    // Waits until a releaseStalls() after the moment `generation` was read (the request was
    // recorded then, so a test that saw it and released is never missed), or shutdown; false
    // on shutdown.
    bool waitForRelease(std::uint64_t generation)
    {
        std::unique_lock<std::mutex> lock(stallMutex);
        stallCv.wait(lock, [&] { return stopping || stallGeneration != generation; });
        return !stopping;
    }

    bool isStopping()
    {
        std::lock_guard<std::mutex> lock(stallMutex);
        return stopping;
    }

    void serveScript(Scripted s, httplib::Response &res, std::uint64_t generation)
    {
        res.status = s.status;
        for (const auto &[k, v] : s.headers)
            res.set_header(k, v);
        switch (s.mode) {
        case Mode::answer:
        case Mode::holdThenServe: // handled before: the service answers it
        case Mode::serveThenStall:
            res.set_content(s.body, s.contentType);
            return;
        case Mode::stallBeforeHeaders:
            waitForRelease(generation);
            res.set_content(s.body, s.contentType);
            return;
        case Mode::stallAfterHeaders: {
            auto body = std::make_shared<std::string>(std::move(s.body));
            res.set_chunked_content_provider(s.contentType, [this, body, generation](std::size_t offset, httplib::DataSink &sink) {
                const std::size_t half = body->size() / 2;
                if (offset == 0 && half > 0)
                    return sink.write(body->data(), half);
                if (!waitForRelease(generation))
                    return false;
                if (body->size() > offset)
                    sink.write(body->data() + offset, body->size() - offset);
                sink.done();
                return true;
            });
            return;
        }
        case Mode::endlessBody:
            res.set_chunked_content_provider(s.contentType, [this](std::size_t, httplib::DataSink &sink) {
                static const std::string chunk(64 * 1024, ' ');
                if (isStopping())
                    return false;
                return sink.write(chunk.data(), chunk.size());
            });
            return;
        }
    }
};

// ---- FakeCloud ------------------------------------------------------------------------------

FakeCloud::FakeCloud()
    : FakeCloud(Options{})
{
}

FakeCloud::FakeCloud(Options options)
    : m(std::make_unique<Impl>())
{
    m->options = options;
    if (options.tls) {
        KeyPtr caKey = newKey();
        const std::string tag = randomHex(4);
        X509Ptr ca = makeCertificate(caKey.get(), "Corvane Test CA " + tag, nullptr, caKey.get());
        KeyPtr key = newKey();
        X509Ptr cert = makeCertificate(key.get(), "127.0.0.1", ca.get(), caKey.get());
        m->caPem = toPem(ca.get());
        auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
        if (!server->is_valid())
            sslFailure("server");
        m->server = std::move(server);
    } else {
        m->server = std::make_unique<httplib::Server>();
    }
    httplib::Server &s = *m->server;
    // Enough threads that stalled answers do not block the ordinary ones.
    s.new_task_queue = [] { return new httplib::ThreadPool(16); };
    s.set_keep_alive_timeout(1);
    // Chunked bodies go out as small writes (size line, data, CRLF); without this, Nagle and
    // delayed acknowledgements hold each chunk back by tens of milliseconds.
    s.set_tcp_nodelay(true);
    s.set_payload_max_length(std::size_t(64) * 1024 * 1024);
    const httplib::Server::Handler handler = [impl = m.get()](const httplib::Request &req, httplib::Response &res) {
        impl->handle(req, res);
    };
    s.Get(".*", handler);
    s.Post(".*", handler);
    s.Put(".*", handler);
    s.Delete(".*", handler);
    if (options.port > 0)
        m->port = s.bind_to_port("127.0.0.1", options.port) ? options.port : -1;
    else
        m->port = s.bind_to_any_port("127.0.0.1");
    if (m->port <= 0)
        throw std::runtime_error("fake cloud could not bind a loopback port");
    m->thread = std::thread([impl = m.get()] { impl->server->listen_after_bind(); });
    for (int i = 0; i < 5000 && !s.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeCloud::~FakeCloud()
{
    {
        std::lock_guard<std::mutex> lock(m->stallMutex);
        m->stopping = true;
    }
    m->stallCv.notify_all();
    m->server->stop();
    if (m->thread.joinable())
        m->thread.join();
}

QString FakeCloud::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m->options.tls ? "https" : "http").arg(m->port);
}

int FakeCloud::port() const { return m->port; }

QByteArray FakeCloud::caCertificatePem() const { return QByteArray::fromStdString(m->caPem); }

std::vector<FakeCloud::Recorded> FakeCloud::requests() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->recorded;
}

void FakeCloud::clearRequests()
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->recorded.clear();
}

std::optional<std::string> FakeCloud::emailCode(const QString &email) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    auto it = m->accounts.find(emailKey(email.toStdString()));
    if (it == m->accounts.end())
        return std::nullopt;
    return it->second.lastMailed;
}

std::string FakeCloud::totpCode(const QString &email) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    const auto &a = m->accounts.at(emailKey(email.toStdString()));
    const std::optional<std::string> &secret = a.pendingTotp ? a.pendingTotp : a.totpSecret;
    if (!secret)
        throw std::logic_error("account has no one-time-code secret");
    const auto step = std::chrono::duration_cast<std::chrono::seconds>(m->now().time_since_epoch()).count() / 30;
    return hotp(unbase32(*secret), std::uint64_t(step));
}

Json FakeCloud::snapshot(const QString &email) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    auto it = m->accounts.find(emailKey(email.toStdString()));
    if (it == m->accounts.end())
        return nullptr;
    const auto &a = it->second;
    auto opt = [](const std::optional<std::string> &v) { return v ? Json(*v) : Json(nullptr); };
    Json items = Json::object();
    for (const auto &[id, item] : a.items)
        items[id] = Json{{"revision", item.revision}, {"deleted", item.deleted}, {"blob", opt(item.blob)}};
    Json devices = Json::array();
    for (const auto &d : a.devices)
        devices.push_back(Json{{"id", d.id}, {"name", d.name}, {"platform", d.platform}, {"client_id", d.clientId}, {"store", d.store}});
    return Json{{"email", a.email}, {"verified", a.verified}, {"auth_key", a.authKey}, {"kdf", a.kdf},
                {"kdf_salt", a.kdfSalt}, {"totp_enabled", a.totpSecret.has_value()},
                {"vault_key_sealed", opt(a.vaultKeySealed)}, {"vault_key_recovery", opt(a.vaultKeyRecovery)},
                {"recovery_auth", opt(a.recoveryAuth)}, {"revision", a.revision}, {"items", std::move(items)},
                {"devices", std::move(devices)}};
}

void FakeCloud::addAccount(AccountSeed seed)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    Impl::Account a;
    a.email = seed.email.toStdString();
    a.authKey = std::move(seed.authKey);
    a.kdf = std::move(seed.kdf);
    a.kdfSalt = std::move(seed.kdfSalt);
    a.verified = seed.verified;
    a.totpSecret = std::move(seed.totpSecret);
    a.vaultKeySealed = std::move(seed.vaultKeySealed);
    a.vaultKeyRecovery = std::move(seed.vaultKeyRecovery);
    a.recoveryAuth = std::move(seed.recoveryAuth);
    m->accounts[emailKey(a.email)] = std::move(a);
}

std::int64_t FakeCloud::putRemoteItem(const QString &email, const QString &id, std::optional<std::string> blob)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    auto &a = m->accounts.at(emailKey(email.toStdString()));
    const bool deleted = !blob.has_value();
    a.items[id.toStdString()] = Impl::Item{++a.revision, deleted, std::move(blob)};
    return a.revision;
}

void FakeCloud::advanceClock(std::chrono::seconds by)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->clockOffset += by;
}

void FakeCloud::expireAccessTokens()
{
    std::lock_guard<std::mutex> lock(m->mutex);
    for (auto &s : m->sessions)
        s.accessExpires = m->now() - std::chrono::seconds(1);
}

void FakeCloud::scriptNext(std::string method, std::string path, Scripted answer)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->scripts.push_back(Impl::Script{std::move(method), std::move(path), std::move(answer)});
}

void FakeCloud::releaseStalls()
{
    {
        std::lock_guard<std::mutex> lock(m->stallMutex);
        ++m->stallGeneration;
    }
    m->stallCv.notify_all();
}

void FakeCloud::serve(std::string path, Scripted answer)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->served[std::move(path)] = std::move(answer);
}

void FakeCloud::stopServing(const std::string &path)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->served.erase(path);
    m->files.erase(path);
}

void FakeCloud::serveFile(std::string path, std::shared_ptr<const std::string> bytes, std::string contentType)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->files[std::move(path)] = Impl::File{std::move(bytes), std::move(contentType)};
}

} // namespace corvane::testing
