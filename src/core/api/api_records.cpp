// The records the service exchanges (token pair, remote item, its error) and the readers of
// each endpoint's answer, apart from the network so that they can be run on any bytes.
#include "core/api/api_client.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// ---- records ------------------------------------------------------------------------------

namespace {

// Returns the member when jsonMember finds it, else a TypeError that names the key and the kind
// `what` the caller expects, so every missing-member message reads the same way.
const Json &required(const Json &obj, std::string_view key, const char *what)
{
    const Json *v = jsonMember(obj, key);
    if (!v)
        throw TypeError("\"" + std::string(key) + "\" must be " + what);
    return *v;
}

const Json &requiredObject(const Json &obj, std::string_view key)
{
    // Presence is checked before the type, so a missing "kdf" and a "kdf" holding a number both
    // give the same message.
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

// Only presence is checked here; jsonString checks that the member is text and gets the key for
// its own message.
QString requiredText(const Json &obj, std::string_view key)
{
    return qstr(jsonString(required(obj, key, "text"), key));
}

// Any element that is not an object fails the whole list, and the message names the list's key
// rather than the item. So one bad entry in "items" loses every item of that answer.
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
    // Gives the revision as an int64 via jsonToInt64; a missing member fails in required first,
    // with "a number".
    r.revision = jsonToInt64(required(obj, "revision", "a number"), "revision");
    // The members "deleted" and "blob" are optional: when absent, the defaults of false and no
    // blob stay.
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

// Gives a status only when the details are an object with an integer "_status". interpretAnswer
// sets this member for each error answer. An exception made without it, such as "offline", gives
// none.
std::optional<int> ApiException::status() const
{
    if (!m_details.is_object())
        return std::nullopt;
    auto it = m_details.find("_status");
    if (it == m_details.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<int>();
}

// ---- answer readers -----------------------------------------------------------------------

namespace detail {

PreloginResult readPrelogin(const Json &data)
{
    PreloginResult r;
    r.kdf = KdfParams::fromJson(requiredObject(data, "kdf"));
    r.kdfSalt = utf8(requiredText(data, "kdf_salt"));
    return r;
}

LoginResult readLogin(const Json &data)
{
    LoginResult r;
    r.tokens = TokenPair::fromJson(requiredObject(data, "tokens"));
    // An answer without a text "device_id" fails the whole login read, even though the id is
    // thrown away.
    requiredText(data, "device_id"); // checked, not kept
    if (const Json *sealed = jsonMember(data, "vault_key_sealed"))
        r.vaultKeySealed = jsonString(*sealed, "vault_key_sealed");
    return r;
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
    // Items are read before the revision, so a bad item is reported even when the revision is
    // missing too.
    r.items = remoteItems(requiredArray(data, "items"), "items");
    r.revision = jsonToInt64(required(data, "revision", "a number"), "revision");
    return r;
}

PushResult readPush(const Json &data)
{
    PushResult r;
    r.revision = jsonToInt64(required(data, "revision", "a number"), "revision");
    // The members "stale" and "newer_items" are optional. Without them a push reads as not stale,
    // with no newer items.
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
    // Only the fact that each entry is an object is checked. The list goes back as it came, with
    // the members of each entry not checked.
    for (const Json &d : list) {
        if (!d.is_object())
            throw TypeError("\"devices\" must hold objects");
    }
    return list;
}

} // namespace detail

} // namespace corvane
