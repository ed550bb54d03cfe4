// Writing the vault file's document: as JSON, and as its compact text written straight into
// a string, byte for byte what the JSON dump of toJson() gives.
#include "core/vault/models.h"

#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

Json VaultDocument::toJson() const
{
    Json j = Json::object();
    j["format"] = "corvant-local-vault";
    j["version"] = 1;
    Json k = kdf.toJson();
    k["salt"] = toBase64(salt);
    j["kdf"] = std::move(k);
    j["vault_key_sealed"] = vaultKeySealed;
    if (vaultKeyRecovery)
        j["vault_key_recovery"] = *vaultKeyRecovery;
    if (recoveryAuth)
        j["recovery_auth"] = *recoveryAuth;
    j["revision"] = revision;
    if (accountEmail)
        j["account_email"] = utf8(*accountEmail);
    if (deviceId)
        j["device_id"] = utf8(*deviceId);
    Json d = Json::array();
    for (const auto &id : dirty.sorted())
        d.push_back(utf8(id));
    j["dirty"] = std::move(d);
    Json items = Json::array();
    items.get_ref<Json::array_t &>().reserve(size_t(entries.size()));
    for (const auto &e : entries)
        items.push_back(e.toJson());
    j["items"] = std::move(items);
    return j;
}

namespace {

// JSON string escaping exactly as the compact dump writes it: quote, backslash and the
// control characters escaped (short forms where JSON has them, else \u00xx), everything
// else, including non-ASCII UTF-8, as itself.
constexpr bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// The position of the first byte in [from, size) that needs escaping, else size. Blobs are
// base64 and nearly never hold one, so the scan looks at many bytes per step.
size_t findEscape(const char *s, size_t from, size_t size)
{
    size_t i = from;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        // A byte is a control character when the unsigned minimum with 0x1f leaves it as it is.
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + size_t(__builtin_ctz(unsigned(mask)));
    }
#else
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        const bool control = ((w - ones * 0x20) & ~w & highs) != 0;
        if (control || hasZeroByte(w ^ (ones * '"')) || hasZeroByte(w ^ (ones * '\\')))
            break; // the byte loop below finds which one
    }
#endif
    for (; i < size; ++i)
        if (needsEscape(static_cast<unsigned char>(s[i])))
            return i;
    return size;
}

void appendEscaped(std::string &out, unsigned char c)
{
    switch (c) {
    case '"': out.append("\\\""); break;
    case '\\': out.append("\\\\"); break;
    case '\b': out.append("\\b"); break;
    case '\f': out.append("\\f"); break;
    case '\n': out.append("\\n"); break;
    case '\r': out.append("\\r"); break;
    case '\t': out.append("\\t"); break;
    default: {
        static const char hex[] = "0123456789abcdef";
        const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(esc, sizeof esc);
    }
    }
}

void appendJsonString(std::string &out, std::string_view s)
{
    out.push_back('"');
    size_t from = 0;
    for (;;) {
        const size_t at = findEscape(s.data(), from, s.size());
        out.append(s.data() + from, at - from);
        if (at == s.size())
            break;
        appendEscaped(out, static_cast<unsigned char>(s[at]));
        from = at + 1;
    }
    out.push_back('"');
}

void appendJsonString(std::string &out, const QString &s)
{
    // Item ids are ASCII UUIDs: narrow them into a local buffer and append that in one go,
    // without a UTF-8 conversion. Anything else takes the general path.
    char quoted[126];
    const qsizetype n = s.size();
    if (n <= qsizetype(sizeof quoted) - 2) {
        const QChar *p = s.constData();
        bool plain = true;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = p[i].unicode();
            plain &= c < 0x80 && !needsEscape(static_cast<unsigned char>(c));
            quoted[i + 1] = char(c);
        }
        if (plain) {
            quoted[0] = '"';
            quoted[n + 1] = '"';
            out.append(quoted, size_t(n) + 2);
            return;
        }
    }
    const QByteArray u = s.toUtf8();
    appendJsonString(out, std::string_view(u.constData(), size_t(u.size())));
}

void appendKey(std::string &out, const char *key)
{
    out.push_back('"');
    out.append(key);
    out.append("\":");
}

// Copies a literal (or other short text) to p and returns the position after it.
char *put(char *p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

} // namespace

std::string VaultDocument::toJsonText() const
{
    std::string out;
    writeJsonText(out);
    return out;
}

void VaultDocument::writeJsonText(std::string &out) const
{
    VaultDocumentText(*this).write(out);
}

VaultDocumentText::VaultDocumentText(const VaultDocument &doc) : m_dirty(doc.dirty.sorted()), m_entries(doc.entries.snapshot())
{
    m_fields.kdf = doc.kdf;
    m_fields.salt = doc.salt;
    m_fields.vaultKeySealed = doc.vaultKeySealed;
    m_fields.vaultKeyRecovery = doc.vaultKeyRecovery;
    m_fields.recoveryAuth = doc.recoveryAuth;
    m_fields.revision = doc.revision;
    m_fields.accountEmail = doc.accountEmail;
    m_fields.deviceId = doc.deviceId;
}

void VaultDocumentText::write(std::string &out) const
{
    const VaultDocument &f = m_fields;
    // Enough for the whole text unless blobs need escapes (base64 never does): growing a
    // buffer of tens of MiB would copy it and touch twice the memory.
    size_t estimate = 256 + f.vaultKeySealed.size();
    if (f.vaultKeyRecovery)
        estimate += f.vaultKeyRecovery->size();
    if (f.recoveryAuth)
        estimate += f.recoveryAuth->size();
    if (f.accountEmail)
        estimate += size_t(f.accountEmail->size()) * 3;
    if (f.deviceId)
        estimate += size_t(f.deviceId->size()) * 3;
    for (const auto &id : m_dirty)
        estimate += size_t(id.size()) * 3 + 3;
    for (const auto &e : m_entries)
        estimate += e->blob.size() + size_t(e->id.size()) * 3 + 192;
    out.clear();
    // A kept buffer is reused unless it is too small or far too large. A new one gets room
    // to grow, so that the saves after adding or editing a few items still fit in it (pages
    // that are never written cost nothing).
    if (out.capacity() < estimate || out.capacity() / 4 > estimate) {
        std::string fresh;
        fresh.reserve(estimate + estimate / 8);
        out.swap(fresh);
    }

    out.append("{\"format\":\"corvant-local-vault\",\"version\":1,\"kdf\":{");
    appendKey(out, "algo");
    appendJsonString(out, std::string_view(f.kdf.algo));
    out.append(",\"m\":").append(std::to_string(f.kdf.m));
    out.append(",\"t\":").append(std::to_string(f.kdf.t));
    out.append(",\"p\":").append(std::to_string(f.kdf.p));
    out.append(",\"salt\":");
    appendJsonString(out, std::string_view(toBase64(f.salt)));
    out.append("},");
    appendKey(out, "vault_key_sealed");
    appendJsonString(out, std::string_view(f.vaultKeySealed));
    if (f.vaultKeyRecovery) {
        out.push_back(',');
        appendKey(out, "vault_key_recovery");
        appendJsonString(out, std::string_view(*f.vaultKeyRecovery));
    }
    if (f.recoveryAuth) {
        out.push_back(',');
        appendKey(out, "recovery_auth");
        appendJsonString(out, std::string_view(*f.recoveryAuth));
    }
    out.append(",\"revision\":").append(std::to_string(f.revision));
    if (f.accountEmail) {
        out.push_back(',');
        appendKey(out, "account_email");
        appendJsonString(out, *f.accountEmail);
    }
    if (f.deviceId) {
        out.push_back(',');
        appendKey(out, "device_id");
        appendJsonString(out, *f.deviceId);
    }
    out.append(",\"dirty\":[");
    bool first = true;
    for (const auto &id : m_dirty) {
        if (!first)
            out.push_back(',');
        first = false;
        appendJsonString(out, id);
    }
    out.append("],\"items\":[");
    first = true;
    for (const auto &shared : m_entries) {
        const VaultEntry &e = *shared;
        out.append(first ? "{\"id\":" : ",{\"id\":");
        first = false;
        appendJsonString(out, e.id);
        out.append(",\"blob\":");
        appendJsonString(out, e.blob.view());
        // The rest of the entry is short and of bounded length: assemble it locally and
        // append it once.
        char tail[2 * kIsoTimeMaxLength + 96];
        char *p = put(tail, ",\"revision\":");
        p = std::to_chars(p, p + 24, e.revision).ptr;
        p = put(p, e.deleted ? ",\"deleted\":true" : ",\"deleted\":false");
        if (e.deletedAt) {
            p = put(p, ",\"deleted_at\":\"");
            p += formatIsoTimeTo(*e.deletedAt, p);
            *p++ = '"';
        }
        p = put(p, ",\"updated_at\":\"");
        p += formatIsoTimeTo(e.updatedAt, p);
        p = put(p, "\"}");
        out.append(tail, size_t(p - tail));
    }
    out.append("]}");
}

} // namespace corvane
