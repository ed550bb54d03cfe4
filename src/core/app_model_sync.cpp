// Synchronisation of a linked vault with the cloud account: one pull of what changed since
// the local revision, the merge, then up to three push passes of the local changes.
//
// The service only ever sees item envelopes and ids; the merge happens here, with the vault
// key, between two waits, so nothing else runs in the middle of it. After every wait the run
// checks that the vault is still open and linked to the same account (the epoch): a lock or
// an unlink drops what the run would have applied, since merging without the key could not
// tell a conflicting local edit from a stale one.

#include "core/app_model.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/vault/codec.h"

#include <utility>

namespace corvane {

namespace {

constexpr int kMaxPushPasses = 3;
const QString kConflictSuffix = QStringLiteral(" (conflit)");

// What a push sends for one id: the live entry's envelope, or none for a deletion.
std::optional<std::string> pushedBlob(const VaultEntry *entry)
{
    if (!entry || entry->deleted)
        return std::nullopt;
    return entry->blob;
}

} // namespace

void AppModel::startSync()
{
    // The task runs on by itself once this handle goes; syncNow() never fails.
    QCoro::Task<void> run = syncNow();
}

bool AppModel::syncStillCurrent(std::uint64_t epoch, const QString &account) const
{
    return epoch == m_epoch && m_vaultKey && m_doc && m_doc->accountEmail && *m_doc->accountEmail == account;
}

QCoro::Task<void> AppModel::syncNow()
{
    if (!linked() || m_syncing || m_state != VaultState::unlocked || !m_vaultKey)
        co_return;
    m_syncing = true;
    const std::uint64_t epoch = m_epoch;
    const QString account = *m_doc->accountEmail;
    try {
        QCoro::Task<bool> run = runSync(epoch, account);
        co_await std::move(run);
    } catch (const ApiException &e) {
        if (syncStillCurrent(epoch, account)) {
            m_syncStatus = e.isOffline() ? SyncStatus::pending : SyncStatus::error;
            m_lastSyncError = qstr(e.code());
            logLine("sync failed: " + e.text());
        }
    } catch (const std::exception &e) {
        if (syncStillCurrent(epoch, account)) {
            m_syncStatus = SyncStatus::error;
            m_lastSyncError = QStringLiteral("local_") + QLatin1String(errorTypeName(e));
            logLine("sync failed locally: " + detail::failureText(e));
        }
    } catch (...) {
        // Whatever it was, the flag must come down or no run would ever start again.
        if (syncStillCurrent(epoch, account)) {
            m_syncStatus = SyncStatus::error;
            m_lastSyncError = QStringLiteral("local_Exception");
            logLine(std::string("sync failed locally: unknown failure"));
        }
    }
    m_syncing = false;
    notify();
}

QCoro::Task<bool> AppModel::runSync(std::uint64_t epoch, QString account)
{
    QCoro::Task<PullResult> pulling = m_api->pull(m_doc->revision);
    const PullResult pulled = co_await std::move(pulling);
    if (!syncStillCurrent(epoch, account))
        co_return false;
    applyRemote(pulled.items);
    m_doc->revision = pulled.revision;

    for (int pass = 0; pass < kMaxPushPasses && !m_doc->dirty.empty(); ++pass) {
        std::vector<PushItem> list;
        list.reserve(std::size_t(m_doc->dirty.size()));
        std::vector<QString> empty;
        for (const QString &id : m_doc->dirty) {
            const VaultEntry *entry = m_doc->entries.find(id);
            std::optional<std::string> blob = pushedBlob(entry);
            if (blob && blob->empty()) {
                // A live entry without an envelope (a damaged file) would overwrite the
                // account's copy with nothing.
                empty.push_back(id);
                continue;
            }
            list.push_back(PushItem{id, std::move(blob)});
        }
        for (const QString &id : empty) {
            logLine("item " + utf8(id) + " has no sealed data; not pushed");
            m_doc->dirty.remove(id);
        }
        if (list.empty())
            break;
        // What went out, to tell afterwards which ids changed again while the push was under way.
        const std::vector<PushItem> sent = list;
        QCoro::Task<PushResult> pushing = m_api->push(m_doc->revision, std::move(list));
        const PushResult answer = co_await std::move(pushing);
        if (!syncStillCurrent(epoch, account))
            co_return false;
        if (answer.stale) {
            // The merge clears the dirty mark of every id the service sent.
            applyRemote(answer.newerItems);
            m_doc->revision = answer.revision;
            continue;
        }
        m_doc->revision = answer.revision;
        for (const PushItem &item : sent) {
            VaultEntry *entry = m_doc->entries.find(item.id);
            if (entry)
                entry->revision = answer.revision;
            // Saved, trashed, restored or purged during the push: the service has the older
            // state, so the id stays dirty for the next pass.
            if (pushedBlob(entry) == item.blob)
                m_doc->dirty.remove(item.id);
        }
    }

    m_syncStatus = m_doc->dirty.empty() ? SyncStatus::synced : SyncStatus::pending;
    m_lastSyncError.reset();
    QCoro::Task<void> save = saveDocument();
    co_await std::move(save);
    co_return true;
}

void AppModel::applyRemote(const std::vector<RemoteItem> &remote)
{
    const SecretBytes &key = *m_vaultKey;
    for (const RemoteItem &r : remote) {
        const Timestamp now = m_clock->now();
        const bool dirty = m_doc->dirty.contains(r.id);

        if (r.deleted || !r.blob) {
            if (VaultEntry *local = m_doc->entries.find(r.id)) {
                // Deleted elsewhere: to the trash here, with its local content.
                local->deleted = true;
                if (!local->deletedAt)
                    local->deletedAt = now;
                local->revision = r.revision;
            }
            if (!dirty)
                m_items.remove(r.id);
            m_doc->dirty.remove(r.id);
            continue;
        }

        // Opened before anything local is touched: a blob that does not open never replaces a
        // readable local copy (which, when dirty, is pushed over it).
        ItemData incoming;
        try {
            incoming = decryptItem(key, r.id, *r.blob);
        } catch (const CorvaneError &e) {
            logLine("remote item " + utf8(r.id) + " unreadable: " + detail::failureText(e));
            continue;
        }

        const VaultEntry *local = m_doc->entries.find(r.id);
        // A local edit that the service's version does not contain survives as a copy. A local
        // deletion of an item edited elsewhere gives way to the edit: copying the deleted
        // content back as a live item would undo the deletion twice over.
        if (dirty && local && !local->deleted) {
            const auto held = m_items.constFind(r.id);
            if (held != m_items.constEnd() && held->structurallyDiffers(incoming)) {
                ItemData copy = held->copy();
                copy.name += kConflictSuffix;
                const QString copyId = detail::newUuid();
                VaultEntry entry;
                entry.id = copyId;
                entry.blob = encryptItem(key, copyId, copy);
                entry.updatedAt = now;
                m_doc->entries.put(std::move(entry));
                m_items.insert(copyId, std::move(copy));
                m_doc->dirty.insert(copyId);
            }
        }

        VaultEntry replacement;
        replacement.id = r.id;
        replacement.blob = *r.blob;
        replacement.revision = r.revision;
        replacement.updatedAt = now;
        m_doc->entries.put(std::move(replacement));
        m_doc->dirty.remove(r.id);
        m_items.insert(r.id, std::move(incoming));
    }
}

} // namespace corvane
