#include "core/vault/codec.h"
#include "core/base/error_codes.h"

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
bool plainJsonText(std::string_view s)
{
    // No early exit: the loop stays simple enough for the compiler to vectorise.
    bool bad = false;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        bad |= (c < 0x20) | (c >= 0x7f) | (c == '"') | (c == '\\');
    }
    return !bad;
}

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
    if (!plainJsonText(kText) || !plainJsonText(cText))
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
    explicit CanonicalItemReader(std::string_view text) : m_s(text) {}
    ~CanonicalItemReader()
    {
        // Decoded escapes of secret values may sit anywhere in the scratch capacity.
        m_scratch.resize(m_scratch.capacity());
        zeroString(m_scratch);
    }
    CanonicalItemReader(const CanonicalItemReader &) = delete;
    CanonicalItemReader &operator=(const CanonicalItemReader &) = delete;

    std::optional<ItemData> read()
    {
        ItemData item;
        std::string_view v;
        if (!lit("{\"type\":") || !str(v))
            return std::nullopt;
        item.type = ItemTypeWire::parse(v);
        if (!lit(",\"name\":") || !str(v))
            return std::nullopt;
        item.name = qstr(v);
        if (!lit(",\"favorite\":"))
            return std::nullopt;
        if (lit("true"))
            item.favorite = true;
        else if (!lit("false"))
            return std::nullopt;
        if (!lit(",\"fields\":{"))
            return std::nullopt;
        if (!lit("}")) {
            do {
                if (!str(v))
                    return std::nullopt;
                const QString key = qstr(v);
                if (!lit(":") || !str(v))
                    return std::nullopt;
                item.fields.set(key, qstr(v));
            } while (lit(","));
            if (!lit("}"))
                return std::nullopt;
        }
        if (lit(",\"created_at\":")) {
            if (!str(v))
                return std::nullopt;
            item.createdAt = parseIsoTime(v);
        }
        if (lit(",\"updated_at\":")) {
            if (!str(v))
                return std::nullopt;
            item.updatedAt = parseIsoTime(v);
        }
        if (!lit("}") || m_i != m_s.size())
            return std::nullopt;
        return item;
    }

private:
    bool lit(std::string_view t)
    {
        if (m_s.substr(m_i, t.size()) != t)
            return false;
        m_i += t.size();
        return true;
    }

    // Length of the well-formed UTF-8 sequence (RFC 3629) at j, 0 when there is none.
    std::size_t utf8Sequence(std::size_t j) const
    {
        auto at = [&](std::size_t k) -> unsigned { return k < m_s.size() ? static_cast<unsigned char>(m_s[k]) : 0u; };
        auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) { return at(k) >= lo && at(k) <= hi; };
        const unsigned b = at(j);
        if (b >= 0xC2 && b <= 0xDF)
            return cont(j + 1) ? 2 : 0;
        if (b == 0xE0)
            return cont(j + 1, 0xA0) && cont(j + 2) ? 3 : 0;
        if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            return cont(j + 1) && cont(j + 2) ? 3 : 0;
        if (b == 0xED)
            return cont(j + 1, 0x80, 0x9F) && cont(j + 2) ? 3 : 0;
        if (b == 0xF0)
            return cont(j + 1, 0x90) && cont(j + 2) && cont(j + 3) ? 4 : 0;
        if (b >= 0xF1 && b <= 0xF3)
            return cont(j + 1) && cont(j + 2) && cont(j + 3) ? 4 : 0;
        if (b == 0xF4)
            return cont(j + 1, 0x80, 0x8F) && cont(j + 2) && cont(j + 3) ? 4 : 0;
        return 0;
    }

    bool hex4(std::size_t j, unsigned &out) const
    {
        if (j + 4 > m_s.size())
            return false;
        out = 0;
        for (std::size_t k = j; k < j + 4; ++k) {
            const char c = m_s[k];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                return false;
            out = out * 16 + unsigned(d);
        }
        return true;
    }

    void putCodePoint(unsigned cp)
    {
        if (cp < 0x80) {
            m_scratch.push_back(char(cp));
        } else if (cp < 0x800) {
            m_scratch.push_back(char(0xC0 | (cp >> 6)));
            m_scratch.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            m_scratch.push_back(char(0xE0 | (cp >> 12)));
            m_scratch.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            m_scratch.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            m_scratch.push_back(char(0xF0 | (cp >> 18)));
            m_scratch.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            m_scratch.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            m_scratch.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // A JSON string at the cursor. Without escapes the result is a view of the input;
    // with them, of the scratch buffer (valid until the next call).
    bool str(std::string_view &out)
    {
        if (m_i >= m_s.size() || m_s[m_i] != '"')
            return false;
        const std::size_t begin = m_i + 1;
        std::size_t j = begin;
        bool escaped = false;
        m_scratch.clear();
        while (j < m_s.size()) {
            const auto c = static_cast<unsigned char>(m_s[j]);
            if (c == '"') {
                out = escaped ? std::string_view(m_scratch) : m_s.substr(begin, j - begin);
                m_i = j + 1;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c < 0x80 && c != '\\') {
                if (escaped)
                    m_scratch.push_back(char(c));
                ++j;
                continue;
            }
            if (c >= 0x80) {
                const std::size_t n = utf8Sequence(j);
                if (n == 0)
                    return false;
                if (escaped)
                    m_scratch.append(m_s.substr(j, n));
                j += n;
                continue;
            }
            // A backslash: from here on the value is built in the scratch buffer, reserved
            // once for the longest possible value so that it never moves (and leaves no
            // copies behind).
            if (m_scratch.capacity() < m_s.size())
                m_scratch.reserve(m_s.size());
            if (!escaped) {
                m_scratch.append(m_s.substr(begin, j - begin));
                escaped = true;
            }
            if (j + 1 >= m_s.size())
                return false;
            const char e = m_s[j + 1];
            j += 2;
            switch (e) {
            case '"': m_scratch.push_back('"'); break;
            case '\\': m_scratch.push_back('\\'); break;
            case '/': m_scratch.push_back('/'); break;
            case 'b': m_scratch.push_back('\b'); break;
            case 'f': m_scratch.push_back('\f'); break;
            case 'n': m_scratch.push_back('\n'); break;
            case 'r': m_scratch.push_back('\r'); break;
            case 't': m_scratch.push_back('\t'); break;
            case 'u': {
                unsigned cp = 0;
                if (!hex4(j, cp))
                    return false;
                j += 4;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return false; // a lone low surrogate
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned low = 0;
                    if (j + 2 > m_s.size() || m_s[j] != '\\' || m_s[j + 1] != 'u' || !hex4(j + 2, low)
                        || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    j += 6;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                putCodePoint(cp);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    std::string_view m_s;
    std::size_t m_i = 0;
    std::string m_scratch;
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
    envelope["c"] = sealJson(itemKey, item.toJson(), SealAad::item(id));
    return toBase64(asBytes(dumpCompact(envelope)));
}

ItemData decryptItem(ByteSpan vaultKey, const QString &id, std::string_view envelope, SecretBytes &itemKey)
{
    WipeOnExit wipe{itemKey};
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
        // zero byte as if the text ended there, which no JSON text holds.
        if (text.find('\0') != std::string_view::npos)
            throw SealException(errc::kCorrupted);
        outer = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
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
    itemKey = open(vaultKey, k, label);
    // Authentic but not a key: only damage can produce that, so it is reported as such
    // rather than as a caller's wrong key length.
    if (itemKey.size() != kSealKeySize)
        throw SealException(errc::kCorrupted);
    if (!compact)
        c = envelopeText(outer, "c");
    label.assign(SealAad::kItemPrefix).append(idUtf8);
    SecretBytes plain = open(itemKey, c, label);
    WipeOnExit wipePlain{plain};
    if (std::optional<ItemData> item = readCanonicalItemJson(plain.view()))
        return std::move(*item);
    return ItemData::fromJson(parseSealedJson(plain));
}

} // namespace detail

std::string encryptItem(ByteSpan vaultKey, const QString &id, const ItemData &item)
{
    SecretBytes itemKey;
    return detail::encryptItem(vaultKey, id, item, itemKey);
}

ItemData decryptItem(ByteSpan vaultKey, const QString &id, std::string_view envelope)
{
    SecretBytes itemKey;
    return detail::decryptItem(vaultKey, id, envelope, itemKey);
}

} // namespace corvane
