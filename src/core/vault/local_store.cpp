#include "core/vault/local_store.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/base/worker.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string_view>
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

namespace corvane {

namespace {

std::string osError(const char *what, const QString &path)
{
    return std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno);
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

struct FileText {
    std::shared_ptr<const char> bytes; // null for an empty file
    std::size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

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

// The whole file, in one read of the size it has. Every read of the vault file goes through
// here.
FormatException vaultFileTooLarge()
{
    return FormatException("vault file too large: more than " + std::to_string(kMaxVaultFileBytes) + " bytes");
}

FileText readWholeFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw IoError("cannot read " + path.toStdString() + ": not a regular file");
#ifndef _WIN32
    const std::string name = path.toStdString();
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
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
    return FileText{std::move(buffer), size};
#else
    std::ifstream in(std::filesystem::path(path.toStdString()), std::ios::binary | std::ios::ate);
    if (!in)
        throw IoError(osError("cannot read", path));
    const auto end = in.tellg();
    in.seekg(0);
    const std::size_t size = end > 0 ? std::size_t(end) : 0;
    if (std::int64_t(size) > kMaxVaultFileBytes)
        throw vaultFileTooLarge();
    std::shared_ptr<char> buffer = size ? mapBuffer(size) : nullptr;
    if (size && !in.read(buffer.get(), std::streamsize(size)))
        throw IoError(osError("cannot read", path));
    return FileText{std::move(buffer), size};
#endif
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

QString moveAside(const QString &path, const char *why)
{
    QString target = path + QStringLiteral(".unreadable-") + utcStamp();
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + utcStamp() + QLatin1Char('-') + QString::number(n);
    std::error_code ec;
    std::filesystem::rename(path.toStdString(), target.toStdString(), ec);
    if (ec)
        throw IoError("cannot move " + path.toStdString() + " aside: " + ec.message());
    logLine(std::string("vault file ") + why + "; moved aside to " + target.toStdString());
    return target;
}

} // namespace

LocalStore::LocalStore(QString path) : m_path(std::move(path)), m_worker(std::make_unique<QThreadPool>())
{
    m_worker->setMaxThreadCount(1); // one worker: operations run in the order started
    m_worker->setExpiryTimeout(-1);
}

LocalStore::~LocalStore()
{
    m_worker->waitForDone();
}

void LocalStore::writeFileDurably(const QString &path, const std::string &bytes)
{
    const QString tmp = path + QStringLiteral(".tmp");
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw IoError("cannot create folder " + info.absolutePath().toStdString());
#ifndef _WIN32
    const std::string tmpName = tmp.toStdString();
    int fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw IoError(osError("cannot create", tmp));
    // An older temporary file may carry wider permissions: narrow them.
    ::fchmod(fd, 0600);
    // Written a step at a time so that the device can start on the first steps while the
    // later ones are still being copied in (below); the fsync then waits for the tail only.
    constexpr size_t kStep = size_t(512) << 10;
    const char *p = bytes.data();
    size_t left = bytes.size();
    [[maybe_unused]] off_t flushedTo = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::min(left, kStep));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const auto err = osError("cannot write", tmp);
            ::close(fd);
            throw IoError(err);
        }
        p += n;
        left -= size_t(n);
#ifdef __linux__
        // Only starts writeback of what is written so far, without waiting: the fsync is
        // what makes the file durable, so a file system that refuses this loses nothing.
        const off_t written = off_t(p - bytes.data());
        if (left > 0 && size_t(written - flushedTo) >= kStep) {
            ::sync_file_range(fd, flushedTo, written - flushedTo, SYNC_FILE_RANGE_WRITE);
            flushedTo = written;
        }
#endif
    }
    if (::fsync(fd) != 0) {
        const auto err = osError("cannot flush", tmp);
        ::close(fd);
        throw IoError(err);
    }
    if (::close(fd) != 0)
        throw IoError(osError("cannot close", tmp));
    if (::rename(tmpName.c_str(), path.toStdString().c_str()) != 0)
        throw IoError(osError("cannot replace", path));
    const std::string dir = info.absolutePath().toStdString();
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
#else
    // The same steps with the Windows calls: the bytes reach the disk (FlushFileBuffers)
    // before the rename, and the rename itself is written through.
    const auto windowsError = [](const char *what, const QString &p) {
        return IoError(std::string(what) + " " + p.toStdString() + ": error " + std::to_string(GetLastError()));
    };
    const std::wstring wideTmp = tmp.toStdWString();
    HANDLE file = CreateFileW(wideTmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw windowsError("cannot open", tmp);
    const char *at = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        DWORD written = 0;
        ok = WriteFile(file, at, DWORD(std::min<std::size_t>(left, std::size_t(1) << 30)), &written, nullptr) && written > 0;
        at += written;
        left -= written;
    }
    ok = ok && FlushFileBuffers(file);
    if (!ok) {
        IoError failure = windowsError("cannot write", tmp);
        CloseHandle(file);
        throw failure;
    }
    if (!CloseHandle(file))
        throw windowsError("cannot close", tmp);
    if (!MoveFileExW(wideTmp.c_str(), path.toStdWString().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw windowsError("cannot replace", path);
#endif
}

namespace {

std::optional<VaultDocument> parseText(std::string_view bytes, const std::shared_ptr<const char> &owner, Timestamp now)
{
    if (isBlank(bytes))
        return std::nullopt;
    // The parser stops at a zero byte as if the file ended there and would ignore the rest;
    // no JSON text holds one (the writer escapes control characters), so it means damage.
    if (bytes.find('\0') != std::string_view::npos)
        throw FormatException("vault file is not valid JSON: it holds a zero byte");
    // Malformed UTF-8 fails like malformed JSON. The parser's message ends with the characters
    // it last read: file content, which stays out of the message (it goes to the log).
    try {
        return VaultDocument::fromText(bytes, owner, now);
    } catch (const FormatException &e) {
        std::string what = e.what();
        const auto cut = what.find("; last read:");
        if (cut == std::string::npos)
            throw;
        what.erase(cut);
        const std::string prefix = "FormatException(";
        if (what.rfind(prefix, 0) == 0)
            what.erase(0, prefix.size());
        throw FormatException(what);
    }
}

// Hands the memory that a load left free in this thread's heap back to the system: the
// document stays, the parser's leftovers would otherwise stay resident for the whole run.
void releaseFreeMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace

std::optional<VaultDocument> LocalStore::parse(std::string_view bytes, Timestamp now)
{
    std::shared_ptr<char> copy = bytes.empty() ? nullptr : mapBuffer(bytes.size());
    if (copy)
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return parseText(bytes.empty() ? bytes : std::string_view(copy.get(), bytes.size()), copy, now);
}

QCoro::Task<void> LocalStore::save(const VaultDocument &document)
{
    // The document belongs to the calling thread and goes on changing while the worker writes.
    // The worker therefore writes a snapshot of it, taken now: its entries are shared with
    // the document (a pointer each; the document copies an entry before it changes one), so
    // the calling thread does no work that grows with the vault. Every save encodes into the
    // buffer of the save before: for a large vault, mapping and faulting in a fresh buffer
    // costs about as much as the encoding itself. The buffer is shared with the job rather
    // than passed back through the future, which would copy it twice. (A save started while
    // another is still writing simply takes a new buffer.)
    auto text = std::make_shared<const VaultDocumentText>(document);
    auto bytes = std::make_shared<std::string>(std::exchange(m_saveBuffer, std::string()));
    const QString path = m_path;
    const bool setAside = m_unreadable;
    auto job = [path, setAside, bytes, text = std::move(text)]() mutable {
        text->write(*bytes);
        text.reset(); // the snapshot's last hold on entries replaced since
        if (setAside && QFileInfo::exists(path))
            moveAside(path, "could not be read");
        writeFileDurably(path, *bytes);
    };
    auto write = runInWorker(m_worker.get(), std::move(job));
    co_await std::move(write);
    m_saveBuffer = std::move(*bytes);
    m_unreadable = false;
}

QCoro::Task<std::optional<VaultDocument>> LocalStore::load()
{
    const QString path = m_path;
    const Timestamp now = nowUtc();
    try {
        auto job = [path, now]() -> std::optional<VaultDocument> {
            if (!QFileInfo::exists(path))
                return std::nullopt;
            std::optional<VaultDocument> doc;
            {
                const FileText text = readWholeFile(path);
                doc = parseText(text.view(), text.bytes, now);
            }
            releaseFreeMemory();
            return doc;
        };
        auto loading = runInWorker(m_worker.get(), std::move(job));
        std::optional<VaultDocument> result = co_await std::move(loading);
        m_unreadable = false;
        co_return result;
    } catch (...) {
        m_unreadable = QFileInfo::exists(path);
        throw;
    }
}

QCoro::Task<void> LocalStore::wipe()
{
    const QString path = m_path;
    auto job = [path] {
        for (const QString &p : {path, path + QStringLiteral(".tmp")}) {
            std::error_code ec;
            std::filesystem::remove(p.toStdString(), ec);
            if (ec)
                throw IoError("cannot remove " + p.toStdString() + ": " + ec.message());
        }
    };
    auto removing = runInWorker(m_worker.get(), std::move(job));
    co_await std::move(removing);
    m_unreadable = false;
    m_saveBuffer = std::string(); // the text of a file that is gone
}

QCoro::Task<QString> LocalStore::setAside(QString reason)
{
    const QString path = m_path;
    const std::string why = reason.toStdString();
    auto job = [path, why]() -> QString {
        if (!QFileInfo::exists(path))
            return QString();
        return moveAside(path, why.c_str());
    };
    auto moving = runInWorker(m_worker.get(), std::move(job));
    QString moved = co_await std::move(moving);
    m_unreadable = false;
    co_return moved;
}

} // namespace corvane
