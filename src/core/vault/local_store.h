#pragma once
// The local vault file. Every save writes the whole document to a new "<file>.tmp" beside it
// (mode 0600, fsynced), renames it over the vault file and fsyncs the folder, so the vault
// file is only ever replaced by a complete document. A failed save removes its temporary
// file. Saves and wipes run one after another in the order they were started, on one worker
// thread; a wipe started after a save therefore wins.
//
// A vault file that is a symbolic link (a vault kept in a synced folder) is followed to its
// final target at every load and save: the target is what is read, replaced and moved aside,
// and the link stays.
//
// Nothing at the path is ever overwritten unseen. The store remembers the file it last read
// or wrote (device, inode, size, modification time and a digest of its bytes), or that there
// was none; a store that has read nothing yet knows of no file.
// - A vault file that exists but cannot be read is moved aside to
//   "vault.json.unreadable-<UTC time>" by the first save after such a load.
// - A vault file that another program replaced or edited since (a file-sync tool, a backup
//   restore, another device syncing the folder), or that appeared where there was none, is
//   moved aside to "vault.json.changed-<UTC time>" by the next save or wipe, which reports
//   the new path. A file that was only touched (same bytes) is not a change.

#include "core/vault/models.h"

#include "core/base/task.h"
#include <QString>
#include <QThreadPool>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The largest vault file that is read; a larger one is refused with FormatException ("vault
// file too large") rather than read into memory whole.
inline constexpr std::int64_t kMaxVaultFileBytes = std::int64_t(512) << 20;

class LocalStore {
public:
    explicit LocalStore(QString path);
    ~LocalStore();

    const QString &path() const { return m_path; }

    // Completes with the path a changed vault file was moved to before the document replaced
    // it, or an empty text when nothing was moved. A save that failed after moving one aside
    // leaves its path to the next save that succeeds.
    QCoro::Task<QString> save(const VaultDocument &document);
    // No document when the file is missing or blank; throws on anything unreadable (an
    // empty file too: FormatException "vault file is empty").
    QCoro::Task<std::optional<VaultDocument>> load();
    // Removes the vault file. One changed by another program is moved aside instead (never
    // deleted unseen): the wipe then completes with its new path, otherwise with an empty one.
    QCoro::Task<QString> wipe();
    // True when the file at the path is not the one last read or written: it appeared,
    // vanished, or was replaced or edited by another program.
    QCoro::Task<bool> changedOnDisk();

    // Moves the vault file aside (as for an unreadable file) and returns the new path.
    // Used before a document that is not this file's replaces it.
    QCoro::Task<QString> setAside(QString reason);

    // Synchronous forms for tools and benchmarks (not for the UI thread). parse() reads the
    // text as load() reads the file's. writeFileDurably() writes at the path as given (a link
    // there is replaced) and knows nothing of what was there.
    static void writeFileDurably(const QString &path, const std::string &bytes);
    static std::optional<VaultDocument> parse(std::string_view bytes, Timestamp now);

#if CORVANE_TEST_BUILD
    enum class WriteStep { create, write, flush, rename };
    // Every later save of this store fails at `step` with the OS error `error`, as the real
    // call would (what the save wrote so far is on disk at that point), until cleared with
    // std::nullopt.
    void failWriteStepForTests(std::optional<WriteStep> step, int error = EIO);
#endif

private:
    struct Known;

    QString m_path;
    std::unique_ptr<Known> m_known; // the file last read or written; touched by the worker only
    std::string m_saveBuffer;       // the last save's text buffer, reused by the next save
    QString m_untoldAside;          // a changed file a failed save moved aside, not yet reported
    int m_failStep = -1;            // test builds: the write step every save fails at, or -1
    int m_failError = 0;
    std::unique_ptr<QThreadPool> m_worker;
};

} // namespace corvane
