// Items of the unlocked vault: save, trash, restore, purge, the lists, and the clipboard.

#include "core/app_model.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/vault/codec.h"

#include <algorithm>
#include <stdexcept>

namespace corvane {

using namespace std::chrono_literals;

namespace {

// Thirty days in seconds. purgeExpiredTrash compares each trashed entry's deletedAt, or its
// updatedAt when deletedAt is absent, against now minus this span.
constexpr auto kTrashLifetime = std::chrono::seconds(30 * 24 * 60 * 60);
// Each schedulePush cancels the pending timer and starts a new one, so saves that come less than
// two seconds apart lead to a single startSync.
constexpr auto kPushDebounce = std::chrono::milliseconds(2s);
// The countdown loses one per tick, so m_clipboardSeconds is a count of one-second ticks.
constexpr auto kClipboardTick = std::chrono::milliseconds(1s);

// id and item point into m_items, so a list must be built and consumed before m_items changes.
// sortKey is a lower-cased copy of the name.
struct Listed {
    QString sortKey;
    const QString *id;
    const ItemData *item;
};

// std::sort is not stable, so items with equal lower-cased names come out in no fixed order.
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

} // namespace

// Trash, restore and purge pass false: they only change entry flags and dirty marks. saveItem
// passes true because it encrypts with the vault key.
void AppModel::requireUnlocked(bool needKey) const
{
    if (!m_doc)
        throw StateError("no vault");
    if (m_state != VaultState::unlocked || (needKey && !m_vaultKey))
        throw StateError("locked");
}

QCoro::Task<void> AppModel::saveDocument()
{
    if (!m_doc)
        throw StateError("no vault");
    // save() encodes the document before its first wait, so later changes do not leak into
    // this write; they go out with the next one.
    QCoro::Task<void> save = m_store->save(*m_doc);
    co_await std::move(save);
}

QCoro::Task<AppModel::SaveOutcome> AppModel::trySaveDocument()
{
    SaveOutcome outcome;
    try {
        QCoro::Task<void> save = saveDocument();
        co_await std::move(save);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

QCoro::Task<void> AppModel::saveItemChange()
{
    // A lock or unlink during the save changes m_epoch. In that case no push is scheduled for the
    // closed vault, but listeners are still notified.
    const std::uint64_t epoch = m_epoch;
    QCoro::Task<void> save = saveDocument();
    co_await std::move(save);
    if (epoch == m_epoch)
        schedulePush();
    notify();
}

void AppModel::schedulePush()
{
    // An unlinked vault keeps its dirty marks in the document and never starts a push.
    if (!linked())
        return;
    if (m_pushTimer)
        m_pushTimer->cancel();
    m_pushTimer = m_scheduler->oneShot(kPushDebounce, [this] { startSync(); });
}

QCoro::Task<QString> AppModel::saveItem(std::optional<QString> id, ItemData item)
{
    requireUnlocked(true);
    // An absent or empty id creates a new item. Any other id overwrites that item, or creates it
    // under that id.
    const QString itemId = id && !id->isEmpty() ? *id : detail::newUuid();
    const Timestamp now = m_clock->now();
    // A caller without createdAt keeps the held item's creation time. For example, editing an item
    // created yesterday keeps yesterday, while a brand-new item gets now.
    if (!item.createdAt) {
        const auto held = m_items.constFind(itemId);
        item.createdAt = held != m_items.constEnd() && held->createdAt ? *held->createdAt : now;
    }
    item.updatedAt = now;

    std::string blob = encryptItem(*m_vaultKey, itemId, item);
    // Saving over a trashed entry brings it back as live and clears its deletion time.
    if (VaultEntry *entry = m_doc->entries.find(itemId)) {
        entry->blob = std::move(blob);
        entry->deleted = false;
        entry->deletedAt.reset();
        entry->updatedAt = now;
    } else {
        VaultEntry fresh;
        fresh.id = itemId;
        fresh.blob = std::move(blob);
        fresh.updatedAt = now;
        m_doc->entries.put(std::move(fresh));
    }
    m_items.insert(itemId, std::move(item));
    // The dirty mark is what the next push pass reads to send this id.
    m_doc->dirty.insert(itemId);

    // A lock during the write clears the items; nothing here puts them back afterwards.
    QCoro::Task<void> save = saveItemChange();
    co_await std::move(save);
    co_return itemId;
}

QCoro::Task<void> AppModel::deleteItem(QString id)
{
    requireUnlocked(false);
    VaultEntry *entry = m_doc->entries.find(id);
    // An unknown id returns without saving or notifying.
    if (!entry)
        co_return;
    const Timestamp now = m_clock->now();
    // The decrypted data stays in m_items, which is how trashedItems can still list it.
    entry->deleted = true;
    entry->deletedAt = now;
    entry->updatedAt = now;
    m_doc->dirty.insert(id);
    QCoro::Task<void> save = saveItemChange();
    co_await std::move(save);
}

QCoro::Task<void> AppModel::restoreItem(QString id)
{
    requireUnlocked(false);
    VaultEntry *entry = m_doc->entries.find(id);
    if (!entry)
        co_return;
    entry->deleted = false;
    entry->deletedAt.reset();
    entry->updatedAt = m_clock->now();
    m_doc->dirty.insert(id);
    QCoro::Task<void> save = saveItemChange();
    co_await std::move(save);
}

QCoro::Task<void> AppModel::purgeItem(QString id)
{
    requireUnlocked(false);
    // Unlike deleteItem, this needs no existing entry; the id is marked dirty either way.
    m_doc->entries.remove(id);
    m_items.remove(id);
    // Dirty without an entry: the next push sends it as a deletion.
    m_doc->dirty.insert(id);
    QCoro::Task<void> save = saveItemChange();
    co_await std::move(save);
}

// Returns true only when at least one entry was removed and the document saved. It does not notify
// or schedule a push.
QCoro::Task<bool> AppModel::purgeExpiredTrash(QHash<QString, ItemData> &items)
{
    if (!m_doc)
        co_return false;
    const Timestamp cutoff = m_clock->now() - kTrashLifetime;
    std::vector<QString> due;
    for (const VaultEntry &entry : m_doc->entries)
        if (entry.deleted && entry.deletedAt.value_or(entry.updatedAt) < cutoff)
            due.push_back(entry.id);
    // Ids are gathered first, so the loop over entries never sees its own container shrink.
    if (due.empty())
        co_return false;
    for (const QString &id : due) {
        m_doc->entries.remove(id);
        items.remove(id);
        m_doc->dirty.insert(id);
    }
    QCoro::Task<void> save = saveDocument();
    co_await std::move(save);
    co_return true;
}

std::vector<ItemListEntry> AppModel::visibleItems() const
{
    if (!m_doc)
        return {};
    std::vector<Listed> listed;
    listed.reserve(std::size_t(m_items.size()));
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        const VaultEntry *entry = m_doc->entries.find(it.key());
        // An item held in memory with no entry in the document counts as visible.
        if (!entry || !entry->deleted)
            listed.push_back(Listed{it->name.toLower(), &it.key(), &it.value()});
    }
    return sortedByName(std::move(listed));
}

std::vector<ItemListEntry> AppModel::trashedItems() const
{
    if (!m_doc)
        return {};
    std::vector<Listed> listed;
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        const VaultEntry *entry = m_doc->entries.find(it.key());
        // Only items that are decrypted in m_items and whose entry is marked deleted are listed.
        if (entry && entry->deleted)
            listed.push_back(Listed{it->name.toLower(), &it.key(), &it.value()});
    }
    return sortedByName(std::move(listed));
}

QCoro::Task<void> AppModel::copySecret(QString text)
{
    if (!m_clipboard)
        throw std::logic_error("the model has no clipboard");
    m_clipboard->setSecretText(text);
    if (m_clipboardTimer)
        m_clipboardTimer->cancel();
    // Copying again restarts the countdown from the full count and replaces any running timer.
    m_clipboardRemaining = m_clipboardSeconds;
    m_clipboardTimer = m_scheduler->periodic(kClipboardTick, [this] { clipboardTick(); });
    co_return;
}

void AppModel::clipboardTick()
{
    // Pre-decrement: with m_clipboardSeconds at 3, the ticks leave 2, then 1, and the third tick
    // clears the clipboard.
    if (--m_clipboardRemaining > 0)
        return;
    // Cancelled, not destroyed: this runs inside the timer's own callback.
    if (m_clipboardTimer)
        m_clipboardTimer->cancel();
    if (m_clipboard)
        m_clipboard->clear();
}

void AppModel::flushClipboardCountdown()
{
    // When no countdown is running, the clipboard is left untouched.
    if (!clipboardCountdownRunning())
        return;
    m_clipboardTimer->cancel();
    m_clipboardRemaining = 0;
    if (m_clipboard)
        m_clipboard->clear();
}

} // namespace corvane
