#pragma once
// The local vault file. Every save writes the whole document to "<path>.tmp" (mode 0600,
// fsynced), renames it over the vault file and fsyncs the folder, so the vault file is only
// ever replaced by a complete document. Saves and wipes run one after another in the order
// they were started, on one worker thread; a wipe started after a save therefore wins.
//
// A vault file that exists but cannot be read is never overwritten unseen: the first save
// after such a load moves it aside to "vault.json.unreadable-<UTC time>".

#include "core/vault/models.h"

#include "core/base/task.h"
#include <QString>
#include <QThreadPool>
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

    QCoro::Task<void> save(const VaultDocument &document);
    // No document when the file is missing or blank; throws on anything unreadable.
    QCoro::Task<std::optional<VaultDocument>> load();
    QCoro::Task<void> wipe();

    // Moves the vault file aside (as for an unreadable file) and returns the new path.
    // Used before a document that is not this file's replaces it.
    QCoro::Task<QString> setAside(QString reason);

    // Synchronous forms for tools and benchmarks (not for the UI thread). parse() reads the
    // text as load() reads the file's.
    static void writeFileDurably(const QString &path, const std::string &bytes);
    static std::optional<VaultDocument> parse(std::string_view bytes, Timestamp now);

private:
    QString m_path;
    bool m_unreadable = false; // the last load failed on an existing file
    std::string m_saveBuffer;  // the last save's text buffer, reused by the next save
    std::unique_ptr<QThreadPool> m_worker;
};

} // namespace corvane
