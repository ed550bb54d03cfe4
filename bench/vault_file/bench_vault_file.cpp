// Load and save of vault files with 1k, 10k and 50k entries, against a bare JSON parse of the
// same bytes and a bare durable write of the same bytes.
//
// "disk" is LocalStore::load as the app's start runs it: the vault file read from disk on the
// store's worker and its document handed to the calling thread. Before each round the file's
// pages are dropped from the page cache (posix_fadvise); "cache" says whether that worked
// (cold: none of its pages stayed cached) or the rounds read a warm cache. "parse" is
// LocalStore::parse of the bytes already in memory, "json" a bare nlohmann::json parse of the
// same bytes; "ratio" is disk against json.
//
// "save" is LocalStore::save as the app runs it, one save after another on one store: encode
// into the buffer the previous save handed back, then the durable write on the worker (temp
// file, fsync, rename, folder fsync). "encode" is that encoding alone, "durable" that durable
// write alone. "write" is a bare open/write/fsync/close of the same bytes over one existing
// file; "ratio" is save against it. "cold" is the first save of a new store after its load,
// which still has to map and fault in a fresh buffer.
#include "core/vault/local_store.h"

#include "support/async.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

VaultDocument makeDocument(int n)
{
    VaultDocument doc;
    doc.salt = ByteVector(16, 1);
    doc.vaultKeySealed = std::string(100, 'K');
    std::string blob;
    for (int i = 0; i < 800; ++i)
        blob.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7919) % 64]);
    for (int i = 0; i < n; ++i) {
        VaultEntry e;
        e.id = QStringLiteral("%1-4b2a-4c1d-9e8f-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i * 31, 12, 16, QLatin1Char('0'));
        std::string own = blob;
        own[std::size_t(i % 700)] = 'x';
        e.blob = std::move(own);
        e.revision = i;
        e.updatedAt = Timestamp(std::chrono::seconds(1'700'000'000 + i)) + std::chrono::microseconds(i % 1000 * 1000);
        if (i % 10 == 0) {
            e.deleted = true;
            e.deletedAt = e.updatedAt;
        }
        doc.entries.put(std::move(e));
        if (i % 20 == 0)
            doc.dirty.insert(doc.entries.find(QStringLiteral("%1-4b2a-4c1d-9e8f-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i * 31, 12, 16, QLatin1Char('0')))->id);
    }
    return doc;
}

template <typename F>
double medianSeconds(int runs, F f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void bareDurableWrite(const std::string &path, const std::string &bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0)
        std::perror("write");
    ::close(fd);
}

// Drops the file's pages from the page cache; true when none of them stayed.
bool dropFromPageCache(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st {};
    bool cold = false;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        void *map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const size_t pages = (size_t(st.st_size) + 4095) / 4096;
            std::vector<unsigned char> resident(pages);
            cold = ::mincore(map, size_t(st.st_size), resident.data()) == 0
                && std::none_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
            ::munmap(map, size_t(st.st_size));
        }
    }
    ::close(fd);
    return cold;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the store's saves resume through the event loop
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vault.json"));
    std::printf("%8s %10s %6s %10s %10s %10s %7s | %10s %11s %12s %10s %7s %10s\n", "entries", "bytes", "cache",
                "disk us/e", "parse us/e", "json us/e", "ratio", "save us/e", "encode us/e", "durable us/e",
                "write us/e", "ratio", "cold us/e");
    for (int n : {1000, 10000, 50000}) {
        const VaultDocument doc = makeDocument(n);
        const std::string bytes = dumpCompact(doc.toJson());
        const int runs = n >= 50000 ? 5 : 15;
        const double load = medianSeconds(runs, [&] {
            auto d = LocalStore::parse(bytes, nowUtc());
            if (!d || d->entries.size() != n)
                std::abort();
        });
        LocalStore::writeFileDurably(path, bytes);
        bool coldCache = true;
        std::vector<double> fromDisk;
        for (int r = 0; r < runs; ++r) {
            coldCache &= dropFromPageCache(path.toStdString());
            LocalStore reader(path);
            const auto start = Clock::now();
            auto d = testing::runTask(reader.load());
            fromDisk.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (!d || d->entries.size() != n)
                std::abort();
        }
        std::sort(fromDisk.begin(), fromDisk.end());
        const double disk = fromDisk[fromDisk.size() / 2];
        const double parse = medianSeconds(runs, [&] {
            auto j = nlohmann::json::parse(bytes);
            if (j.size() < 3)
                std::abort();
        });
        // A store saves over the file it last read or wrote only: each one reads it first, as the
        // app's start does (untimed), so that no save finds a file it does not know.
        LocalStore store(path);
        testing::runTask(store.load());
        const double save = medianSeconds(runs, [&] { QCoro::waitFor(store.save(doc)); });
        std::string text;
        const double encode = medianSeconds(runs, [&] {
            doc.writeJsonText(text);
            if (text.size() != bytes.size())
                std::abort();
        });
        const double durable = medianSeconds(runs, [&] { LocalStore::writeFileDurably(path, bytes); });
        const std::string barePath = (path + QStringLiteral(".bare")).toStdString();
        const double write = medianSeconds(runs, [&] { bareDurableWrite(barePath, bytes); });
        std::vector<double> firstSaves;
        for (int r = 0; r < runs; ++r) {
            LocalStore fresh(path);
            testing::runTask(fresh.load());
            const auto start = Clock::now();
            QCoro::waitFor(fresh.save(doc));
            firstSaves.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        std::sort(firstSaves.begin(), firstSaves.end());
        const double cold = firstSaves[firstSaves.size() / 2];
        std::printf("%8d %10zu %6s %10.2f %10.2f %10.2f %7.2f | %10.2f %11.2f %12.2f %10.2f %7.2f %10.2f\n", n,
                    bytes.size(), coldCache ? "cold" : "warm", disk / n * 1e6, load / n * 1e6, parse / n * 1e6,
                    disk / parse, save / n * 1e6, encode / n * 1e6, durable / n * 1e6, write / n * 1e6, save / write,
                    cold / n * 1e6);
    }
    return 0;
}
