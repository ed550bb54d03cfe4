#include "core/vault/codec.h"
#include "core/base/error_codes.h"
#include "core/vault/compact_json.h"

#include "core/crypto/seal.h"
#include "core/base/errors.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace corvane {

namespace {

struct WipeOnExit {
    SecretBytes &bytes;
    ~WipeOnExit() { bytes.wipe(); }
};

const std::string &envelopeText(const Json &envelope, const char *key)
{
    auto it = envelope.find(key);
    if (it == envelope.end() || !it->is_string())
        throw TypeError(std::string("envelope \"") + key + "\" must be text");
    return it->get_ref<const std::string &>();
}

// Opening a vault opens every envelope, so the form encryptItem writes,
// {"k":"<base64>","c":"<base64>"}, is read without a JSON parser. When both texts hold only
// printable ASCII other than quote and backslash, this reads exactly what a parser would;
// anything else takes the parser.
bool splitCompactEnvelope(std::string_view text, std::string_view &k, std::string_view &c)
{
    constexpr std::string_view head = "{\"k\":\"", middle = "\",\"c\":\"", tail = "\"}";
    if (!text.starts_with(head) || !text.ends_with(tail))
        return false;
    const std::size_t kEnd = text.find('"', head.size());
    if (kEnd == std::string_view::npos || text.substr(kEnd, middle.size()) != middle)
        return false;
    const std::size_t cBegin = kEnd + middle.size();
    const std::size_t cEnd = text.size() - tail.size();
    if (cEnd < cBegin)
        return false;
    const std::string_view kText = text.substr(head.size(), kEnd - head.size());
    const std::string_view cText = text.substr(cBegin, cEnd - cBegin);
    if (!compact_json::plainText(kText) || !compact_json::plainText(cText))
        return false;
    k = kText;
    c = cText;
    return true;
}

// ---- the item JSON as encryptItem writes it ---------------------------------------------
//
// Parsing the item JSON with the general parser costs more than both decryptions together,
// and it leaves every secret value behind in freed parser memory. The compact form that
// ItemData::toJson writes, {"type":..,"name":..,"favorite":..,"fields":{..}[,"created_at":..]
// [,"updated_at":..]}, is read here directly into the item. Anything that deviates (white
// space, other keys or order, numbers, null, any doubtful byte) makes this reader give up,
// and the general parser and ItemData::fromJson decide, so both paths agree on every input
// this one accepts.
class CanonicalItemReader {
public:
    explicit CanonicalItemReader(std::string_view text) : m_in(text) {}

    std::optional<ItemData> read()
    {
        ItemData item;
        std::string_view v;
        if (!m_in.lit("{\"type\":") || !m_in.str(v))
            return std::nullopt;
        item.type = ItemTypeWire::parse(v);
        if (!m_in.lit(",\"name\":") || !m_in.str(v))
            return std::nullopt;
        item.name = qstr(v);
        if (!m_in.lit(",\"favorite\":"))
            return std::nullopt;
        if (m_in.lit("true"))
            item.favorite = true;
        else if (!m_in.lit("false"))
            return std::nullopt;
        if (!m_in.lit(",\"fields\":{"))
            return std::nullopt;
        if (!m_in.lit("}")) {
            do {
                if (!m_in.str(v))
                    return std::nullopt;
                const QString key = qstr(v);
                if (!m_in.lit(":") || !m_in.str(v))
                    return std::nullopt;
                item.fields.set(key, qstr(v));
            } while (m_in.lit(","));
            if (!m_in.lit("}"))
                return std::nullopt;
        }
        if (m_in.lit(",\"created_at\":")) {
            if (!m_in.str(v))
                return std::nullopt;
            item.createdAt = parseIsoTime(v);
        }
        if (m_in.lit(",\"updated_at\":")) {
            if (!m_in.str(v))
                return std::nullopt;
            item.updatedAt = parseIsoTime(v);
        }
        if (!m_in.lit("}") || !m_in.atEnd())
            return std::nullopt;
        return item;
    }

private:
    compact_json::Cursor m_in;
};

} // namespace

std::optional<ItemData> readCanonicalItemJson(std::string_view json)
{
    return CanonicalItemReader(json).read();
}

namespace {

void checkVaultKey(ByteSpan vaultKey)
{
    if (vaultKey.size() != kSealKeySize)
        throw std::invalid_argument("seal key must be 32 bytes");
}

} // namespace

namespace detail {

std::string encryptItem(ByteSpan vaultKey, const QString &id, const ItemData &item, SecretBytes &itemKey)
{
    WipeOnExit wipe{itemKey};
    checkVaultKey(vaultKey);
    itemKey = randomBytes(kSealKeySize);
    Json envelope = Json::object();
    envelope["k"] = seal(vaultKey, itemKey, SealAad::itemKey(id));
    Json body = item.toJson();
    const JsonWipe wipeBody{body};
    envelope["c"] = sealJson(itemKey, body, SealAad::item(id));
    return toBase64(asBytes(dumpCompact(envelope)));
}

ItemData decryptItem(ByteSpan vaultKey, const QString &id, std::string_view envelope, SecretBytes &itemKey,
                     SecretBytes &plain)
{
    WipeOnExit wipe{itemKey};
    WipeOnExit wipePlain{plain};
    checkVaultKey(vaultKey);
    ByteVector raw;
    try {
        raw = fromBase64(envelope);
    } catch (const FormatException &) {
        throw SealException(errc::kCorrupted);
    }
    const std::string_view text(reinterpret_cast<const char *>(raw.data()), raw.size());
    std::string_view k, c;
    Json outer;
    const bool compact = splitCompactEnvelope(text, k, c);
    if (!compact) {
        // Anything but the exact compact form: the full parser decides. It checks strict
        // UTF-8 inside strings and allows nothing but ASCII outside them, but it stops at a
        // zero byte as if the text ended there, which no JSON text holds. Nesting past the
        // bound is damage as well.
        if (text.find('\0') != std::string_view::npos)
            throw SealException(errc::kCorrupted);
        outer = parseJson(text);
        if (outer.is_discarded() || text.starts_with("\xEF\xBB\xBF"))
            throw SealException(errc::kCorrupted);
        if (!outer.is_object())
            throw TypeError("item envelope must be an object");
        k = envelopeText(outer, "k");
    }

    // Both labels from one UTF-8 copy of the id (the same texts as SealAad builds).
    const std::string idUtf8 = id.toStdString();
    std::string label;
    label.reserve(SealAad::kItemKeyPrefix.size() + idUtf8.size());
    label.append(SealAad::kItemKeyPrefix).append(idUtf8);
    const ByteSpan key = openInto(vaultKey, k, label, itemKey);
    // Authentic but not a key: only damage can produce that, so it is reported as such
    // rather than as a caller's wrong key length.
    if (key.size() != kSealKeySize)
        throw SealException(errc::kCorrupted);
    if (!compact)
        c = envelopeText(outer, "c");
    label.assign(SealAad::kItemPrefix).append(idUtf8);
    const ByteSpan json = openInto(key, c, label, plain);
    const std::string_view itemJson(reinterpret_cast<const char *>(json.data()), json.size());
    if (std::optional<ItemData> item = readCanonicalItemJson(itemJson))
        return std::move(*item);
    Json parsed = parseSealedJson(itemJson);
    const JsonWipe wipeParsed{parsed};
    return ItemData::fromJson(parsed);
}

} // namespace detail

std::string encryptItem(ByteSpan vaultKey, const QString &id, const ItemData &item)
{
    SecretBytes itemKey;
    return detail::encryptItem(vaultKey, id, item, itemKey);
}

ItemData decryptItem(ByteSpan vaultKey, const QString &id, std::string_view envelope)
{
    SecretBytes itemKey, plain;
    return detail::decryptItem(vaultKey, id, envelope, itemKey, plain);
}

} // namespace corvane
