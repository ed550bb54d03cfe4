#pragma once
// Reads this process's own memory (/proc/self/maps, /proc/self/mem) for copies of secrets.
//
// The secrets ("needles") are made at run time from random characters, never written as
// literals, and kept only masked (XOR with a random pad); they are unmasked, in UTF-8 and
// UTF-16LE, into one comparison area of its own mapping, which the scan skips and zeroes
// afterwards. The scan reads through that same area, so what it reads never leaves a copy
// elsewhere.
//
// Needs a process that may read its own memory: not hardened (a non-dumpable process that is
// not root cannot), and not under AddressSanitizer (its shadow mappings are terabytes, and it
// keeps freed blocks on purpose): memoryScanUnavailable() says why not.

#include "core/vault/models.h"

#include <QString>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace corvane::testing {

inline std::optional<std::string> memoryScanUnavailable()
{
#if defined(__SANITIZE_ADDRESS__)
    return std::string("under AddressSanitizer");
#else
    if (prctl(PR_GET_DUMPABLE) != 1 && geteuid() != 0)
        return std::string("the process is not dumpable");
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string("/proc/self/mem cannot be read");
    ::close(fd);
    return std::nullopt;
#endif
}

class MemoryScan {
public:
    struct Found {
        int utf8 = 0;
        int utf16 = 0;
        int total() const { return utf8 + utf16; }
    };

    MemoryScan()
    {
        m_area = static_cast<std::uint8_t *>(
            mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~MemoryScan()
    {
        if (m_area != MAP_FAILED) {
            sodium_memzero(m_area, kAreaSize);
            munmap(m_area, kAreaSize);
        }
    }
    MemoryScan(const MemoryScan &) = delete;
    MemoryScan &operator=(const MemoryScan &) = delete;

    // A new secret of `length` characters from an alphabet that makes it unique in memory;
    // the caller hands the text on (by move) and keeps no copy.
    QString make(const std::string &name, int length = 24)
    {
        static const char16_t kAlphabet[] = u"ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        QString text(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            text[i] = QChar(kAlphabet[randombytes_uniform(sizeof kAlphabet / sizeof(char16_t) - 1)]);
        add(name, text);
        return text;
    }

    // Registers a secret the program made (a recovery key): it is copied only masked.
    void add(const std::string &name, const QString &text)
    {
        Needle n;
        n.pad.resize(std::size_t(text.size()));
        randombytes_buf(n.pad.data(), n.pad.size() * sizeof(char16_t));
        n.masked.resize(n.pad.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            n.masked[std::size_t(i)] = char16_t(text[i].unicode() ^ n.pad[std::size_t(i)]);
        m_needles[name] = std::move(n);
    }

    // A fresh copy of a registered secret, for handing it on once more (by move).
    QString reveal(const std::string &name) const
    {
        const Needle &n = m_needles.at(name);
        QString text(qsizetype(n.masked.size()), Qt::Uninitialized);
        for (std::size_t i = 0; i < n.masked.size(); ++i)
            text[qsizetype(i)] = QChar(char16_t(n.masked[i] ^ n.pad[i]));
        return text;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &[name, n] : m_needles)
            out.push_back(name);
        return out;
    }

    // Every readable mapping of the process but the comparison area, searched for each needle.
    std::map<std::string, Found> scan()
    {
        std::map<std::string, Found> found;
        if (m_area == MAP_FAILED)
            return found;
        // Comparison forms at the start of the area, the read window after them.
        struct Form {
            std::string name;
            bool wide;
            const std::uint8_t *bytes;
            std::size_t size;
        };
        std::vector<Form> forms;
        std::size_t at = 0;
        for (const auto &[name, n] : m_needles) {
            found[name] = {};
            std::uint8_t *utf16 = m_area + at;
            for (std::size_t i = 0; i < n.masked.size(); ++i) {
                const char16_t c = char16_t(n.masked[i] ^ n.pad[i]);
                utf16[2 * i] = std::uint8_t(c & 0xFF);
                utf16[2 * i + 1] = std::uint8_t(c >> 8);
            }
            forms.push_back({name, true, utf16, n.masked.size() * 2});
            at += n.masked.size() * 2;
            // The needles are ASCII: UTF-8 is every other byte of UTF-16LE.
            std::uint8_t *utf8 = m_area + at;
            for (std::size_t i = 0; i < n.masked.size(); ++i)
                utf8[i] = utf16[2 * i];
            forms.push_back({name, false, utf8, n.masked.size()});
            at += n.masked.size();
        }
        std::size_t longest = 0;
        for (const Form &f : forms)
            longest = std::max(longest, f.size);
        std::uint8_t *window = m_area + kFormsSize;
        const std::size_t windowSize = kAreaSize - kFormsSize;

        const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        if (mem < 0)
            return found;
        for (const Region &r : readableRegions()) {
            // The window overlaps by the longest needle, so nothing is missed at its edges.
            for (std::uintptr_t from = r.from; from < r.to;) {
                const std::size_t want = std::min<std::size_t>(windowSize, r.to - from);
                const ssize_t got = ::pread(mem, window, want, off_t(from));
                if (got <= 0)
                    break;
                for (const Form &f : forms) {
                    const std::uint8_t *p = window;
                    const std::uint8_t *end = window + got;
                    while (true) {
                        p = static_cast<const std::uint8_t *>(memmem(p, std::size_t(end - p), f.bytes, f.size));
                        if (!p)
                            break;
                        // A match wholly inside the overlap was counted in the window before.
                        if (from == r.from || std::size_t(p - window) + f.size > longest)
                            ++(f.wide ? found[f.name].utf16 : found[f.name].utf8);
                        p += 1;
                    }
                }
                if (std::size_t(got) < want || from + std::size_t(got) >= r.to)
                    break;
                from += std::size_t(got) - longest;
            }
        }
        ::close(mem);
        sodium_memzero(m_area, kAreaSize);
        return found;
    }

private:
    static constexpr std::size_t kAreaSize = std::size_t(4) << 20;
    static constexpr std::size_t kFormsSize = std::size_t(64) << 10;

    struct Needle {
        std::vector<char16_t> pad;
        std::vector<char16_t> masked;
    };
    struct Region {
        std::uintptr_t from, to;
    };

    std::vector<Region> readableRegions() const
    {
        std::vector<Region> out;
        std::ifstream maps("/proc/self/maps");
        std::string line;
        const auto area = reinterpret_cast<std::uintptr_t>(m_area);
        while (std::getline(maps, line)) {
            std::istringstream in(line);
            std::uintptr_t from = 0, to = 0;
            char dash = 0;
            std::string perms;
            in >> std::hex >> from >> dash >> to >> perms;
            if (perms.empty() || perms[0] != 'r' || line.find("[vvar]") != std::string::npos
                || line.find("[vsyscall]") != std::string::npos)
                continue;
            if (from <= area && area < to) {
                // The comparison area may share a mapping with a neighbour: keep the rest.
                if (from < area)
                    out.push_back({from, area});
                if (area + kAreaSize < to)
                    out.push_back({area + kAreaSize, to});
                continue;
            }
            out.push_back({from, to});
        }
        return out;
    }

    std::uint8_t *m_area = static_cast<std::uint8_t *>(MAP_FAILED);
    std::map<std::string, Needle> m_needles;
};

// A website item whose user name, password (64 characters) and note (40) are new secrets.
inline ItemData secretItem(MemoryScan &scan)
{
    ItemData item;
    item.type = ItemType::website;
    item.name = QStringLiteral("Mail");
    item.fields.set(QStringLiteral("username"), scan.make("user name"));
    item.fields.set(QStringLiteral("password"), scan.make("item password", 64));
    item.fields.set(QStringLiteral("notes"), scan.make("note", 40));
    return item;
}

// Fails for every secret with a copy left, saying how many of each encoding.
inline void expectNoCopies(MemoryScan &scan, const char *when)
{
    SCOPED_TRACE(when);
    for (const auto &[name, found] : scan.scan())
        EXPECT_EQ(found.total(), 0) << name << ": " << found.utf8 << " UTF-8 and " << found.utf16 << " UTF-16 copies";
}

} // namespace corvane::testing
