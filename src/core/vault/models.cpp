#include "core/vault/models.h"

#include "core/base/errors.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

// ---- item types and fields -------------------------------------------------------------

namespace {
constexpr const char *kWireNames[] = {"ssh_server", "email_account", "website", "ssh_key",
                                      "api_token",  "crypto_wallet", "secure_note"};
constexpr const char *kEnumNames[] = {"sshServer", "emailAccount", "website",   "sshKey",
                                      "apiToken",  "cryptoWallet", "secureNote"};

constexpr FieldSpec kSshServer[] = {
    {"host", false, true, false},     {"host_local", false, true, false},
    {"host_external", false, true, false}, {"port", false, true, false},
    {"username", false, true, false}, {"password", true, true, false},
    {"totp", true, true, false}};
constexpr FieldSpec kEmailAccount[] = {
    {"email", false, true, false},     {"password", true, true, false},
    {"server_in", false, true, false}, {"server_out", false, true, false},
    {"totp", true, true, false}};
constexpr FieldSpec kWebsite[] = {
    {"url", false, true, false}, {"username", false, true, false},
    {"password", true, true, false}, {"totp", true, true, false}};
constexpr FieldSpec kSshKey[] = {
    {"public_key", false, true, true}, {"private_key", true, true, true},
    {"passphrase", true, true, false}};
constexpr FieldSpec kApiToken[] = {{"service", false, true, false}, {"token", true, true, false}};
constexpr FieldSpec kCryptoWallet[] = {
    {"address", false, true, false}, {"network", false, true, false},
    {"pin", true, true, false},      {"seed_phrase", true, true, true}};
constexpr FieldSpec kSecureNote[] = {{"body", true, false, true}};
} // namespace

const char *ItemTypeWire::name(ItemType type)
{
    return kWireNames[int(type)];
}

ItemType ItemTypeWire::parse(std::string_view wire)
{
    for (auto t : kAllItemTypes)
        if (wire == kWireNames[int(t)])
            return t;
    return ItemType::secureNote;
}

std::string itemTypeText(ItemType type)
{
    return std::string("ItemType.") + kEnumNames[int(type)];
}

std::span<const FieldSpec> fieldSpecs(ItemType type)
{
    switch (type) {
    case ItemType::sshServer: return kSshServer;
    case ItemType::emailAccount: return kEmailAccount;
    case ItemType::website: return kWebsite;
    case ItemType::sshKey: return kSshKey;
    case ItemType::apiToken: return kApiToken;
    case ItemType::cryptoWallet: return kCryptoWallet;
    case ItemType::secureNote: return kSecureNote;
    }
    return kSecureNote;
}

const FieldSpec *findFieldSpec(ItemType type, const QString &key)
{
    for (const auto &field : fieldSpecs(type))
        if (key == QLatin1String(field.key))
            return &field;
    return nullptr;
}

// ---- FieldMap -------------------------------------------------------------------------

const QString *FieldMap::find(const QString &key) const
{
    for (const auto &e : m_entries)
        if (e.first == key)
            return &e.second;
    return nullptr;
}

QString FieldMap::value(const QString &key) const
{
    const QString *v = find(key);
    return v ? *v : QString();
}

void FieldMap::set(const QString &key, const QString &value)
{
    for (auto &e : m_entries) {
        if (e.first == key) {
            e.second = value;
            return;
        }
    }
    m_entries.emplace_back(key, value);
}

bool FieldMap::remove(const QString &key)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.first == key; });
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

// ---- ItemData -------------------------------------------------------------------------

bool ItemData::structurallyDiffers(const ItemData &other) const
{
    if (type != other.type || name != other.name || favorite != other.favorite
        || fields.size() != other.fields.size())
        return true;
    for (const auto &[key, value] : fields) {
        const QString *theirs = other.fields.find(key);
        if (!theirs || *theirs != value)
            return true;
    }
    return false;
}

Json ItemData::toJson() const
{
    Json j = Json::object();
    j["type"] = ItemTypeWire::name(type);
    j["name"] = utf8(name);
    j["favorite"] = favorite;
    Json f = Json::object();
    for (const auto &[key, value] : fields)
        f[utf8(key)] = utf8(value);
    j["fields"] = std::move(f);
    if (createdAt)
        j["created_at"] = formatIsoTime(*createdAt);
    if (updatedAt)
        j["updated_at"] = formatIsoTime(*updatedAt);
    return j;
}

namespace {
std::optional<Timestamp> optionalTime(const Json &obj, std::string_view key)
{
    const Json *v = jsonMember(obj, key);
    if (!v)
        return std::nullopt;
    return parseIsoTime(jsonString(*v, key));
}
} // namespace

ItemData ItemData::fromJson(const Json &obj)
{
    if (!obj.is_object())
        throw TypeError("item must be an object");
    ItemData item;
    const Json *type = jsonMember(obj, "type");
    item.type = type ? ItemTypeWire::parse(std::string_view(jsonString(*type, "type"))) : ItemType::secureNote;
    if (auto *n = jsonMember(obj, "name"))
        item.name = qstr(jsonString(*n, "name"));
    if (auto *f = jsonMember(obj, "favorite"))
        item.favorite = jsonBool(*f, "favorite");
    if (auto *fields = jsonMember(obj, "fields")) {
        if (!fields->is_object())
            throw TypeError("\"fields\" must be an object");
        for (auto it = fields->begin(); it != fields->end(); ++it)
            item.fields.set(qstr(it.key()), qstr(jsonString(it.value(), "fields")));
    }
    item.createdAt = optionalTime(obj, "created_at");
    item.updatedAt = optionalTime(obj, "updated_at");
    return item;
}

// ---- VaultEntry -----------------------------------------------------------------------

Json VaultEntry::toJson() const
{
    Json j = Json::object();
    j["id"] = utf8(id);
    j["blob"] = blob;
    j["revision"] = revision;
    j["deleted"] = deleted;
    if (deletedAt)
        j["deleted_at"] = formatIsoTime(*deletedAt);
    j["updated_at"] = formatIsoTime(updatedAt);
    return j;
}

VaultEntry VaultEntry::fromJson(const Json &obj, Timestamp now)
{
    return fromJson(obj, now, true);
}

VaultEntry VaultEntry::fromJson(const Json &obj, Timestamp now, bool withBlob)
{
    if (!obj.is_object())
        throw TypeError("\"items\" must hold objects");
    VaultEntry e;
    const Json *id = jsonMember(obj, "id");
    if (!id)
        throw TypeError("\"id\" must be text");
    e.id = qstr(jsonString(*id, "id"));
    if (auto *r = jsonMember(obj, "revision"))
        e.revision = jsonToInt64(*r, "revision");
    if (auto *d = jsonMember(obj, "deleted"))
        e.deleted = jsonBool(*d, "deleted");
    e.deletedAt = optionalTime(obj, "deleted_at");
    e.updatedAt = optionalTime(obj, "updated_at").value_or(now);
    if (auto *b = jsonMember(obj, "blob")) {
        const std::string &blob = jsonString(*b, "blob");
        if (withBlob)
            e.blob = blob;
    }
    return e;
}

// ---- EntryMap / IdSet -----------------------------------------------------------------

VaultEntry *EntryMap::find(const QString &id)
{
    auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : &m_entries[size_t(*it)];
}

const VaultEntry *EntryMap::find(const QString &id) const
{
    auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : &m_entries[size_t(*it)];
}

void EntryMap::put(VaultEntry entry)
{
    auto it = m_index.constFind(entry.id);
    if (it != m_index.constEnd()) {
        m_entries[size_t(*it)] = std::move(entry);
        return;
    }
    m_index.insert(entry.id, qsizetype(m_entries.size()));
    m_entries.push_back(std::move(entry));
}

bool EntryMap::remove(const QString &id)
{
    auto it = m_index.find(id);
    if (it == m_index.end())
        return false;
    const qsizetype at = *it;
    m_index.erase(it);
    m_entries.erase(m_entries.begin() + at);
    for (auto i = size_t(at); i < m_entries.size(); ++i)
        m_index[m_entries[i].id] = qsizetype(i);
    return true;
}

void EntryMap::clear()
{
    m_entries.clear();
    m_index.clear();
}

void EntryMap::reserve(qsizetype n)
{
    m_entries.reserve(size_t(n));
    m_index.reserve(n);
}

bool IdSet::insert(const QString &id)
{
    if (m_set.contains(id))
        return false;
    m_set.insert(id);
    m_ids.push_back(id);
    return true;
}

bool IdSet::remove(const QString &id)
{
    if (!m_set.remove(id))
        return false;
    m_ids.erase(std::find(m_ids.begin(), m_ids.end(), id));
    return true;
}

void IdSet::clear()
{
    m_ids.clear();
    m_set.clear();
}

std::vector<QString> IdSet::sorted() const
{
    std::vector<QString> out = m_ids;
    std::sort(out.begin(), out.end()); // QString orders by UTF-16 code units
    return out;
}

// ---- VaultDocument --------------------------------------------------------------------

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

template <typename ReadEntry>
VaultDocument VaultDocument::readDocument(const Json &obj, ReadEntry readEntry)
{
    if (!obj.is_object())
        throw TypeError("vault must be an object");
    auto fmt = obj.find("format");
    if (fmt == obj.end() || !fmt->is_string() || fmt->get_ref<const std::string &>() != "corvant-local-vault")
        throw FormatException("not a corvane vault");

    VaultDocument doc;
    auto kdf = obj.find("kdf");
    if (kdf == obj.end() || !kdf->is_object())
        throw TypeError("\"kdf\" must be an object");
    doc.kdf = KdfParams::fromJson(*kdf);
    auto salt = kdf->find("salt");
    if (salt == kdf->end())
        throw TypeError("\"salt\" must be text");
    doc.salt = fromBase64(jsonString(*salt, "salt"));

    auto sealed = obj.find("vault_key_sealed");
    if (sealed == obj.end())
        throw TypeError("\"vault_key_sealed\" must be text");
    doc.vaultKeySealed = jsonString(*sealed, "vault_key_sealed");

    if (auto *v = jsonMember(obj, "vault_key_recovery"))
        doc.vaultKeyRecovery = jsonString(*v, "vault_key_recovery");
    if (auto *v = jsonMember(obj, "recovery_auth"))
        doc.recoveryAuth = jsonString(*v, "recovery_auth");
    if (auto *v = jsonMember(obj, "account_email"))
        doc.accountEmail = qstr(jsonString(*v, "account_email"));
    if (auto *v = jsonMember(obj, "device_id"))
        doc.deviceId = qstr(jsonString(*v, "device_id"));
    if (auto *v = jsonMember(obj, "revision"))
        doc.revision = jsonToInt64(*v, "revision");
    if (auto *v = jsonMember(obj, "dirty")) {
        if (!v->is_array())
            throw TypeError("\"dirty\" must be an array");
        for (const auto &id : *v)
            doc.dirty.insert(qstr(jsonString(id, "dirty")));
    }
    if (auto *v = jsonMember(obj, "items")) {
        if (!v->is_array())
            throw TypeError("\"items\" must be an array");
        doc.entries.reserve(qsizetype(v->size()));
        for (const auto &item : *v)
            doc.entries.put(readEntry(item));
    }
    return doc;
}

VaultDocument VaultDocument::fromJson(const Json &obj, Timestamp now)
{
    return readDocument(obj, [now](const Json &item) { return VaultEntry::fromJson(item, now); });
}

VaultDocument VaultDocument::fromJson(Json &&obj, Timestamp now)
{
    // Take the blobs (nearly all of the bytes) out of the parsed text first; the entries are
    // then read in the same order and each takes its blob back.
    std::vector<std::string> blobs;
    if (obj.is_object()) {
        if (auto items = obj.find("items"); items != obj.end() && items->is_array()) {
            blobs.reserve(items->size());
            for (auto &item : *items) {
                std::string blob;
                if (item.is_object())
                    if (auto b = item.find("blob"); b != item.end() && b->is_string())
                        blob = std::move(b->get_ref<std::string &>());
                blobs.push_back(std::move(blob));
            }
        }
    }
    size_t next = 0;
    return readDocument(obj, [&](const Json &item) {
        VaultEntry e = VaultEntry::fromJson(item, now, /*withBlob=*/false);
        e.blob = std::move(blobs[next++]);
        return e;
    });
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
    // Enough for the whole text unless blobs need escapes (base64 never does): growing a
    // buffer of tens of MiB would copy it and touch twice the memory.
    size_t estimate = 256 + vaultKeySealed.size();
    if (vaultKeyRecovery)
        estimate += vaultKeyRecovery->size();
    if (recoveryAuth)
        estimate += recoveryAuth->size();
    if (accountEmail)
        estimate += size_t(accountEmail->size()) * 3;
    if (deviceId)
        estimate += size_t(deviceId->size()) * 3;
    for (const auto &id : dirty)
        estimate += size_t(id.size()) * 3 + 3;
    for (const auto &e : entries)
        estimate += e.blob.size() + size_t(e.id.size()) * 3 + 192;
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
    appendJsonString(out, std::string_view(kdf.algo));
    out.append(",\"m\":").append(std::to_string(kdf.m));
    out.append(",\"t\":").append(std::to_string(kdf.t));
    out.append(",\"p\":").append(std::to_string(kdf.p));
    out.append(",\"salt\":");
    appendJsonString(out, std::string_view(toBase64(salt)));
    out.append("},");
    appendKey(out, "vault_key_sealed");
    appendJsonString(out, std::string_view(vaultKeySealed));
    if (vaultKeyRecovery) {
        out.push_back(',');
        appendKey(out, "vault_key_recovery");
        appendJsonString(out, std::string_view(*vaultKeyRecovery));
    }
    if (recoveryAuth) {
        out.push_back(',');
        appendKey(out, "recovery_auth");
        appendJsonString(out, std::string_view(*recoveryAuth));
    }
    out.append(",\"revision\":").append(std::to_string(revision));
    if (accountEmail) {
        out.push_back(',');
        appendKey(out, "account_email");
        appendJsonString(out, *accountEmail);
    }
    if (deviceId) {
        out.push_back(',');
        appendKey(out, "device_id");
        appendJsonString(out, *deviceId);
    }
    out.append(",\"dirty\":[");
    bool first = true;
    for (const auto &id : dirty.sorted()) {
        if (!first)
            out.push_back(',');
        first = false;
        appendJsonString(out, id);
    }
    out.append("],\"items\":[");
    first = true;
    for (const auto &e : entries) {
        out.append(first ? "{\"id\":" : ",{\"id\":");
        first = false;
        appendJsonString(out, e.id);
        out.append(",\"blob\":");
        appendJsonString(out, std::string_view(e.blob));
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
