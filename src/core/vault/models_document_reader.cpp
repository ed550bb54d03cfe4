// Reading the vault file's document: every member checked, nothing kept from a document
// that fails.
//
// The general reading is fromJson() of a parsed object. The file's text is read without
// building that tree (a vault of 50k items would hold it beside the document, several times
// the file's size): first as the exact compact form the writer gives, straight into the
// document; anything else streams through the JSON parser's events, which build a small tree
// of every member but the items and one entry at a time, and fromJson()'s own checks decide
// on them. Both give what fromJson() of the parsed text gives, errors included; like every
// reader, the streaming one refuses a text nested deeper than kMaxJsonDepth.
#include "core/vault/models.h"

#include "core/base/errors.h"
#include "core/vault/compact_json.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

VaultDocument VaultDocument::readHeader(const Json &obj)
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
    return doc;
}

namespace {

const Json *itemsMember(const Json &obj)
{
    const Json *v = jsonMember(obj, "items");
    if (v && !v->is_array())
        throw TypeError("\"items\" must be an array");
    return v;
}

// ---- the compact form the writer gives --------------------------------------------------
//
// Exactly the keys, their order and the number forms of VaultDocument::writeJsonText, strings
// as the compact cursor takes them, white space only after the end. Such a text has no
// repeated key and no value of a wrong type, so the document follows from it directly. Any
// deviation gives up; so does a salt that is not valid base64, whose error the general path
// then reports in its proper order.
class CompactVaultReader {
public:
    CompactVaultReader(std::string_view text, const std::shared_ptr<const char> &owner, Timestamp now)
        : m_in(text), m_owner(owner), m_now(now)
    {
    }

    std::optional<VaultDocument> read()
    {
        VaultDocument doc;
        std::string_view v;
        if (!m_in.lit(R"({"format":"corvant-local-vault","version":1,"kdf":{"algo":)") || !m_in.str(v))
            return std::nullopt;
        doc.kdf.algo = std::string(v);
        if (!m_in.lit(R"(,"m":)") || !m_in.integer(doc.kdf.m) || !m_in.lit(R"(,"t":)") || !m_in.integer(doc.kdf.t)
            || !m_in.lit(R"(,"p":)") || !m_in.integer(doc.kdf.p) || !m_in.lit(R"(,"salt":)") || !m_in.str(v))
            return std::nullopt;
        try {
            doc.salt = fromBase64(v);
        } catch (const FormatException &) {
            return std::nullopt;
        }
        if (!m_in.lit(R"(},"vault_key_sealed":)") || !m_in.str(v))
            return std::nullopt;
        doc.vaultKeySealed = std::string(v);
        if (!optionalText(R"(,"vault_key_recovery":)", doc.vaultKeyRecovery)
            || !optionalText(R"(,"recovery_auth":)", doc.recoveryAuth))
            return std::nullopt;
        if (!m_in.lit(R"(,"revision":)") || !m_in.integer(doc.revision))
            return std::nullopt;
        if (!optionalText(R"(,"account_email":)", doc.accountEmail) || !optionalText(R"(,"device_id":)", doc.deviceId))
            return std::nullopt;
        if (!m_in.lit(R"(,"dirty":[)"))
            return std::nullopt;
        if (!m_in.lit("]")) {
            do {
                if (!m_in.str(v))
                    return std::nullopt;
                doc.dirty.insert(qstr(v));
            } while (m_in.lit(","));
            if (!m_in.lit("]"))
                return std::nullopt;
        }
        if (!m_in.lit(R"(,"items":[)"))
            return std::nullopt;
        if (!m_in.lit("]")) {
            do {
                if (!entry(doc.entries))
                    return std::nullopt;
            } while (m_in.lit(","));
            if (!m_in.lit("]"))
                return std::nullopt;
        }
        if (!m_in.lit("}") || !m_in.onlyWhiteSpaceLeft())
            return std::nullopt;
        return doc;
    }

private:
    bool optionalText(std::string_view key, std::optional<std::string> &out)
    {
        std::string_view v;
        if (!m_in.lit(key))
            return true;
        if (!m_in.str(v))
            return false;
        out = std::string(v);
        return true;
    }
    bool optionalText(std::string_view key, std::optional<QString> &out)
    {
        std::string_view v;
        if (!m_in.lit(key))
            return true;
        if (!m_in.str(v))
            return false;
        out = qstr(v);
        return true;
    }

    bool entry(EntryMap &entries)
    {
        VaultEntry e;
        std::string_view v;
        if (!m_in.lit(R"({"id":)") || !m_in.str(v))
            return false;
        e.id = qstr(v);
        if (!m_in.lit(R"(,"blob":)") || !m_in.str(v))
            return false;
        // An envelope stays where the file was read to; one with escapes (never written so)
        // is decoded into memory of its own.
        e.blob = m_owner && m_in.inText(v) ? SharedText::slice(m_owner, v.data(), v.size()) : SharedText(std::string(v));
        if (!m_in.lit(R"(,"revision":)") || !m_in.integer(e.revision) || !m_in.lit(R"(,"deleted":)"))
            return false;
        if (m_in.lit("true"))
            e.deleted = true;
        else if (!m_in.lit("false"))
            return false;
        if (m_in.lit(R"(,"deleted_at":)")) {
            if (!m_in.str(v))
                return false;
            e.deletedAt = parseIsoTime(v);
        }
        if (!m_in.lit(R"(,"updated_at":)") || !m_in.str(v) || !m_in.lit("}"))
            return false;
        e.updatedAt = parseIsoTime(v).value_or(m_now);
        entries.put(std::move(e));
        return true;
    }

    compact_json::Cursor m_in;
    const std::shared_ptr<const char> &m_owner;
    Timestamp m_now;
};

// ---- any other JSON text ----------------------------------------------------------------

// Builds one JSON value from parser events, as the parser's own tree builder does: a key met
// twice keeps its first position and takes the later value.
class TreeBuilder {
public:
    explicit TreeBuilder(Json &root) : m_root(root) {}

    template <typename Value>
    void value(Value &&v)
    {
        place(Json(std::forward<Value>(v)));
    }
    void startObject() { m_stack.push_back(place(Json::object())); }
    void startArray() { m_stack.push_back(place(Json::array())); }
    void key(const std::string &k) { m_slot = &(*m_stack.back())[k]; }
    void end() { m_stack.pop_back(); }

private:
    Json *place(Json v)
    {
        if (!m_started) {
            m_started = true;
            m_root = std::move(v);
            return &m_root;
        }
        Json &parent = *m_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *m_slot = std::move(v);
        return m_slot;
    }

    Json &m_root;
    std::vector<Json *> m_stack;
    Json *m_slot = nullptr;
    bool m_started = false;
};

// The parser's events for a whole vault file. Every member of the top-level object but
// "items" goes into a small tree (members that are never read are skipped); each element of
// "items" is built alone, without its envelope, read as an entry at once and dropped. A failed
// entry is kept for later: the members read before the items, and the parser, speak first.
class StreamingVaultReader final : public nlohmann::json_sax<Json> {
public:
    explicit StreamingVaultReader(Timestamp now) : m_now(now) {}

    // The top-level value, its "items" (when streamed) an empty array.
    const Json &top() const { return m_top; }
    // The entries read, or the first failure among them.
    EntryMap takeEntries()
    {
        if (m_entryFailure)
            std::rethrow_exception(m_entryFailure);
        return std::move(m_entries);
    }

    const std::string &error() const { return m_error; }
    bool tooDeep() const { return m_tooDeep; }

    bool null() override { return scalar(nullptr); }
    bool boolean(bool v) override { return scalar(v); }
    bool number_integer(number_integer_t v) override { return scalar(v); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
    bool number_float(number_float_t v, const string_t &) override { return scalar(v); }
    bool binary(binary_t &) override { return false; } // never in JSON text

    bool string(string_t &v) override
    {
        if (m_depth == 3 && m_inItems && m_itemKeyIsBlob && m_item) {
            // The envelope, nearly all of the bytes, goes straight into the entry; the
            // tree holds an empty text in its place, which passes the same type check.
            m_blob = v;
            m_itemKeyIsBlob = false;
            return scalar(string_t());
        }
        return scalar(v);
    }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t &k) override
    {
        if (m_depth == 1) {
            m_builder.reset();
            m_skip = !read(k);
            m_inItems = false;
            if (k == "items") {
                // A later "items" replaces an earlier one, whatever either holds.
                m_entries.clear();
                m_entryFailure = nullptr;
                m_inItems = true;
            }
            if (!m_skip) {
                m_member = &m_top[k];
                if (!m_inItems)
                    m_builder.emplace(*m_member);
            }
            return true;
        }
        if (m_depth == 3 && m_inItems)
            m_itemKeyIsBlob = k == "blob";
        if (m_builder)
            m_builder->key(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &ex) override
    {
        m_error = ex.what();
        return false;
    }

private:
    // The members VaultDocument::readHeader and the items reading look at.
    static bool read(const std::string &k)
    {
        static const char *const kRead[] = {"format",        "kdf",       "vault_key_sealed", "vault_key_recovery",
                                            "recovery_auth", "revision",  "account_email",    "device_id",
                                            "dirty",         "items"};
        for (const char *r : kRead)
            if (k == r)
                return true;
        return false;
    }

    template <typename Value>
    bool scalar(Value &&v)
    {
        if (m_depth == 0) {
            m_top = Json(std::forward<Value>(v)); // not an object: refused
            return true;
        }
        if (m_depth == 1 && m_inItems && !m_skip) {
            *m_member = Json(std::forward<Value>(v)); // "items" that is not an array
            return true;
        }
        if (m_depth == 2 && m_inItems && !m_skip) {
            // An element that is not an object: read as an entry, which refuses it.
            Json element(std::forward<Value>(v));
            readEntry(element);
            return true;
        }
        if (m_builder)
            m_builder->value(std::forward<Value>(v));
        return true;
    }

    bool open(bool object)
    {
        // The bound of every JSON reader, counted before anything is built: the tree of a
        // member nested deeper would overflow the stack as soon as it is copied, and the top
        // object copies its members whenever it grows.
        if (m_depth >= kMaxJsonDepth) {
            m_tooDeep = true;
            return false;
        }
        if (m_depth == 0) {
            ++m_depth;
            if (object) {
                m_top = Json::object();
            } else {
                m_builder.emplace(m_top); // not an object: built, then refused
                m_builder->startArray();
            }
            return true;
        }
        if (m_depth == 1 && m_inItems && !m_skip) {
            ++m_depth;
            if (object) {
                m_builder.emplace(*m_member);
                m_builder->startObject();
                m_inItems = false; // an object, not an array: kept whole, refused by the reader
            } else {
                *m_member = Json::array(); // streamed: the tree keeps an empty array
            }
            return true;
        }
        if (m_depth == 2 && m_inItems && !m_skip) {
            ++m_depth;
            m_item.emplace();
            m_builder.emplace(*m_item);
            m_blob.clear();
            m_itemKeyIsBlob = false;
            if (object)
                m_builder->startObject();
            else
                m_builder->startArray();
            return true;
        }
        ++m_depth;
        if (m_builder) {
            if (object)
                m_builder->startObject();
            else
                m_builder->startArray();
        }
        return true;
    }

    bool close()
    {
        --m_depth;
        if (m_builder && m_depth >= 1 && !(m_depth == 1 && m_inItems))
            m_builder->end();
        if (m_depth == 2 && m_inItems && !m_skip && m_item) {
            readEntry(*m_item);
            m_item.reset();
            m_builder.reset();
        } else if (m_depth == 1) {
            m_builder.reset();
        }
        return true;
    }

    void readEntry(const Json &element)
    {
        if (m_entryFailure)
            return; // the first failure is the one reported
        try {
            VaultEntry e = VaultEntry::fromJson(element, m_now);
            if (auto b = element.find("blob"); b != element.end() && b->is_string())
                e.blob = std::move(m_blob);
            m_entries.put(std::move(e));
        } catch (...) {
            m_entryFailure = std::current_exception();
            m_entries.clear();
        }
        m_blob.clear();
    }

    Timestamp m_now;
    std::string m_error;
    bool m_tooDeep = false;
    Json m_top;                           // the top-level value; its "items" an empty array
    int m_depth = 0;                      // nesting of the value being read (the top object: 1)
    bool m_skip = false;                  // the member at depth 1 is never read
    bool m_inItems = false;               // inside the "items" array being streamed
    Json *m_member = nullptr;             // the member at depth 1 being built
    std::optional<TreeBuilder> m_builder; // builds the member or entry being read
    std::optional<Json> m_item;           // the element of "items" being built
    bool m_itemKeyIsBlob = false;
    std::string m_blob;
    EntryMap m_entries;
    std::exception_ptr m_entryFailure;
};

} // namespace

VaultDocument VaultDocument::fromJson(const Json &obj, Timestamp now)
{
    VaultDocument doc = readHeader(obj);
    if (const Json *items = itemsMember(obj)) {
        doc.entries.reserve(qsizetype(items->size()));
        for (const auto &item : *items)
            doc.entries.put(VaultEntry::fromJson(item, now));
    }
    return doc;
}

VaultDocument VaultDocument::fromText(std::string_view text, const std::shared_ptr<const char> &owner, Timestamp now)
{
    if (std::optional<VaultDocument> doc = CompactVaultReader(text, owner, now).read())
        return std::move(*doc);
    StreamingVaultReader reader(now);
    if (!Json::sax_parse(text.data(), text.data() + text.size(), &reader)) {
        if (reader.tooDeep())
            throw FormatException("vault file nests arrays and objects deeper than " + std::to_string(kMaxJsonDepth)
                                  + " levels");
        throw FormatException("vault file is not valid JSON: " + reader.error());
    }
    if (!reader.top().is_object())
        throw TypeError("vault file is not a JSON object");
    VaultDocument doc = readHeader(reader.top());
    if (itemsMember(reader.top()))
        doc.entries = reader.takeEntries();
    return doc;
}

} // namespace corvane
