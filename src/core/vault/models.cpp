// The vocabulary of the vault: the item types with their wire names and fields, and the
// ordered containers the items and the document are held in.
#include "core/vault/models.h"

#include <algorithm>
#include <atomic>

namespace corvane {

// ---- item types and fields -------------------------------------------------------------

namespace {
constexpr const char *kWireNames[] = {"ssh_server", "email_account", "website", "ssh_key",
                                      "api_token",  "crypto_wallet", "secure_note"};
constexpr const char *kEnumNames[] = {"sshServer", "emailAccount", "website",   "sshKey",
                                      "apiToken",  "cryptoWallet", "secureNote"};

// Each entry is {key, secret, monospace, multiline}. For example, the SSH key's public_key is
// multiline but not secret, while a secure note's body is secret and multiline but not monospace.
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
    // The enum value indexes the table directly, so kWireNames must stay in the same order as the
    // ItemType enumerators.
    return kWireNames[int(type)];
}

ItemType ItemTypeWire::parse(std::string_view wire)
{
    // The match is exact and case-sensitive, so "SSH_SERVER" or "ssh-server" also gives
    // secureNote.
    for (auto t : kAllItemTypes)
        if (wire == kWireNames[int(t)])
            return t;
    return ItemType::secureNote;
}

std::string itemTypeText(ItemType type)
{
    // This takes the camel-case names, not the wire names, so apiToken gives "ItemType.apiToken"
    // rather than "api_token".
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
    // Control reaches here only for a value outside the seven enumerators, which gets the secure
    // note's fields.
    return kSecureNote;
}

// The returned pointer points into a static table, so it outlives any item. It is null for a key
// the type lacks, such as "url" on an sshServer.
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
    // set() never adds a key twice, so the first match is the only match.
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
    // A new key goes at the end. Since operator== compares order, two maps built with the same
    // keys in a different order are unequal.
    m_entries.emplace_back(key, value);
}

bool FieldMap::remove(const QString &key)
{
    // Erasing shifts the later fields down one place and keeps their relative order.
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.first == key; });
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

// ---- EntryMap / IdSet -----------------------------------------------------------------

VaultEntry &EntryMap::own(Slot &slot)
{
    // Only this map's thread makes new holders of its entries (snapshots, copies), and other
    // threads only let theirs go: a count of one therefore stays one. The fence orders this
    // thread's writes after the last reads of the holder that just let go.
    if (slot.use_count() > 1)
        slot = std::make_shared<VaultEntry>(std::as_const(*slot));
    else
        std::atomic_thread_fence(std::memory_order_acquire);
    return *slot;
}

VaultEntry *EntryMap::find(const QString &id)
{
    auto it = m_index.constFind(id);
    // The mutable lookup goes through own(), so the pointer may be to a fresh copy while snapshots
    // keep the old entry. The const overload below never copies.
    return it == m_index.constEnd() ? nullptr : &own(m_entries[size_t(*it)]);
}

const VaultEntry *EntryMap::find(const QString &id) const
{
    auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : m_entries[size_t(*it)].get();
}

void EntryMap::put(VaultEntry entry)
{
    auto it = m_index.constFind(entry.id);
    if (it != m_index.constEnd()) {
        // A new holder replaces the slot instead of assigning into the old entry, so any snapshot
        // still holding the old entry sees it unchanged. The index and the position stay the same.
        m_entries[size_t(*it)] = std::make_shared<VaultEntry>(std::move(entry));
        return;
    }
    // The index records the size before the push, which is the new entry's position.
    m_index.insert(entry.id, qsizetype(m_entries.size()));
    m_entries.push_back(std::make_shared<VaultEntry>(std::move(entry)));
}

void EntryMap::insertAt(qsizetype at, VaultEntry entry)
{
    // For an id already present, `at` is ignored and the entry is replaced where it stands.
    if (m_index.contains(entry.id)) {
        put(std::move(entry));
        return;
    }
    // With four entries, at = -3 inserts first and at = 10 appends at 4.
    at = std::clamp<qsizetype>(at, 0, qsizetype(m_entries.size()));
    m_entries.insert(m_entries.begin() + at, std::make_shared<VaultEntry>(std::move(entry)));
    // Every entry from `at` onward moved up one place, so all of their index values are rewritten.
    // The cost is proportional to the entries after `at`.
    for (auto i = size_t(at); i < m_entries.size(); ++i)
        m_index[m_entries[i]->id] = qsizetype(i);
}

bool EntryMap::remove(const QString &id)
{
    auto it = m_index.find(id);
    if (it == m_index.end())
        return false;
    const qsizetype at = *it;
    m_index.erase(it);
    m_entries.erase(m_entries.begin() + at);
    // After the erase, each later entry sits one place lower and is re-indexed.
    for (auto i = size_t(at); i < m_entries.size(); ++i)
        m_index[m_entries[i]->id] = qsizetype(i);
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

bool EntryMap::operator==(const EntryMap &o) const
{
    // Equal pointers, as between a map and its copy, skip the deep comparison. Order matters, so
    // the same entries in another order compare unequal.
    return std::equal(m_entries.begin(), m_entries.end(), o.m_entries.begin(), o.m_entries.end(),
                      [](const Slot &a, const Slot &b) { return a == b || *a == *b; });
}

bool IdSet::insert(const QString &id)
{
    if (m_index.contains(id))
        return false;
    m_index.insert(id, qsizetype(m_ids.size()));
    m_ids.emplace_back(id);
    return true;
}

bool IdSet::remove(const QString &id)
{
    auto it = m_index.find(id);
    if (it == m_index.end())
        return false;
    // Leaving a gap instead of erasing keeps every other id's stored position valid without
    // re-indexing.
    m_ids[size_t(*it)].reset();
    m_index.erase(it);
    // Compaction runs only past 32 slots once fewer than half are live. With 100 slots and 49 live
    // ids, the list shrinks to 49. With 40 slots and 20 live, 20 < 20 fails and the gaps stay.
    if (m_ids.size() > 32 && size_t(m_index.size()) < m_ids.size() / 2) {
        std::vector<Slot> live;
        live.reserve(size_t(m_index.size()));
        for (Slot &slot : m_ids)
            if (slot) {
                // Each surviving id gets its new, gap-free position, in the same order as before.
                m_index[*slot] = qsizetype(live.size());
                live.push_back(std::move(slot));
            }
        m_ids = std::move(live);
    }
    return true;
}

void IdSet::clear()
{
    m_ids.clear();
    m_index.clear();
}

std::vector<QString> IdSet::sorted() const
{
    std::vector<QString> out(begin(), end());
    std::sort(out.begin(), out.end()); // QString orders by UTF-16 code units
    return out;
}

bool IdSet::operator==(const IdSet &o) const
{
    // Only live ids are compared, so two sets with the same ids in the same order are equal even
    // when their gaps differ.
    return size() == o.size() && std::equal(begin(), end(), o.begin(), o.end());
}

} // namespace corvane
