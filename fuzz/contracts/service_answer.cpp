// Answers of the cloud service: status, Content-Type and body as the network hands them over,
// then what each endpoint reads from them. Input: a status byte, a Content-Type byte, an
// endpoint byte, then the body. The body reader never fails (anything that is not JSON reads
// as an empty object); the status rule yields the "data" object of a 2xx answer or fails with
// ApiException carrying the service's code or "http_<status>", or with TypeError when the
// answer's members have the wrong types; the endpoint readers fail only with TypeError. The
// results must hold exactly what the answer said.

#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/api/api_client.h"

#include <cmath>
#include <optional>

namespace corvane::fuzz {

using namespace corvane::detail;

namespace {

constexpr int kStatuses[] = {200, 201, 204, 299, 300, 302, 399, 400, 401, 403, 404, 409, 429, 500, 502, 503, 100, 600};
constexpr const char *kContentTypes[] = {
    "", "application/json", "application/json; charset=utf-8", "application/json;charset=\"UTF-8\"",
    "application/json; charset=iso-8859-1", "text/plain; charset=utf-16le", "application/json; charset=no-such-set",
    "application/json; charset=", "text/html",
};

// Content types without a charset, or with UTF-8 (or an empty one), take the bytes as UTF-8.
bool utf8Charset(const QByteArray &contentType)
{
    return !contentType.contains("iso-8859-1") && !contentType.contains("utf-16") && !contentType.contains("no-such-set");
}

// Strict JSON of UTF-8 bytes (the parser forgives one leading byte-order mark), nested no
// deeper than kMaxJsonDepth; an empty object otherwise.
Json expectedBody(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.contains('\0')
        || !isStrictUtf8(ByteSpan(reinterpret_cast<const std::uint8_t *>(bytes.data()), std::size_t(bytes.size()))))
        return Json::object();
    Json parsed = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    return parsed.is_discarded() ? Json::object() : std::move(parsed);
}

// A number as the readers take it: truncated towards zero, within int64.
std::optional<std::int64_t> integerOf(const Json &v)
{
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= std::uint64_t(INT64_MAX) ? std::optional(std::int64_t(v.get<std::uint64_t>())) : std::nullopt;
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return std::int64_t(d);
    }
    return std::nullopt;
}

const Json *member(const Json &obj, const char *key)
{
    const auto it = obj.find(key);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

void checkRemoteItems(const std::vector<RemoteItem> &items, const Json &list)
{
    require(items.size() == list.size(), "remote items lost or added");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json &j = list[i];
        require(items[i].id == qstr(j["id"].get<std::string>()), "remote item id misread");
        require(std::optional(items[i].revision) == integerOf(j["revision"]), "remote item revision misread");
        const Json *deleted = member(j, "deleted");
        require(items[i].deleted == (deleted && deleted->get<bool>()), "remote item deletion misread");
        const Json *blob = member(j, "blob");
        require(items[i].blob == (blob ? std::optional(blob->get<std::string>()) : std::nullopt), "remote item blob misread");
    }
}

template <typename F>
void readAs(const char *what, F &&fn)
{
    allowOnly<TypeError>(what, fn);
}

void checkEndpoint(std::uint8_t endpoint, const Json &data)
{
    switch (endpoint % 7) {
    case 0:
        readAs("readPrelogin", [&] {
            const PreloginResult r = readPrelogin(data);
            require(r.kdf == KdfParams::fromJson(data["kdf"]) && r.kdfSalt == data["kdf_salt"].get<std::string>(),
                    "prelogin answer misread");
        });
        break;
    case 1:
        readAs("readLogin", [&] {
            const LoginResult r = readLogin(data);
            const Json &tokens = data["tokens"];
            require(r.tokens.access == qstr(tokens["access_token"].get<std::string>())
                        && r.tokens.refresh == qstr(tokens["refresh_token"].get<std::string>()),
                    "login tokens misread");
            require(data["device_id"].is_string(), "a login answer without a device id was taken");
            const Json *sealed = member(data, "vault_key_sealed");
            require(r.vaultKeySealed == (sealed ? std::optional(sealed->get<std::string>()) : std::nullopt),
                    "sealed vault key misread");
        });
        break;
    case 2:
        readAs("readRecoverStart", [&] {
            const RecoverStartResult r = readRecoverStart(data);
            require(r.vaultKeyRecovery == data["vault_key_recovery"].get<std::string>()
                        && r.recoveryToken == data["recovery_token"].get<std::string>(),
                    "recovery answer misread");
        });
        break;
    case 3:
        readAs("readPull", [&] {
            const PullResult r = readPull(data);
            require(std::optional(r.revision) == integerOf(data["revision"]), "pull revision misread");
            checkRemoteItems(r.items, data["items"]);
        });
        break;
    case 4:
        readAs("readPush", [&] {
            const PushResult r = readPush(data);
            require(std::optional(r.revision) == integerOf(data["revision"]), "push revision misread");
            const Json *stale = member(data, "stale");
            require(r.stale == (stale && stale->get<bool>()), "push staleness misread");
            const Json *newer = member(data, "newer_items");
            if (newer)
                checkRemoteItems(r.newerItems, *newer);
            else
                require(r.newerItems.empty(), "newer items out of nothing");
        });
        break;
    case 5:
        readAs("readDevices", [&] {
            const Json list = readDevices(data);
            require(list == data["devices"], "device list misread");
        });
        break;
    default:
        readAs("TokenPair::fromJson", [&] {
            const TokenPair pair = TokenPair::fromJson(data);
            require(pair.access == qstr(data["access_token"].get<std::string>())
                        && pair.refresh == qstr(data["refresh_token"].get<std::string>()),
                    "refreshed tokens misread");
        });
    }
}

// The status rule, read plainly: the ApiException of an error answer, or the data of a 2xx one.
void checkInterpreted(int status, const Json &body)
{
    Json data;
    std::optional<ApiException> failure;
    const bool ok = allowOnly<ApiException, TypeError>("interpretAnswer", [&] {
        try {
            data = interpretAnswer(status, body);
        } catch (const ApiException &e) {
            failure = e;
            throw;
        }
    });
    if (status >= 200 && status < 300) {
        require(!failure, "a 2xx answer failed as an error answer");
        const bool typed = body.is_object() && (!member(body, "data") || body["data"].is_object());
        require(ok == typed, "a 2xx answer of the wrong shape must be a type error, and only that");
        if (ok)
            require(data == (member(body, "data") ? body["data"] : body), "a 2xx answer yielded other data");
        return;
    }
    require(!ok, "an error status yielded data");
    const Json *error = body.is_object() ? member(body, "error") : nullptr;
    const bool typed = !error
        || (error->is_object() && (!member(*error, "code") || (*error)["code"].is_string())
            && (!member(*error, "message") || (*error)["message"].is_string()));
    require(typed == failure.has_value(), "an error answer of the wrong shape must be a type error, and only that");
    if (!failure)
        return;
    const std::string code = error && member(*error, "code") ? (*error)["code"].get<std::string>() : std::string();
    require(failure->code() == (code.empty() ? "http_" + std::to_string(status) : code), "error code misread");
    require(failure->message() == (error && member(*error, "message") ? (*error)["message"].get<std::string>() : ""),
            "error message misread");
    require(failure->status() == status, "error status lost");
    Json details = error ? *error : Json::object();
    details["_status"] = status;
    require(failure->details() == details, "error details misread");
}

} // namespace

void checkServiceAnswer(ByteSpan input)
{
    InputReader in(input);
    const int status = kStatuses[in.byte() % std::size(kStatuses)];
    const QByteArray contentType(kContentTypes[in.byte() % std::size(kContentTypes)]);
    const std::uint8_t endpoint = in.byte();
    const ByteSpan rest = in.rest();
    const QByteArray bytes(reinterpret_cast<const char *>(rest.data()), qsizetype(rest.size()));

    Json body;
    allowOnly<>("parseAnswerBody", [&] { body = parseAnswerBody(bytes, contentType); });
    if (utf8Charset(contentType))
        require(body == expectedBody(bytes), "an answer body misread");
    else if (bytes.isEmpty() || contentType.contains("no-such-set"))
        require(body == Json::object(), "an empty body, or one in an unknown charset, must read as an empty object");

    checkInterpreted(status, body);
    if (body.is_object())
        checkEndpoint(endpoint, member(body, "data") && body["data"].is_object() ? body["data"] : body);
}

} // namespace corvane::fuzz
