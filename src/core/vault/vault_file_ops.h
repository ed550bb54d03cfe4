#pragma once

// The vault file's ground work on the file system, for LocalStore: which file is at a path
// (followed through links), reading a whole file into memory of its own, the crash-consistent
// durable write and moving a file aside. Every call blocks: the store runs them on its worker.

#include "core/base/errors.h"

#include <QString>

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::vault_file_ops {

// Which file is at a path: the same file as long as device, inode, size and modification
// time all stay; the digest decides when any of them moved.
constexpr std::int64_t kUnsettled = INT64_MIN; // a modification time that matches nothing

struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds (Windows: 100 ns ticks)
    bool hasDigest = false;
    std::array<unsigned char, 32> digest{};

    bool sameMetadata(const FileIdentity &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
            && modified == other.modified && modified != kUnsettled;
    }
};

// The BLAKE2b digest of a file's bytes.
std::array<unsigned char, 32> digestOf(std::string_view bytes);

// The digest of a large text, taken on a thread of its own while the caller goes on with the
// same bytes (parsing them, writing and flushing them): it then adds no time to a load or a
// save. The bytes must stay untouched until get() (or the end of this object).
class DigestAside {
public:
    explicit DigestAside(std::string_view bytes)
    {
        constexpr std::size_t kOnItsOwnThread = std::size_t(1) << 20;
        if (bytes.size() < kOnItsOwnThread)
            m_ready = digestOf(bytes);
        else
            m_pending = std::async(std::launch::async, [bytes] { return digestOf(bytes); });
    }
    DigestAside(const DigestAside &) = delete;
    DigestAside &operator=(const DigestAside &) = delete;
    ~DigestAside()
    {
        if (m_pending.valid())
            m_pending.wait();
    }
    std::array<unsigned char, 32> get() { return m_pending.valid() ? m_pending.get() : m_ready; }

private:
    std::array<unsigned char, 32> m_ready{};
    std::future<std::array<unsigned char, 32>> m_pending;
};

struct FileText {
    std::shared_ptr<const char> bytes; // null for an empty file
    std::size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

// The steps of the durable write that a test build can make fail (LocalStore::WriteStep).
enum WriteStepIndex : int { kCreateStep, kWriteStep, kFlushStep, kRenameStep };

struct WriteFault {
    int step = -1;
    int error = 0;
    bool at(WriteStepIndex s) const { return step == s; }
};

// Memory of its own for a file's text, returned to the system whole when the last holder
// lets go.
std::shared_ptr<char> mapBuffer(std::size_t size);
// Anything at all at the path, a dangling link included.
bool existsAt(const QString &path);
// The file that a save replaces: the path itself, or the end of its chain of symbolic links.
QString finalTarget(const QString &path);
// The identity of whatever is at the path now, without its digest.
FileIdentity identityAt(const QString &path);
// Whether the file at `target` is still the one `known` names (see the definition).
bool isKnownFile(FileIdentity &known, const QString &target);
// The whole file, with the identity of what was read.
FileText readWholeFile(const QString &path, FileIdentity &identity);
// Only white space.
bool isBlank(std::string_view s);
// Moves the file aside to "<path>.<kind>-<UTC time>", returning where it went; `why` is logged.
QString moveAside(const QString &path, const char *kind, const std::string &why);
void removeFile(const QString &path);
// Writes `bytes` over `path` durably (see the definition), returning the identity written.
FileIdentity writeDurably(const QString &path, const std::string &bytes, WriteFault fault, bool makeFolder);

} // namespace corvane::vault_file_ops
