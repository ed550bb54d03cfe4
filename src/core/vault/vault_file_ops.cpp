#include "core/vault/vault_file_ops.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/vault/local_store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace corvane::vault_file_ops {

std::string osError(const char *what, const QString &path)
{
    return std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno);
}

#ifdef _WIN32
IoError windowsError(const char *what, const QString &path, DWORD error = GetLastError())
{
    return IoError(std::string(what) + " " + path.toStdString() + ": error " + std::to_string(error));
}
#endif

std::filesystem::path fsPath(const QString &path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(path.toStdString());
#endif
}

QString fromFsPath(const std::filesystem::path &path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(path.string());
#endif
}

// Anything at all at the path, a dangling link included.
bool existsAt(const QString &path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(fsPath(path), ec).type() != std::filesystem::file_type::not_found;
}

// The file that a save replaces: the path itself, or the end of its chain of symbolic links
// (which need not exist yet: a dangling link is saved through).
QString finalTarget(const QString &path)
{
    std::filesystem::path at = fsPath(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::symlink_status(at, ec);
        if (status.type() == std::filesystem::file_type::none)
            throw IoError("cannot look at " + fromFsPath(at).toStdString() + ": " + ec.message());
        if (!std::filesystem::is_symlink(status))
            return fromFsPath(at);
        const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
        if (ec)
            throw IoError("cannot follow the link " + fromFsPath(at).toStdString() + ": " + ec.message());
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    throw IoError("cannot follow the link " + path.toStdString() + ": too many levels of links");
}

std::array<unsigned char, 32> digestOf(std::string_view bytes)
{
    // sodium_init() picks the fastest BLAKE2b code for this CPU; cheap after the first call.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    std::array<unsigned char, 32> out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                       nullptr, 0);
    return out;
}

#ifndef _WIN32
FileIdentity identityOf(const struct stat &st)
{
    FileIdentity id;
    id.exists = true;
    id.device = std::uint64_t(st.st_dev);
    id.inode = std::uint64_t(st.st_ino);
    id.size = std::int64_t(st.st_size);
#ifdef __APPLE__
    id.modified = std::int64_t(st.st_mtimespec.tv_sec) * 1'000'000'000 + st.st_mtimespec.tv_nsec;
#else
    id.modified = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
#endif
    return id;
}
#else
FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION &info)
{
    FileIdentity id;
    id.exists = true;
    id.device = info.dwVolumeSerialNumber;
    id.inode = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = std::int64_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    id.modified = std::int64_t((std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32)
                               | info.ftLastWriteTime.dwLowDateTime);
    return id;
}
#endif

// The identity of whatever is at the path now, without its digest. Something that cannot be
// looked at exists, and matches no identity.
FileIdentity identityAt(const QString &path)
{
    FileIdentity unknown;
    unknown.exists = true;
    unknown.modified = kUnsettled;
#ifndef _WIN32
    struct stat st {};
    if (::stat(path.toStdString().c_str(), &st) == 0)
        return identityOf(st);
    return errno == ENOENT ? FileIdentity{} : unknown;
#else
    HANDLE file = CreateFileW(path.toStdWString().c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileIdentity{} : unknown;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return ok ? identityOf(info) : unknown;
#endif
}

// Memory of its own for a file's text, mapped for it alone and filled in as it is mapped (one
// step, rather than a fault for every page the read then touches). It goes back to the system
// as a whole when the last holder lets go, never staying behind in a thread's heap.
std::shared_ptr<char> mapBuffer(std::size_t size)
{
#ifdef __linux__
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return std::shared_ptr<char>(static_cast<char *>(p), [size](char *q) { ::munmap(q, size); });
#else
    return std::shared_ptr<char>(new char[size], std::default_delete<char[]>());
#endif
}

#ifndef _WIN32
// Up to `n` bytes (0 at the end of the file); an interrupted read is tried again.
std::size_t readSome(int fd, char *to, std::size_t n, const QString &path)
{
    for (;;) {
        const ssize_t got = ::read(fd, to, n);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            throw IoError(osError("cannot read", path));
    }
}
#endif

FormatException vaultFileTooLarge()
{
    return FormatException("vault file too large: more than " + std::to_string(kMaxVaultFileBytes) + " bytes");
}

// The whole file, in one read of the size it has, and the identity of the file that was read
// (without its digest). Every read of the vault file goes through here.
FileText readWholeFile(const QString &path, FileIdentity &identity)
{
    if (!QFileInfo(path).isFile())
        throw IoError("cannot read " + path.toStdString() + ": not a regular file");
#ifndef _WIN32
    const std::string name = path.toStdString();
    // Non-blocking: should a FIFO take the file's place after the look above, the open does
    // not wait for a writer (the check below then refuses it). Reads of a file never block.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw IoError(osError("cannot read", path));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw IoError(osError("cannot read", path));
    if (!S_ISREG(st.st_mode))
        throw IoError("cannot read " + name + ": not a regular file");
    // Checked before and while reading: a file that grows meanwhile is stopped at the cap too.
    if (st.st_size > kMaxVaultFileBytes)
        throw vaultFileTooLarge();
    std::size_t capacity = std::size_t(st.st_size);
    std::shared_ptr<char> buffer = capacity ? mapBuffer(capacity) : nullptr;
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            // At the size it had: the end, unless the file grew meanwhile.
            char probe;
            if (readSome(fd, &probe, 1, path) == 0)
                break;
            if (std::int64_t(size) >= kMaxVaultFileBytes)
                throw vaultFileTooLarge();
            capacity = std::max<std::size_t>(capacity * 2, 4096);
            std::shared_ptr<char> larger = mapBuffer(capacity);
            if (size)
                std::memcpy(larger.get(), buffer.get(), size);
            larger.get()[size++] = probe;
            buffer = std::move(larger);
            continue;
        }
        const std::size_t n = readSome(fd, buffer.get() + size, capacity - size, path);
        if (n == 0)
            break;
        size += n;
    }
#ifdef __linux__
    if (buffer)
        ::mprotect(buffer.get(), capacity, PROT_READ); // nothing writes to it from here on
#endif
    // A file written to while it was read may not hold these bytes: its identity then
    // matches nothing, and only the digest can say it is the same.
    const FileIdentity before = identityOf(st);
    struct stat after {};
    identity = ::fstat(fd, &after) == 0 ? identityOf(after) : before;
    if (!identity.sameMetadata(before) || identity.size != std::int64_t(size))
        identity.modified = kUnsettled;
    return FileText{std::move(buffer), size};
#else
    HANDLE file = CreateFileW(path.toStdWString().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw windowsError("cannot read", path);
    struct Closer {
        HANDLE file;
        ~Closer() { CloseHandle(file); }
    } closer{file};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        throw windowsError("cannot read", path);
    const FileIdentity before = identityOf(info);
    if (before.size > kMaxVaultFileBytes)
        throw vaultFileTooLarge();
    const std::size_t capacity = std::size_t(before.size);
    std::shared_ptr<char> buffer = capacity ? mapBuffer(capacity) : nullptr;
    std::size_t size = 0;
    while (size < capacity) {
        DWORD got = 0;
        const DWORD n = DWORD(std::min<std::size_t>(capacity - size, std::size_t(1) << 30));
        if (!ReadFile(file, buffer.get() + size, n, &got, nullptr))
            throw windowsError("cannot read", path);
        if (got == 0)
            break;
        size += got;
    }
    identity = before;
    if (!GetFileInformationByHandle(file, &info) || !identityOf(info).sameMetadata(before)
        || identity.size != std::int64_t(size))
        identity.modified = kUnsettled;
    return FileText{std::move(buffer), size};
#endif
}

// Whether the file at `target` is the one last read or written (`known`): the same file by
// its metadata, or a file with the same bytes (touched, or copied back unchanged), whose
// metadata then becomes the known one. A file that cannot be read is not the known one.
bool isKnownFile(FileIdentity &known, const QString &target)
{
    const FileIdentity now = identityAt(target);
    if (!now.exists || !known.exists)
        return now.exists == known.exists;
    if (known.sameMetadata(now))
        return true;
    if (!known.hasDigest || now.size != known.size)
        return false;
    try {
        FileIdentity read;
        const FileText text = readWholeFile(target, read);
        read.digest = digestOf(text.view());
        read.hasDigest = true;
        if (read.digest != known.digest)
            return false;
        known = read;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool isBlank(std::string_view s)
{
    for (unsigned char c : s)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'))
            return false;
    return true;
}

QString utcStamp()
{
    // "20260102T030405Z": sortable and safe in a file name on every platform.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Renames `from` to `to` unless something is at `to` already (then false).
bool renameNoReplace(const QString &from, const QString &to)
{
#ifndef _WIN32
    const std::string source = from.toStdString();
    const std::string dest = to.toStdString();
#ifdef __linux__
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throw IoError(osError("cannot move aside", from));
#endif
    // Not every file system renames without replacing: look first, then rename.
    struct stat st {};
    if (::lstat(dest.c_str(), &st) == 0)
        return false;
    if (::rename(source.c_str(), dest.c_str()) != 0)
        throw IoError(osError("cannot move aside", from));
    return true;
#else
    if (MoveFileExW(from.toStdWString().c_str(), to.toStdWString().c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return false;
    throw windowsError("cannot move aside", from, error);
#endif
}

// Moves the file at `path` to "<path>.<kind>-<UTC time>" (then "-1", "-2"... should that be
// taken) in the same folder, so it keeps its bytes, and returns the new path.
QString moveAside(const QString &path, const char *kind, const std::string &why)
{
    const QString stem = path + QLatin1Char('.') + QLatin1String(kind) + QLatin1Char('-') + utcStamp();
    QString target = stem;
    for (int n = 1; !renameNoReplace(path, target); ++n) {
        if (n > 1000)
            throw IoError("cannot move " + path.toStdString() + " aside: every name is taken");
        target = stem + QLatin1Char('-') + QString::number(n);
    }
    logLine("vault file " + why + "; moved aside to " + target.toStdString());
    return target;
}

void removeFile(const QString &path)
{
    std::error_code ec;
    std::filesystem::remove(fsPath(path), ec);
    if (ec)
        throw IoError("cannot remove " + path.toStdString() + ": " + ec.message());
}

IoError faultError(const char *what, const QString &path, int error)
{
    return IoError(std::string(what) + " " + path.toStdString() + ": " + std::strerror(error));
}

#ifndef _WIN32
// The temporary file of one save. Unless the save got as far as renaming it, it is removed
// again, and only if it is still the file this save created: whatever took its name since
// stays.
struct TempFile {
    std::string name;
    int fd = -1;
    bool created = false;
    bool identified = false;
    dev_t device = 0;
    ino_t inode = 0;

    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!created)
            return;
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 && (!identified || (st.st_dev == device && st.st_ino == inode)))
            ::unlink(name.c_str());
    }
};
#endif

// Writes `bytes` to "<path>.tmp", flushes it to the disk, renames it over `path` and flushes
// the folder, so that `path` holds either its old or its new bytes whatever happens. Returns
// the identity of the file written (without its digest). The temporary name is fixed and
// cleared first rather than made unique: a save that a crash interrupted leaves at most that
// one file behind, which the next save or wipe clears. Only a folder in its way, which is not
// the save's to remove, has the save take a unique name beside it.
FileIdentity writeDurably(const QString &path, const std::string &bytes, WriteFault fault, bool makeFolder)
{
    const QString tmp = path + QStringLiteral(".tmp");
    const QString folder = QFileInfo(path).absolutePath();
    if (makeFolder) {
        if (!QDir().mkpath(folder))
            throw IoError("cannot create folder " + folder.toStdString());
    } else if (!QFileInfo(folder).isDir()) {
        throw IoError("cannot write " + path.toStdString() + ": its folder " + folder.toStdString()
                      + " does not exist");
    }
#ifndef _WIN32
    std::string tmpName = tmp.toStdString();
    // Whatever holds the temporary name (a file a crash left, or a link or a FIFO put there)
    // is removed, never opened: the temporary file is always a new regular file of this
    // save's. A folder there is not ours to remove, yet must not stop every save for good:
    // this save then takes a name of its own beside it, made as exclusively.
    bool unique = false;
    if (::unlink(tmpName.c_str()) != 0 && errno != ENOENT) {
        struct stat held {};
        if (::lstat(tmpName.c_str(), &held) != 0 || !S_ISDIR(held.st_mode))
            throw IoError(osError("cannot clear the temporary file", tmp));
        unique = true;
    }
    if (fault.at(kCreateStep))
        throw faultError("cannot create", tmp, fault.error);
    TempFile temp;
    if (unique) {
        std::string pattern = tmpName + "-XXXXXX";
        temp.fd = ::mkostemp(pattern.data(), O_CLOEXEC); // O_EXCL, mode 0600
        tmpName = pattern;
    } else {
        temp.fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    temp.name = tmpName;
    if (temp.fd < 0)
        throw IoError(osError("cannot create", tmp));
    temp.created = true;
    struct stat st {};
    if (::fstat(temp.fd, &st) == 0) {
        temp.identified = true;
        temp.device = st.st_dev;
        temp.inode = st.st_ino;
    }
    // Written a step at a time so that the device can start on the first steps while the
    // later ones are still being copied in (below); the fsync then waits for the tail only.
    constexpr size_t kStep = size_t(512) << 10;
    // A write made to fail does so halfway, leaving a partial file as a full disk would.
    const size_t failAt = fault.at(kWriteStep) ? bytes.size() / 2 : bytes.size();
    const char *p = bytes.data();
    size_t left = bytes.size();
    [[maybe_unused]] off_t flushedTo = 0;
    while (left > 0) {
        const size_t done = bytes.size() - left;
        if (done >= failAt)
            throw faultError("cannot write", tmp, fault.error);
        const ssize_t n = ::write(temp.fd, p, std::min({left, kStep, failAt - done}));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IoError(osError("cannot write", tmp));
        }
        p += n;
        left -= size_t(n);
#ifdef __linux__
        // Only starts writeback of what is written so far, without waiting: the fsync is
        // what makes the file durable, so a file system that refuses this loses nothing.
        const off_t written = off_t(p - bytes.data());
        if (left > 0 && size_t(written - flushedTo) >= kStep) {
            ::sync_file_range(temp.fd, flushedTo, written - flushedTo, SYNC_FILE_RANGE_WRITE);
            flushedTo = written;
        }
#endif
    }
    if (fault.at(kWriteStep))
        throw faultError("cannot write", tmp, fault.error); // an empty text fails here
    if (fault.at(kFlushStep))
        throw faultError("cannot flush", tmp, fault.error);
    if (::fsync(temp.fd) != 0)
        throw IoError(osError("cannot flush", tmp));
    // Taken before the rename, which keeps all of it.
    if (::fstat(temp.fd, &st) != 0)
        throw IoError(osError("cannot look at", tmp));
    FileIdentity written = identityOf(st);
    const int closed = ::close(temp.fd);
    temp.fd = -1;
    if (closed != 0)
        throw IoError(osError("cannot close", tmp));
    if (fault.at(kRenameStep))
        throw faultError("cannot replace", path, fault.error);
    if (::rename(tmpName.c_str(), path.toStdString().c_str()) != 0)
        throw IoError(osError("cannot replace", path));
    temp.created = false;
    const std::string dir = folder.toStdString();
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return written;
#else
    // The same steps with the Windows calls: the bytes reach the disk (FlushFileBuffers)
    // before the rename, and the rename itself is written through.
    const std::wstring wideTmp = tmp.toStdWString();
    if (!DeleteFileW(wideTmp.c_str())) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            throw windowsError("cannot clear the temporary file", tmp, error);
    }
    if (fault.at(kCreateStep))
        throw faultError("cannot create", tmp, fault.error);
    // Others may only delete or rename the file while it is open (which lets the rename below
    // run with the handle still open); a failed save deletes, through the handle, exactly the
    // file it created.
    HANDLE file = CreateFileW(wideTmp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw windowsError("cannot create", tmp);
    struct TempFile {
        HANDLE file;
        bool keep = false;
        ~TempFile()
        {
            if (!keep) {
                FILE_DISPOSITION_INFO gone{TRUE};
                SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
            }
            CloseHandle(file);
        }
    } temp{file};
    const std::size_t failAt = fault.at(kWriteStep) ? bytes.size() / 2 : bytes.size();
    const char *at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const std::size_t done = bytes.size() - left;
        if (done >= failAt)
            throw faultError("cannot write", tmp, fault.error);
        DWORD n = 0;
        const DWORD step = DWORD(std::min({left, std::size_t(1) << 30, failAt - done}));
        if (!WriteFile(file, at, step, &n, nullptr) || n == 0)
            throw windowsError("cannot write", tmp);
        at += n;
        left -= n;
    }
    if (fault.at(kWriteStep))
        throw faultError("cannot write", tmp, fault.error);
    if (fault.at(kFlushStep))
        throw faultError("cannot flush", tmp, fault.error);
    if (!FlushFileBuffers(file))
        throw windowsError("cannot flush", tmp);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        throw windowsError("cannot look at", tmp);
    if (fault.at(kRenameStep))
        throw faultError("cannot replace", path, fault.error);
    if (!MoveFileExW(wideTmp.c_str(), path.toStdWString().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw windowsError("cannot replace", path);
    temp.keep = true;
    return identityOf(info);
#endif
}

} // namespace corvane::vault_file_ops
