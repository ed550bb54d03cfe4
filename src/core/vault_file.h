#pragma once
// The vault document in memory and the file it is saved to. The collaborators of the model
// edit the document through doc(); only the model writes the file, through save().
//
// Memory never claims what the file lacks: the file is what the next start reads. The document
// as last read or written is kept beside the live one (it shares the entries, so it costs a
// pointer per entry), and a save that fails puts the live document back to it, unless a later
// save is still under way (that one decides: it holds every change made before it began).

#include "core/vault/local_store.h"
#include "core/vault/models.h"

#include "core/base/task.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    // Changes whenever the live document is put back to the file's or read anew: work that
    // spans waits and changes the document (a synchronisation) must not go on after it.
    std::uint64_t generation() const { return m_generation; }

    // Reads the file; a file that cannot be read is logged and taken for no vault.
    QCoro::Task<void> load();
    // Reads the file again when another program changed it since it was last read or written
    // (a locked vault holds nothing the file lacks); true when it was read again.
    QCoro::Task<bool> reloadIfChanged();

    // What a failed save does to the live document.
    enum class OnFailure {
        revert,       // back to the file's document (the usual case)
        keep,         // the world outside moved on (the account is gone): memory keeps it, a later failed save
                      // goes back to it rather than to the file, and the next save that succeeds writes it
        callerReverts // the caller puts other state back first, then calls revertToFile()
    };
    // Writes the document; fails with StateError "no vault" when there is none.
    QCoro::Task<void> save(OnFailure onFailure = OnFailure::revert);
    // save() that completes with its failure instead of throwing it (null when the file was
    // written). C++ allows no co_await inside a catch handler, so the failure has to outlive
    // the handler. Wrapped, because a task already keeps its own failure as a
    // std::exception_ptr.
    struct SaveOutcome {
        std::exception_ptr failure;
    };
    QCoro::Task<SaveOutcome> trySave(OnFailure onFailure = OnFailure::revert);
    // Puts the live document back to the file's (nothing when a save is still under way).
    void revertToFile();
    // The file no longer holds a vault (it was erased).
    void forgetFile() { m_onDisk.reset(); }

    // Told the ids of the entries that a revert changed (the model reopens their items) ...
    void setRevertedHandler(std::function<void(const std::vector<QString> &)> handler) { m_reverted = std::move(handler); }
    // ... and the path a vault file that another program had put there was moved to.
    void setSetAsideHandler(std::function<void(const QString &)> handler) { m_setAside = std::move(handler); }

private:
    std::unique_ptr<LocalStore> m_store;
    std::optional<VaultDocument> m_doc;
    // The document as last read or written: every field but the entries and the dirty marks,
    // which are kept as the entries themselves (shared with the live document) and the ids.
    struct OnDisk {
        VaultDocument fields;
        EntryMap::Snapshot entries;
        std::vector<QString> dirty;
    };
    static OnDisk capture(const VaultDocument &doc);
    std::optional<OnDisk> m_onDisk; // none: no vault in the file
    int m_savesUnderWay = 0;
    std::uint64_t m_generation = 0;
    bool m_unreadable = false;
    std::function<void(const std::vector<QString> &)> m_reverted;
    std::function<void(const QString &)> m_setAside;
};

} // namespace corvane
