#pragma once
// The items of the unlocked vault in clear, and their changes: save, trash, restore, purge,
// the expiry of old trash, and the two lists the vault screen shows. Every change is sealed
// into the document at once, saved, and (for a linked vault) pushed a moment later.

#include "core/crypto/bytes.h"
#include "core/lock_state.h"
#include "core/model_basics.h"
#include "core/vault/models.h"
#include "core/vault_file.h"
#include "platform/clock.h"

#include "core/base/task.h"
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// One element of the item lists: the item id and the item in clear.
struct ItemListEntry {
    QString id;
    ItemData item;
};

class VaultItems final : public LockListener {
public:
    // `schedulePush` runs after every saved change that no lock overtook.
    VaultItems(VaultFile &file, const LockState &lock, Clock &clock, ModelEvents &events,
               std::function<void()> schedulePush);
    VaultItems(const VaultItems &) = delete;
    VaultItems &operator=(const VaultItems &) = delete;

    const QHash<QString, ItemData> &all() const { return m_items; }
    std::vector<ItemListEntry> visible() const; // live items by lower-cased name
    std::vector<ItemListEntry> trashed() const; // trashed items, the same order

    // Seals and stores the item under `id` (a new UUID when none) and completes with the id.
    // Fails with StateError "no vault" or "locked" when the vault is not unlocked.
    QCoro::Task<QString> save(std::optional<QString> id, ItemData item);
    QCoro::Task<void> trash(QString id);   // an unknown id does nothing
    QCoro::Task<void> restore(QString id); // an unknown id does nothing
    QCoro::Task<void> purge(QString id);   // for good; the id is pushed as a deletion

    // The entries opened with `vaultKey`. One damaged entry never stops an unlock: it is
    // listed with the text of its failure instead (in the entries' order).
    struct Opened {
        QHash<QString, ItemData> items;
        std::vector<std::pair<QString, std::string>> unreadable;
        qsizetype nonEmpty = 0; // entries with sealed data
    };
    // On the calling thread and a few more, each with a share of the entries.
    static Opened openEntries(const SecretBytes &vaultKey, const EntryMap::Snapshot &entries);
    // The same off the calling thread: the snapshot may be of a document that goes on changing.
    static QCoro::Task<Opened> openEntriesInWorkers(SecretBytes vaultKey, EntryMap::Snapshot entries);
    // Removes trash older than 30 days from the document and from `items` (the items an unlock
    // is about to install) and saves; false when nothing was due. A failed save leaves both as
    // they were and fails.
    QCoro::Task<bool> purgeExpiredTrash(QHash<QString, ItemData> &items);

    // The items in clear as the unlock, the merge and the sign-in change them.
    void install(QHash<QString, ItemData> items) { m_items = std::move(items); }
    const ItemData *find(const QString &id) const;
    // Moved in: QHash::insert would copy every field of the item.
    void insert(const QString &id, ItemData item) { m_items.emplace(id, std::move(item)); }
    void remove(const QString &id) { m_items.remove(id); }
    void clear() { m_items.clear(); }
    void reserve(qsizetype count) { m_items.reserve(count); }

    // A failed save put these entries back as the file holds them: their items in clear follow
    // (reopened, or gone with an entry the file lacks).
    void entriesReverted(const std::vector<QString> &ids);

    void vaultUnlocked() override {}
    // Overwrites the name and every field text of every item in place, also where lists and
    // screens that go with the lock still share them, then forgets the items.
    void vaultLocked() override;

private:
    void requireUnlocked(bool needKey) const;
    // The tail of every item change: saves, schedules the push unless a lock came during the
    // write, and notifies.
    QCoro::Task<void> saveChange(QString id);

    VaultFile &m_file;
    const LockState &m_lock;
    Clock &m_clock;
    ModelEvents &m_events;
    std::function<void()> m_schedulePush;
    QHash<QString, ItemData> m_items;
};

} // namespace corvane
