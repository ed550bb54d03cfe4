#include "core/vault_items.h"
#include "core/base/error_codes.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/vault/codec.h"
#include "core/base/secret_string.h"

#include "core/base/worker.h"

#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <memory>
#include <span>
#include <thread>
#include <utility>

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
    item.fields.shareKeys([&](const QString &key) -> const QString & { return pool.shared(key); });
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

QCoro::Task<void> VaultItems::saveChange(QString id)
{
    const std::uint64_t epoch = m_lock.epoch();
    // A failed write puts the document back to the file's and reopens the items it touched
    // (entriesReverted), so that the lists show what is on disk; the failure goes on to the
    // caller, whose screen keeps what the user typed for another try.
    QCoro::Task<void> save = m_file.save();
    co_await std::move(save);
    if (epoch == m_lock.epoch())
        m_schedulePush();
    m_events.notifyItems({std::move(id)});
}

void VaultItems::entriesReverted(const std::vector<QString> &ids)
{
    // Nothing is in clear while the vault is locked (an unlock opens what the file holds).
    if (m_lock.state() != VaultState::unlocked || !m_lock.vaultKey())
        return;
    const std::optional<VaultDocument> &doc = m_file.document();
    for (const QString &id : ids) {
        const VaultEntry *entry = doc ? doc->entries.find(id) : nullptr;
        if (!entry || entry->blob.empty()) {
            m_items.remove(id);
            continue;
        }
        try {
            m_items.insert(id, decryptItem(*m_lock.vaultKey(), id, entry->blob));
        } catch (const CorvaneError &e) {
            logLine("item " + utf8(id) + " unreadable: " + detail::failureText(e));
            m_items.remove(id);
        }
    }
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
    QCoro::Task<void> change = saveChange(itemId);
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
    QCoro::Task<void> change = saveChange(id);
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
    QCoro::Task<void> change = saveChange(id);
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
    QCoro::Task<void> change = saveChange(id);
    co_await std::move(change);
}

namespace {

// One thread's share of an unlock: its own key pool, its own results.
struct OpenedShare {
    std::vector<std::pair<QString, ItemData>> items;
    std::vector<std::pair<QString, std::string>> unreadable;
    qsizetype nonEmpty = 0;
    std::exception_ptr error; // a failure that is not one entry's (out of memory)
};

void openShare(const SecretBytes &vaultKey, std::span<const std::shared_ptr<const VaultEntry>> entries,
               OpenedShare &out) noexcept
{
    try {
        FieldKeyPool keys;
        // This thread's buffers for the item keys and the item JSON in clear: one allocation
        // each instead of two per item from the secure allocator, whose lock all threads
        // share. Wiped after every item, freed zeroed at the end.
        SecretBytes itemKey, plain;
        out.items.reserve(entries.size());
        for (const auto &shared : entries) {
            const VaultEntry &entry = *shared;
            if (entry.blob.empty())
                continue;
            ++out.nonEmpty;
            // One damaged entry never stops an unlock, whatever the failure.
            try {
                ItemData item = detail::decryptItem(vaultKey, entry.id, entry.blob, itemKey, plain);
                compactFields(item, keys);
                out.items.emplace_back(entry.id, std::move(item));
            } catch (const std::exception &e) {
                out.unreadable.emplace_back(entry.id, detail::failureText(e));
            }
        }
    } catch (...) {
        out.error = std::current_exception();
    }
}

} // namespace

VaultItems::Opened VaultItems::openEntries(const SecretBytes &vaultKey, const EntryMap::Snapshot &entries)
{
    // Opening an envelope is a few microseconds; below a few hundred per thread, starting one
    // costs more than it saves. Up to eight threads (one per core): the user waits for
    // nothing else while the vault opens, and merging the shares is then most of the time.
    constexpr std::size_t kPerThread = 256;
    constexpr unsigned kMaxThreads = 8;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t count = std::clamp<std::size_t>(entries.size() / kPerThread, 1, std::min(kMaxThreads, cores));
    std::vector<OpenedShare> shares(count);
    const std::span<const std::shared_ptr<const VaultEntry>> all(entries);
    auto share = [&](std::size_t i) { return all.subspan(all.size() * i / count, all.size() * (i + 1) / count - all.size() * i / count); };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(count - 1);
        for (std::size_t i = 1; i < count; ++i)
            helpers.emplace_back([&, i] { openShare(vaultKey, share(i), shares[i]); });
        openShare(vaultKey, share(0), shares[0]);
    } // the helpers are joined here

    Opened opened;
    qsizetype total = 0;
    for (const OpenedShare &s : shares) {
        if (s.error)
            std::rethrow_exception(s.error);
        total += qsizetype(s.items.size());
    }
    opened.items.reserve(total);
    for (OpenedShare &s : shares) {
        opened.nonEmpty += s.nonEmpty;
        for (auto &[id, item] : s.items)
            opened.items.insert(id, std::move(item));
        // A share's list goes as soon as the hash holds its items.
        std::vector<std::pair<QString, ItemData>>().swap(s.items);
        for (auto &failure : s.unreadable)
            opened.unreadable.push_back(std::move(failure));
    }
    return opened;
}

QCoro::Task<VaultItems::Opened> VaultItems::openEntriesInWorkers(SecretBytes vaultKey, EntryMap::Snapshot entries)
{
    // The job owns its copy of the key (zeroed with the job) and its snapshot of the entries.
    auto job = [key = std::move(vaultKey), entries = std::move(entries)] { return openEntries(key, entries); };
    QCoro::Task<Opened> opening = runInWorker(QThreadPool::globalInstance(), std::move(job));
    Opened opened = co_await std::move(opening);
    co_return opened;
}

QCoro::Task<bool> VaultItems::purgeExpiredTrash(QHash<QString, ItemData> &items)
{
    if (!m_file.doc())
        co_return false;
    VaultDocument &doc = *m_file.doc();
    const Timestamp cutoff = m_clock.now() - kTrashLifetime;
    std::vector<QString> due;
    for (const VaultEntry &entry : std::as_const(doc.entries))
        if (entry.deleted && entry.deletedAt.value_or(entry.updatedAt) < cutoff)
            due.push_back(entry.id);
    if (due.empty())
        co_return false;
    std::vector<std::pair<QString, ItemData>> removed;
    for (const QString &id : due) {
        doc.entries.remove(id);
        if (auto it = items.find(id); it != items.end()) {
            removed.emplace_back(id, std::move(*it));
            items.erase(it);
        }
        doc.dirty.insert(id);
    }
    QCoro::Task<VaultFile::SaveOutcome> saving = m_file.trySave();
    const std::exception_ptr failure = (co_await std::move(saving)).failure;
    if (failure) {
        // The document is the file's again, the purged entries with it: so are their items.
        for (auto &[id, item] : removed)
            items.insert(id, std::move(item));
        std::rethrow_exception(failure);
    }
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

void VaultItems::vaultLocked()
{
    // A copy shares the characters, so overwriting it overwrites them for every holder.
    const auto wipeShared = [](const QString &text) {
        QString shared = text;
        wipeString(shared, WipeShared::yes);
    };
    for (const ItemData &item : std::as_const(m_items)) {
        wipeShared(item.name);
        for (const auto &[key, value] : item.fields)
            wipeShared(value);
    }
    clear();
}

} // namespace corvane
