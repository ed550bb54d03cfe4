#include "core/vault_file.h"
#include "core/base/error_codes.h"

#include "core/base/errors.h"
#include "core/base/log.h"

#include <QHash>

#include <string>
#include <utility>

namespace corvane {

VaultFile::VaultFile(std::unique_ptr<LocalStore> store) : m_store(std::move(store)) {}

VaultFile::OnDisk VaultFile::capture(const VaultDocument &doc)
{
    OnDisk out;
    out.fields.kdf = doc.kdf;
    out.fields.salt = doc.salt;
    out.fields.vaultKeySealed = doc.vaultKeySealed;
    out.fields.vaultKeyRecovery = doc.vaultKeyRecovery;
    out.fields.recoveryAuth = doc.recoveryAuth;
    out.fields.revision = doc.revision;
    out.fields.accountEmail = doc.accountEmail;
    out.fields.deviceId = doc.deviceId;
    out.entries = doc.entries.snapshot();
    out.dirty.reserve(std::size_t(doc.dirty.size()));
    for (const QString &id : doc.dirty)
        out.dirty.push_back(id);
    return out;
}

QCoro::Task<void> VaultFile::load()
{
    ++m_generation;
    try {
        QCoro::Task<std::optional<VaultDocument>> loading = m_store->load();
        m_doc = co_await std::move(loading);
        m_unreadable = false;
    } catch (const std::exception &e) {
        logLine(std::string("vault load failed: ") + describeError(e));
        m_doc.reset();
        m_unreadable = true;
    }
    if (m_doc)
        m_onDisk = capture(*m_doc);
    else
        m_onDisk.reset();
}

QCoro::Task<bool> VaultFile::reloadIfChanged()
{
    QCoro::Task<bool> checking = m_store->changedOnDisk();
    if (!co_await std::move(checking))
        co_return false;
    logLine(std::string("vault file changed by another program; read again"));
    QCoro::Task<void> loading = load();
    co_await std::move(loading);
    co_return true;
}

QCoro::Task<void> VaultFile::save(OnFailure onFailure)
{
    if (!m_doc)
        throw StateError(errc::kNoVault);
    // What this save writes, taken with the store's own snapshot, before anything can change
    // the document: it is the file's once the write is done. Later changes go out with the
    // next save.
    OnDisk written = capture(*m_doc);
    ++m_savesUnderWay;
    std::exception_ptr failure;
    QString movedAside;
    try {
        QCoro::Task<QString> saving = m_store->save(*m_doc);
        movedAside = co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    --m_savesUnderWay;
    if (failure) {
        if (onFailure == OnFailure::revert)
            revertToFile();
        else if (onFailure == OnFailure::keep)
            // What memory keeps is what a later failed save goes back to: otherwise the next
            // failure would bring back what the world outside no longer has (a deleted
            // account's link), and the save after it would write that.
            m_onDisk = std::move(written);
        std::rethrow_exception(failure);
    }
    m_onDisk = std::move(written);
    m_unreadable = false;
    if (!movedAside.isEmpty() && m_setAside)
        m_setAside(movedAside);
}

QCoro::Task<VaultFile::SaveOutcome> VaultFile::trySave(OnFailure onFailure)
{
    SaveOutcome outcome;
    try {
        QCoro::Task<void> saving = save(onFailure);
        co_await std::move(saving);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

void VaultFile::revertToFile()
{
    // A later save holds every change made before it began: its outcome decides.
    if (m_savesUnderWay > 0)
        return;
    ++m_generation;
    std::vector<QString> changed;
    if (!m_onDisk) {
        if (m_doc)
            for (const VaultEntry &entry : std::as_const(m_doc->entries))
                changed.push_back(entry.id);
        m_doc.reset();
    } else {
        VaultDocument back = m_onDisk->fields;
        back.entries.reserve(qsizetype(m_onDisk->entries.size()));
        QHash<QString, const VaultEntry *> onDisk;
        onDisk.reserve(qsizetype(m_onDisk->entries.size()));
        for (const auto &entry : m_onDisk->entries) {
            back.entries.put(*entry);
            onDisk.insert(entry->id, entry.get());
        }
        for (const QString &id : m_onDisk->dirty)
            back.dirty.insert(id);
        if (m_doc) {
            for (const VaultEntry &entry : std::as_const(m_doc->entries)) {
                const VaultEntry *was = onDisk.value(entry.id);
                if (!was || !(*was == entry))
                    changed.push_back(entry.id);
            }
            for (const auto &entry : m_onDisk->entries)
                if (!m_doc->entries.contains(entry->id))
                    changed.push_back(entry->id);
        } else {
            for (const auto &entry : m_onDisk->entries)
                changed.push_back(entry->id);
        }
        m_doc = std::move(back);
    }
    if (m_reverted)
        m_reverted(changed);
}

} // namespace corvane
