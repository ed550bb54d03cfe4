#include "core/vault_sync.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/vault/codec.h"

#include <utility>

namespace corvane {

using namespace std::chrono_literals;

namespace {

constexpr auto kSyncInterval = std::chrono::milliseconds(300s);
constexpr auto kPushDebounce = std::chrono::milliseconds(2s);
constexpr int kMaxPushPasses = 3;
const QString kConflictSuffix = QStringLiteral(" (conflit)");

// What a push sends for one id: the live entry's envelope, or none for a deletion.
std::optional<SharedText> pushedBlob(const VaultEntry *entry)
{
    if (!entry || entry->deleted)
        return std::nullopt;
    return entry->blob;
}

void stop(std::unique_ptr<TimerHandle> &timer)
{
    if (timer)
        timer->cancel();
    timer.reset();
}

} // namespace

VaultSync::VaultSync(VaultFile &file, const LockState &lock, VaultItems &items, ApiClient &api, Scheduler &scheduler,
                     Clock &clock, ModelEvents &events)
    : m_file(file)
    , m_lock(lock)
    , m_items(items)
    , m_api(api)
    , m_scheduler(scheduler)
    , m_clock(clock)
    , m_events(events)
{
}

void VaultSync::vaultUnlocked()
{
    if (m_periodicTimer)
        m_periodicTimer->cancel();
    m_periodicTimer = m_scheduler.periodic(kSyncInterval, [this] { periodicTick(); });
}

void VaultSync::vaultLocked()
{
    stop(m_periodicTimer);
    stop(m_pushTimer);
}

void VaultSync::periodicTick()
{
    if (m_lock.state() == VaultState::unlocked && m_file.linked())
        m_events.startSync();
}

void VaultSync::schedulePush()
{
    if (!m_file.linked())
        return;
    if (m_pushTimer)
        m_pushTimer->cancel();
    m_pushTimer = m_scheduler.oneShot(kPushDebounce, [this] { m_events.startSync(); });
}

void VaultSync::unlinked()
{
    stop(m_pushTimer);
    m_status = SyncStatus::localOnly;
    m_lastError.reset();
}

void VaultSync::startDetached()
{
    // The task runs on by itself once this handle goes; syncNow() never fails.
    QCoro::Task<void> run = syncNow();
}

bool VaultSync::stillCurrent(std::uint64_t epoch, const QString &account) const
{
    const std::optional<VaultDocument> &doc = m_file.document();
    return epoch == m_lock.epoch() && m_lock.vaultKey() && doc && doc->accountEmail && *doc->accountEmail == account;
}

QCoro::Task<void> VaultSync::syncNow()
{
    if (!m_file.linked() || m_running || m_lock.state() != VaultState::unlocked || !m_lock.vaultKey())
        co_return;
    m_running = true;
    const std::uint64_t epoch = m_lock.epoch();
    const QString account = *m_file.document()->accountEmail;
    try {
        QCoro::Task<bool> pass = run(epoch, account);
        co_await std::move(pass);
    } catch (const ApiException &e) {
        if (stillCurrent(epoch, account)) {
            m_status = e.isOffline() ? SyncStatus::pending : SyncStatus::error;
            m_lastError = qstr(e.code());
            logLine("sync failed: " + e.text());
        }
    } catch (const std::exception &e) {
        if (stillCurrent(epoch, account)) {
            m_status = SyncStatus::error;
            m_lastError = QStringLiteral("local_") + QLatin1String(errorTypeName(e));
            logLine("sync failed locally: " + detail::failureText(e));
            logBacktrace();
        }
    } catch (...) {
        // Whatever it was, the flag must come down or no run would ever start again.
        if (stillCurrent(epoch, account)) {
            m_status = SyncStatus::error;
            m_lastError = QStringLiteral("local_Exception");
            logLine(std::string("sync failed locally: unknown failure"));
            logBacktrace();
        }
    }
    m_running = false;
    m_events.notify();
}

QCoro::Task<bool> VaultSync::run(std::uint64_t epoch, QString account)
{
    // A failed save of another change puts the document back to the file's, and with it the
    // revision this run pulled from and the merge it made so far: what it goes on with would
    // no longer fit the document, so it stops (the next run starts from the file's state).
    const std::uint64_t generation = m_file.generation();
    const auto current = [&] { return stillCurrent(epoch, account) && m_file.generation() == generation; };
    QCoro::Task<PullResult> pulling = m_api.pull(m_file.doc()->revision);
    PullResult pulled = co_await std::move(pulling);
    if (!current())
        co_return false;
    applyRemote(std::move(pulled.items));
    m_file.doc()->revision = pulled.revision;

    for (int pass = 0; pass < kMaxPushPasses && !m_file.doc()->dirty.empty(); ++pass) {
        VaultDocument &doc = *m_file.doc();
        std::vector<PushItem> list;
        list.reserve(std::size_t(doc.dirty.size()));
        // What went out, to tell afterwards which ids changed again while the push was under
        // way: the envelopes are shared, not copied.
        std::vector<std::pair<QString, std::optional<SharedText>>> sent;
        sent.reserve(std::size_t(doc.dirty.size()));
        std::vector<QString> empty;
        for (const QString &id : doc.dirty) {
            std::optional<SharedText> blob = pushedBlob(std::as_const(doc.entries).find(id));
            if (blob && blob->empty()) {
                // A live entry without an envelope (a damaged file) would overwrite the
                // account's copy with nothing.
                empty.push_back(id);
                continue;
            }
            list.push_back(PushItem{id, blob ? std::optional<std::string>(blob->str()) : std::nullopt});
            sent.emplace_back(id, std::move(blob));
        }
        for (const QString &id : empty) {
            logLine("item " + utf8(id) + " has no sealed data; not pushed");
            doc.dirty.remove(id);
        }
        if (list.empty())
            break;
        QCoro::Task<PushResult> pushing = m_api.push(doc.revision, std::move(list));
        PushResult answer = co_await std::move(pushing);
        if (!current())
            co_return false;
        VaultDocument &current = *m_file.doc();
        if (answer.stale) {
            // The merge clears the dirty mark of every id the service sent.
            applyRemote(std::move(answer.newerItems));
            current.revision = answer.revision;
            continue;
        }
        current.revision = answer.revision;
        for (const auto &[id, blob] : sent) {
            VaultEntry *entry = current.entries.find(id);
            if (entry)
                entry->revision = answer.revision;
            // Saved, trashed, restored or purged during the push: the service has the older
            // state, so the id stays dirty for the next pass.
            if (pushedBlob(entry) == blob)
                current.dirty.remove(id);
        }
    }

    m_status = m_file.doc()->dirty.empty() ? SyncStatus::synced : SyncStatus::pending;
    m_lastError.reset();
    // Not written: the merge is taken back with the rest (the pulled revision too), so the next
    // run pulls and merges it again.
    QCoro::Task<void> save = m_file.save();
    co_await std::move(save);
    co_return true;
}

void VaultSync::applyRemote(std::vector<RemoteItem> remote)
{
    const SecretBytes &key = *m_lock.vaultKey();
    VaultDocument &doc = *m_file.doc();
    // One merge is one moment: every entry it writes carries the same time.
    const Timestamp now = m_clock.now();
    // Room for every id as a new one, so that a large pull rehashes the items once (a hash
    // keeps its buckets in powers of two, so small pulls reserve nothing).
    m_items.reserve(m_items.all().size() + qsizetype(remote.size()));
    for (RemoteItem &r : remote) {
        const bool dirty = doc.dirty.contains(r.id);

        if (r.deleted || !r.blob) {
            if (VaultEntry *local = doc.entries.find(r.id)) {
                // Deleted elsewhere: to the trash here, with its local content.
                local->deleted = true;
                if (!local->deletedAt)
                    local->deletedAt = now;
                local->revision = r.revision;
            }
            if (!dirty)
                m_items.remove(r.id);
            doc.dirty.remove(r.id);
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

        const VaultEntry *local = std::as_const(doc.entries).find(r.id);
        // A local edit that the service's version does not contain survives as a copy. A local
        // deletion of an item edited elsewhere gives way to the edit: copying the deleted
        // content back as a live item would undo the deletion twice over.
        if (dirty && local && !local->deleted) {
            const ItemData *held = m_items.find(r.id);
            if (held && held->structurallyDiffers(incoming)) {
                ItemData copy = held->copy();
                copy.name += kConflictSuffix;
                const QString copyId = detail::newUuid();
                VaultEntry entry;
                entry.id = copyId;
                entry.blob = encryptItem(key, copyId, copy);
                entry.updatedAt = now;
                doc.entries.put(std::move(entry));
                m_items.insert(copyId, std::move(copy));
                doc.dirty.insert(copyId);
            }
        }

        VaultEntry replacement;
        replacement.id = r.id;
        replacement.blob = std::move(*r.blob);
        replacement.revision = r.revision;
        replacement.updatedAt = now;
        doc.entries.put(std::move(replacement));
        doc.dirty.remove(r.id);
        m_items.insert(r.id, std::move(incoming));
    }
}

} // namespace corvane
