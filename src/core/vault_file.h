#pragma once
// The vault document in memory and the file it is saved to. The collaborators of the model
// edit the document through doc(); only the model writes the file, through save().

#include "core/vault/local_store.h"
#include "core/vault/models.h"

#include "core/base/task.h"

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

class VaultFile {
public:
    explicit VaultFile(std::unique_ptr<LocalStore> store);
    VaultFile(const VaultFile &) = delete;
    VaultFile &operator=(const VaultFile &) = delete;

    LocalStore &store() { return *m_store; }
    // None when there is no vault on this device (or it could not be read).
    const std::optional<VaultDocument> &document() const { return m_doc; }
    std::optional<VaultDocument> &doc() { return m_doc; }
    bool linked() const { return m_doc && m_doc->accountEmail.has_value(); }
    // The last load found a vault file it could not read (it is set aside by the next save);
    // false again once a document has been saved.
    bool unreadable() const { return m_unreadable; }

    // Reads the file; a file that cannot be read is logged and taken for no vault.
    QCoro::Task<void> load();
    // Writes the document; fails with StateError "no vault" when there is none.
    QCoro::Task<void> save();
    // save() that completes with its failure instead of throwing it (null when the file was
    // written). Callers undo or keep their changes and then rethrow; C++ allows no co_await
    // inside a catch handler, so the failure has to outlive the handler. Wrapped, because a
    // task already keeps its own failure as a std::exception_ptr.
    struct SaveOutcome {
        std::exception_ptr failure;
    };
    QCoro::Task<SaveOutcome> trySave();

private:
    std::unique_ptr<LocalStore> m_store;
    std::optional<VaultDocument> m_doc;
    bool m_unreadable = false;
};

} // namespace corvane
