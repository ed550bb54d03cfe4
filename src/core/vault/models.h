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

#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <optional>
#include <span>
#include <string>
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
    std::string blob;            // the item envelope; empty when the file gave none
    std::int64_t revision = 0;
    bool deleted = false;
    std::optional<Timestamp> deletedAt;
    Timestamp updatedAt{};

    Json toJson() const;
    // A missing or unreadable "updated_at" takes `now`.
    static VaultEntry fromJson(const Json &obj, Timestamp now);

private:
    friend struct VaultDocument;
    static VaultEntry fromJson(const Json &obj, Timestamp now, bool withBlob);

public:
    bool operator==(const VaultEntry &) const = default;
};

// Item id -> entry in insertion order with O(1) lookup. Replacing an entry keeps its
// position; removing one shifts the later ones (rare: only purges remove).
class EntryMap {
public:
    VaultEntry *find(const QString &id);
    const VaultEntry *find(const QString &id) const;
    bool contains(const QString &id) const { return m_index.contains(id); }
    void put(VaultEntry entry);
    bool remove(const QString &id);
    void clear();
    void reserve(qsizetype n);
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    bool operator==(const EntryMap &o) const { return m_entries == o.m_entries; }

private:
    std::vector<VaultEntry> m_entries;
    QHash<QString, qsizetype> m_index;
};

// Ids in insertion order without duplicates.
class IdSet {
public:
    bool insert(const QString &id);
    bool remove(const QString &id);
    bool contains(const QString &id) const { return m_set.contains(id); }
    void clear();
    qsizetype size() const { return qsizetype(m_ids.size()); }
    bool empty() const { return m_ids.empty(); }
    auto begin() const { return m_ids.begin(); }
    auto end() const { return m_ids.end(); }
    std::vector<QString> sorted() const; // ascending by UTF-16 code units
    bool operator==(const IdSet &o) const { return m_ids == o.m_ids; }

private:
    std::vector<QString> m_ids;
    QSet<QString> m_set;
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
    // decoder's FormatException; nothing is partly read. The rvalue form moves the blobs
    // out of the parsed JSON instead of copying them.
    static VaultDocument fromJson(const Json &obj, Timestamp now = nowUtc());
    static VaultDocument fromJson(Json &&obj, Timestamp now = nowUtc());
    bool operator==(const VaultDocument &) const = default;

private:
    template <typename ReadEntry>
    static VaultDocument readDocument(const Json &obj, ReadEntry readEntry);
};

} // namespace corvane
