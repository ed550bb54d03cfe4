#include "core/vault_items.h"
#include "core/base/error_codes.h"

#include "core/base/errors.h"
#include "core/vault/codec.h"

#include <QSet>

#include <algorithm>

namespace corvane {

using namespace std::chrono_literals;

namespace {

constexpr auto kTrashLifetime = std::chrono::seconds(30 * 24 * 60 * 60);

struct Listed {
    QString sortKey;
    const QString *id;
    const ItemData *item;
};

std::vector<ItemListEntry> sortedByName(std::vector<Listed> listed)
{
    // Plain UTF-16 code-unit order of the lower-cased names.
    std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) { return a.sortKey < b.sortKey; });
    std::vector<ItemListEntry> out;
    out.reserve(listed.size());
    for (const Listed &l : listed)
        out.push_back(ItemListEntry{*l.id, *l.item});
    return out;
}

// The items in clear stay in memory while the vault is open. Field keys repeat in every item
// ("url", "password", ...), so each item refers to one shared copy of each key, and its
// field list keeps no spare capacity: a large vault then costs under three times the size
// of its items' text instead of well over.
class FieldKeyPool {
public:
    const QString &shared(const QString &key)
    {
        auto it = m_keys.constFind(key);
        if (it == m_keys.constEnd())
            it = m_keys.insert(key);
        return *it;
    }

private:
    QSet<QString> m_keys;
};

void compactFields(ItemData &item, FieldKeyPool &pool)
{
    FieldMap fields;
    for (const auto &[key, value] : item.fields)
        fields.set(pool.shared(key), value);
    item.fields = FieldMap(fields); // a copy allocates exactly what it holds
}

} // namespace

VaultItems::VaultItems(VaultFile &file, const LockState &lock, Clock &clock, ModelEvents &events,
                       std::function<void()> schedulePush)
    : m_file(file)
    , m_lock(lock)
    , m_clock(clock)
    , m_events(events)
    , m_schedulePush(std::move(schedulePush))
{
}

const ItemData *VaultItems::find(const QString &id) const
{
    const auto it = m_items.constFind(id);
    return it == m_items.constEnd() ? nullptr : &*it;
}

void VaultItems::requireUnlocked(bool needKey) const
{
    if (!m_file.document())
        throw StateError(errc::kNoVault);
    if (m_lock.state() != VaultState::unlocked || (needKey && !m_lock.vaultKey()))
        throw StateError(errc::kLocked);
}

QCoro::Task<void> VaultItems::saveChange()
{
    const std::uint64_t epoch = m_lock.epoch();
    QCoro::Task<void> save = m_file.save();
    co_await std::move(save);
    if (epoch == m_lock.epoch())
        m_schedulePush();
    m_events.notify();
}

QCoro::Task<QString> VaultItems::save(std::optional<QString> id, ItemData item)
{
    requireUnlocked(true);
    const QString itemId = id && !id->isEmpty() ? *id : detail::newUuid();
    const Timestamp now = m_clock.now();
    if (!item.createdAt) {
        const ItemData *held = find(itemId);
        item.createdAt = held && held->createdAt ? *held->createdAt : now;
    }
    item.updatedAt = now;

    VaultDocument &doc = *m_file.doc();
    std::string blob = encryptItem(*m_lock.vaultKey(), itemId, item);
    if (VaultEntry *entry = doc.entries.find(itemId)) {
        entry->blob = std::move(blob);
        entry->deleted = false;
        entry->deletedAt.reset();
        entry->updatedAt = now;
    } else {
        VaultEntry fresh;
        fresh.id = itemId;
        fresh.blob = std::move(blob);
        fresh.updatedAt = now;
        doc.entries.put(std::move(fresh));
    }
    m_items.insert(itemId, std::move(item));
    doc.dirty.insert(itemId);

    // A lock during the write clears the items; nothing here puts them back afterwards.
    QCoro::Task<void> change = saveChange();
    co_await std::move(change);
    co_return itemId;
}

QCoro::Task<void> VaultItems::trash(QString id)
{
    requireUnlocked(false);
    VaultDocument &doc = *m_file.doc();
    VaultEntry *entry = doc.entries.find(id);
    if (!entry)
        co_return;
    const Timestamp now = m_clock.now();
    entry->deleted = true;
    entry->deletedAt = now;
    entry->updatedAt = now;
    doc.dirty.insert(id);
    QCoro::Task<void> change = saveChange();
    co_await std::move(change);
}

QCoro::Task<void> VaultItems::restore(QString id)
{
    requireUnlocked(false);
    VaultDocument &doc = *m_file.doc();
    VaultEntry *entry = doc.entries.find(id);
    if (!entry)
        co_return;
    entry->deleted = false;
    entry->deletedAt.reset();
    entry->updatedAt = m_clock.now();
    doc.dirty.insert(id);
    QCoro::Task<void> change = saveChange();
    co_await std::move(change);
}

QCoro::Task<void> VaultItems::purge(QString id)
{
    requireUnlocked(false);
    VaultDocument &doc = *m_file.doc();
    doc.entries.remove(id);
    m_items.remove(id);
    // Dirty without an entry: the next push sends it as a deletion.
    doc.dirty.insert(id);
    QCoro::Task<void> change = saveChange();
    co_await std::move(change);
}

VaultItems::Opened VaultItems::openEntries(const SecretBytes &vaultKey, const VaultDocument &doc)
{
    Opened opened;
    opened.items.reserve(doc.entries.size());
    FieldKeyPool keys;
    for (const VaultEntry &entry : doc.entries) {
        if (entry.blob.empty())
            continue;
        ++opened.nonEmpty;
        // One damaged entry never stops an unlock, whatever the failure.
        try {
            ItemData item = decryptItem(vaultKey, entry.id, entry.blob);
            compactFields(item, keys);
            opened.items.emplace(entry.id, std::move(item));
        } catch (const std::exception &e) {
            opened.unreadable.emplace_back(entry.id, detail::failureText(e));
        }
    }
    return opened;
}

QCoro::Task<bool> VaultItems::purgeExpiredTrash(QHash<QString, ItemData> &items)
{
    if (!m_file.doc())
        co_return false;
    VaultDocument &doc = *m_file.doc();
    const Timestamp cutoff = m_clock.now() - kTrashLifetime;
    std::vector<QString> due;
    for (const VaultEntry &entry : doc.entries)
        if (entry.deleted && entry.deletedAt.value_or(entry.updatedAt) < cutoff)
            due.push_back(entry.id);
    if (due.empty())
        co_return false;
    for (const QString &id : due) {
        doc.entries.remove(id);
        items.remove(id);
        doc.dirty.insert(id);
    }
    QCoro::Task<void> save = m_file.save();
    co_await std::move(save);
    co_return true;
}

std::vector<ItemListEntry> VaultItems::visible() const
{
    const std::optional<VaultDocument> &doc = m_file.document();
    if (!doc)
        return {};
    std::vector<Listed> listed;
    listed.reserve(std::size_t(m_items.size()));
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        const VaultEntry *entry = doc->entries.find(it.key());
        if (!entry || !entry->deleted)
            listed.push_back(Listed{it->name.toLower(), &it.key(), &it.value()});
    }
    return sortedByName(std::move(listed));
}

std::vector<ItemListEntry> VaultItems::trashed() const
{
    const std::optional<VaultDocument> &doc = m_file.document();
    if (!doc)
        return {};
    std::vector<Listed> listed;
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        const VaultEntry *entry = doc->entries.find(it.key());
        if (entry && entry->deleted)
            listed.push_back(Listed{it->name.toLower(), &it.key(), &it.value()});
    }
    return sortedByName(std::move(listed));
}

} // namespace corvane
