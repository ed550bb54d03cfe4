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
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane {

namespace {

std::string osError(const char *what, const QString &path)
{
    return std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno);
}

std::string readWholeFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw IoError("cannot read " + path.toStdString() + ": not a regular file");
    std::ifstream in(std::filesystem::path(path.toStdString()), std::ios::binary);
    if (!in)
        throw IoError(osError("cannot read", path));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw IoError(osError("cannot read", path));
    return bytes;
}

bool isBlank(const std::string &s)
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
    {
        std::ofstream out(std::filesystem::path(tmp.toStdString()), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.flush();
        if (!out)
            throw IoError(osError("cannot write", tmp));
    }
    std::error_code ec;
    std::filesystem::rename(tmp.toStdString(), path.toStdString(), ec);
    if (ec)
        throw IoError("cannot replace " + path.toStdString() + ": " + ec.message());
#endif
}

std::optional<VaultDocument> LocalStore::parse(const std::string &bytes, Timestamp now)
{
    if (isBlank(bytes))
        return std::nullopt;
    // The parser stops at a zero byte as if the file ended there and would ignore the rest;
    // no JSON text holds one (the writer escapes control characters), so it means damage.
    if (bytes.find('\0') != std::string::npos)
        throw FormatException("vault file is not valid JSON: it holds a zero byte");
    Json json;
    try {
        // The parser rejects malformed UTF-8 as well as malformed JSON.
        json = Json::parse(bytes);
    } catch (const Json::exception &e) {
        throw FormatException(std::string("vault file is not valid JSON: ") + e.what());
    }
    if (!json.is_object())
        throw TypeError("vault file is not a JSON object");
    return VaultDocument::fromJson(std::move(json), now);
}

QCoro::Task<void> LocalStore::save(const VaultDocument &document)
{
    // Encode on the calling thread: the document belongs to it. The worker only writes bytes.
    // Every save encodes into the buffer of the save before: for a large vault, mapping and
    // faulting in a fresh buffer costs about as much as the encoding itself. The buffer is
    // shared with the job rather than passed back through the future, which would copy it
    // twice. (A save started while another is still writing simply takes a new buffer.)
    auto bytes = std::make_shared<std::string>(std::exchange(m_saveBuffer, std::string()));
    document.writeJsonText(*bytes);
    const QString path = m_path;
    const bool setAside = m_unreadable;
    auto job = [path, setAside, bytes] {
        if (setAside && QFileInfo::exists(path))
            moveAside(path, "could not be read");
        writeFileDurably(path, *bytes);
    };
    auto write = runInWorker(m_worker.get(), std::move(job));
    co_await write;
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
            return parse(readWholeFile(path), now);
        };
        auto result = co_await runInWorker(m_worker.get(), std::move(job));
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
    co_await runInWorker(m_worker.get(), std::move(job));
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
    QString moved = co_await runInWorker(m_worker.get(), std::move(job));
    m_unreadable = false;
    co_return moved;
}

} // namespace corvane
