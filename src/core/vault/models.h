#pragma once
// The vault document, its entries and items in clear, with their JSON forms.
//
// Two JSON formats live here: the local vault file ("vault.json") and the item JSON that is
// sealed inside every item envelope. Both are written compact, keys in a fixed order, so
// the bytes of a written file are stable.

#include "core/crypto/bytes.h"
#include "core/crypto/kdf_params.h"
#include "core/base/json.h"
#include "core/base/timeutil.h"
#include "core/vault/shared_text.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane {

enum class ItemType { sshServer, emailAccount, website, sshKey, apiToken, cryptoWallet, secureNote };

inline constexpr std::array<ItemType, 7> kAllItemTypes = {
    ItemType::sshServer, ItemType::emailAccount, ItemType::website, ItemType::sshKey,
    ItemType::apiToken,  ItemType::cryptoWallet, ItemType::secureNote};

struct ItemTypeWire {
    static const char *name(ItemType type);          // "ssh_server", ...
    static ItemType parse(std::string_view wire);    // exact match, else secureNote
    static ItemType parse(const QString &wire) { return parse(std::string_view(wire.toStdString())); }
};
// "ItemType.sshKey"
std::string itemTypeText(ItemType type);

struct FieldSpec {
    const char *key;
    bool secret;
    bool monospace;
    bool multiline;
};
// The ordered fields of a type; the item screens and the import mapper follow this order.
std::span<const FieldSpec> fieldSpecs(ItemType type);
const FieldSpec *findFieldSpec(ItemType type, const QString &key);

// Field key -> value in insertion order. Items have a handful of fields, so a vector with
// linear lookup beats any hash map here.
class FieldMap {
public:
    using Entry = std::pair<QString, QString>;
    QString value(const QString &key) const;     // empty when absent
    const QString *find(const QString &key) const;
    bool contains(const QString &key) const { return find(key) != nullptr; }
    void set(const QString &key, const QString &value); // keeps the position of an existing key
    bool remove(const QString &key);
    // Replaces each key by the equal one `shared` returns for it (so that many maps can hold
    // one copy of each key) and gives back spare capacity.
    template <typename Shared>
    void shareKeys(Shared &&shared)
    {
        for (Entry &e : m_entries)
            e.first = shared(e.first);
        m_entries.shrink_to_fit();
    }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    bool operator==(const FieldMap &o) const { return m_entries == o.m_entries; } // order matters

private:
    std::vector<Entry> m_entries;
};

struct ItemData {
    ItemType type = ItemType::secureNote;
    QString name;
    bool favorite = false;
    FieldMap fields;
    std::optional<Timestamp> createdAt;
    std::optional<Timestamp> updatedAt;

    ItemData copy() const { return *this; }
    QString field(const QString &key) const { return fields.value(key); }
    // Types, names, flags or field values differ; times and key order are ignored.
    bool structurallyDiffers(const ItemData &other) const;
    Json toJson() const;
    static ItemData fromJson(const Json &obj);
    bool operator==(const ItemData &) const = default;
};

struct VaultEntry {
    QString id;
    SharedText blob;             // the item envelope; empty when the file gave none
    std::int64_t revision = 0;
    bool deleted = false;
    std::optional<Timestamp> deletedAt;
    Timestamp updatedAt{};

    Json toJson() const;
    // A missing or unreadable "updated_at" takes `now`.
    static VaultEntry fromJson(const Json &obj, Timestamp now);
    bool operator==(const VaultEntry &) const = default;
};

// Item id -> entry in insertion order with O(1) lookup. Replacing an entry keeps its
// position; removing one shifts the later ones (rare: only purges remove).
//
// Entries are shared with the snapshots taken of the map (and with copies of it): a snapshot
// is the map as it was, for a reader on another thread (the file's writer, the unlock's
// decryption), and costs a pointer per entry. The map copies an entry before it changes one
// that is shared, so a snapshot never sees a change. Copying an entry copies no bytes of its
// envelope (a SharedText).
class EntryMap {
    template <bool Mutable>
    class Iterator;

public:
    using Snapshot = std::vector<std::shared_ptr<const VaultEntry>>;

    // The entry as this map's own: one shared with a snapshot or a copy is copied first.
    VaultEntry *find(const QString &id);
    const VaultEntry *find(const QString &id) const;
    bool contains(const QString &id) const { return m_index.contains(id); }
    void put(VaultEntry entry);
    bool remove(const QString &id);
    // The entry's place in insertion order, or -1; and an entry put back at a place (clamped
    // to the end), for taking a removal back exactly.
    qsizetype indexOf(const QString &id) const { return m_index.value(id, -1); }
    void insertAt(qsizetype at, VaultEntry entry);
    void clear();
    void reserve(qsizetype n);
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    // Iterating a mutable map makes each entry reached this map's own, as find() does.
    Iterator<true> begin();
    Iterator<true> end();
    Iterator<false> begin() const;
    Iterator<false> end() const;
    Snapshot snapshot() const { return Snapshot(m_entries.begin(), m_entries.end()); }
    bool operator==(const EntryMap &o) const;

private:
    using Slot = std::shared_ptr<VaultEntry>;
    static VaultEntry &own(Slot &slot);

    std::vector<Slot> m_entries;
    QHash<QString, qsizetype> m_index;
};

template <bool Mutable>
class EntryMap::Iterator {
    using Base = std::conditional_t<Mutable, std::vector<Slot>::iterator, std::vector<Slot>::const_iterator>;

public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = VaultEntry;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Mutable, VaultEntry &, const VaultEntry &>;
    using pointer = std::conditional_t<Mutable, VaultEntry *, const VaultEntry *>;

    Iterator() = default;
    explicit Iterator(Base it) : m_it(it) {}
    reference operator*() const
    {
        if constexpr (Mutable)
            return own(*m_it);
        else
            return **m_it;
    }
    pointer operator->() const { return &**this; }
    Iterator &operator++()
    {
        ++m_it;
        return *this;
    }
    Iterator operator++(int)
    {
        Iterator old = *this;
        ++m_it;
        return old;
    }
    bool operator==(const Iterator &o) const { return m_it == o.m_it; }

private:
    Base m_it{};
};

inline EntryMap::Iterator<true> EntryMap::begin() { return Iterator<true>(m_entries.begin()); }
inline EntryMap::Iterator<true> EntryMap::end() { return Iterator<true>(m_entries.end()); }
inline EntryMap::Iterator<false> EntryMap::begin() const { return Iterator<false>(m_entries.cbegin()); }
inline EntryMap::Iterator<false> EntryMap::end() const { return Iterator<false>(m_entries.cend()); }

// Ids in insertion order without duplicates. Removing one is O(1): it leaves a gap that
// iteration skips, and the gaps are closed once they make up half of the list (a push takes
// every pushed id out of the dirty set, thousands after an import).
class IdSet {
    using Slot = std::optional<QString>; // none: a removed id

public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QString;
        using difference_type = std::ptrdiff_t;
        using reference = const QString &;
        using pointer = const QString *;

        Iterator() = default;
        Iterator(const Slot *at, const Slot *end) : m_at(at), m_end(end) { skipGaps(); }
        reference operator*() const { return **m_at; }
        pointer operator->() const { return &**m_at; }
        Iterator &operator++()
        {
            ++m_at;
            skipGaps();
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator &o) const { return m_at == o.m_at; }

    private:
        void skipGaps()
        {
            while (m_at != m_end && !m_at->has_value())
                ++m_at;
        }
        const Slot *m_at = nullptr;
        const Slot *m_end = nullptr;
    };

    bool insert(const QString &id);
    bool remove(const QString &id);
    bool contains(const QString &id) const { return m_index.contains(id); }
    void clear();
    qsizetype size() const { return m_index.size(); }
    bool empty() const { return m_index.isEmpty(); }
    Iterator begin() const { return Iterator(m_ids.data(), m_ids.data() + m_ids.size()); }
    Iterator end() const { return Iterator(m_ids.data() + m_ids.size(), m_ids.data() + m_ids.size()); }
    std::vector<QString> sorted() const; // ascending by UTF-16 code units
    bool operator==(const IdSet &o) const; // the same ids in the same order

private:
    std::vector<Slot> m_ids;
    QHash<QString, qsizetype> m_index; // id -> its slot
};

struct VaultDocument {
    KdfParams kdf;
    ByteVector salt;
    std::string vaultKeySealed;
    std::optional<std::string> vaultKeyRecovery;
    std::optional<std::string> recoveryAuth;
    std::int64_t revision = 0;
    std::optional<QString> accountEmail;
    std::optional<QString> deviceId;
    EntryMap entries;
    IdSet dirty;

    bool linked() const { return accountEmail.has_value(); }
    Json toJson() const;
    // The compact text of toJson(), byte for byte, written straight into a string: a vault
    // of 50k items is tens of MiB and is saved after every change.
    std::string toJsonText() const;
    // The same text into `out`, replacing what it held and reusing its memory when it is
    // large enough: the saves of one vault keep one buffer instead of mapping a new one.
    void writeJsonText(std::string &out) const;
    // Fails with FormatException("not a corvane vault"), TypeError, or the base64
    // decoder's FormatException; nothing is partly read.
    static VaultDocument fromJson(const Json &obj, Timestamp now = nowUtc());
    // The same reading of the vault file's text, without a JSON tree: FormatException with
    // the parser's message for text that is not JSON, TypeError when it is not an object,
    // then whatever fromJson() of the parsed object would give. `owner` keeps `text` alive
    // (or is null): the envelopes of a file in the exact form the writer gives stay in it as
    // slices instead of being copied.
    static VaultDocument fromText(std::string_view text, const std::shared_ptr<const char> &owner,
                                  Timestamp now = nowUtc());
    bool operator==(const VaultDocument &) const = default;

private:
    friend class VaultDocumentText;
    // Every member but "items", checked in the order fromJson() reads them.
    static VaultDocument readHeader(const Json &obj);
};

// The text of a document as it stood when this was made, for writing it on another thread
// while the document goes on changing: the entries are shared with the document (which copies
// one before it changes it), the few other fields are copied.
class VaultDocumentText {
public:
    explicit VaultDocumentText(const VaultDocument &doc);
    // The text into `out`, exactly as VaultDocument::writeJsonText writes it.
    void write(std::string &out) const;

private:
    VaultDocument m_fields; // every field but the entries and the dirty set
    std::vector<QString> m_dirty; // sorted as written
    EntryMap::Snapshot m_entries;
};

} // namespace corvane
