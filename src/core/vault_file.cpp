#include "core/vault_file.h"
#include "core/base/error_codes.h"

#include "core/base/errors.h"
#include "core/base/log.h"

#include <string>

namespace corvane {

VaultFile::VaultFile(std::unique_ptr<LocalStore> store) : m_store(std::move(store)) {}

QCoro::Task<void> VaultFile::load()
{
    try {
        QCoro::Task<std::optional<VaultDocument>> loading = m_store->load();
        m_doc = co_await std::move(loading);
        m_unreadable = false;
    } catch (const std::exception &e) {
        logLine(std::string("vault load failed: ") + describeError(e));
        m_doc.reset();
        m_unreadable = true;
    }
}

QCoro::Task<void> VaultFile::save()
{
    if (!m_doc)
        throw StateError(errc::kNoVault);
    // save() encodes the document before its first wait, so later changes do not leak into
    // this write; they go out with the next one.
    QCoro::Task<QString> saving = m_store->save(*m_doc);
    co_await std::move(saving);
    m_unreadable = false;
}

QCoro::Task<VaultFile::SaveOutcome> VaultFile::trySave()
{
    SaveOutcome outcome;
    try {
        QCoro::Task<void> saving = save();
        co_await std::move(saving);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

} // namespace corvane
