#include "core/crypto/secure_memory.h"

#include "core/base/log.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_SECURE_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_SECURE_MALLOC 1
#endif
#endif

namespace corvane::secure {

namespace {

#if !defined(CORVANE_SECURE_MALLOC)

// Blocks of 32 bytes to 64 KiB in powers of two; larger ones get a mapping of their own.
constexpr std::size_t kMinBlock = 32;
constexpr int kClassCount = 12; // 32 << 11 == 64 KiB
constexpr std::size_t kMaxBlock = kMinBlock << (kClassCount - 1);
constexpr std::size_t kRegionSize = std::size_t(1) << 20;

int classOf(std::size_t n)
{
    int c = 0;
    std::size_t size = kMinBlock;
    while (size < n) {
        size <<= 1;
        ++c;
    }
    return c;
}

std::size_t pageRounded(std::size_t n)
{
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize;
#else
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
#endif
    return (n + page - 1) / page * page;
}

struct Mapping {
    void *base = nullptr;
    bool locked = false;
};

// A fresh mapping, zero-filled by the system, kept out of core dumps and locked where the
// limit allows.
Mapping mapSecret(std::size_t bytes)
{
    Mapping m;
#if defined(_WIN32)
    m.base = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!m.base)
        return {};
    m.locked = VirtualLock(m.base, bytes) != 0;
#else
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return {};
    m.base = p;
#if defined(MADV_DONTDUMP)
    madvise(p, bytes, MADV_DONTDUMP);
#endif
    m.locked = mlock(p, bytes) == 0;
#endif
    return m;
}

void unmapSecret(void *base, std::size_t bytes, bool locked) noexcept
{
#if defined(_WIN32)
    if (locked)
        VirtualUnlock(base, bytes);
    VirtualFree(base, 0, MEM_RELEASE);
#else
    if (locked)
        munlock(base, bytes);
    munmap(base, bytes);
#endif
}

class Pool {
public:
    void *allocate(std::size_t n)
    {
        if (n > kMaxBlock)
            return allocateLarge(n);
        const int c = classOf(n);
        std::lock_guard<std::mutex> guard(m_mutex);
        void *block = m_free[std::size_t(c)];
        if (block) {
            // A free block is all zeros apart from the link to the next one.
            std::memcpy(&m_free[std::size_t(c)], block, sizeof(void *));
            std::memset(block, 0, sizeof(void *));
        } else {
            block = carve(kMinBlock << c);
        }
        ++m_live;
        return block;
    }

    void release(void *block, std::size_t n) noexcept
    {
        sodium_memzero(block, n);
        if (n > kMaxBlock) {
            releaseLarge(block, n);
            return;
        }
        const int c = classOf(n);
        std::lock_guard<std::mutex> guard(m_mutex);
        std::memcpy(block, &m_free[std::size_t(c)], sizeof(void *));
        m_free[std::size_t(c)] = block;
        --m_live;
    }

    MemoryStats stats()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return {m_regionBytes, m_lockedBytes, m_live, true};
    }

private:
    // The next block of `size` bytes from the current region, a new region once it is used up.
    // What is left of a region too small for the block goes to the free lists of smaller sizes.
    void *carve(std::size_t size)
    {
        if (m_left < size) {
            while (m_left >= kMinBlock) {
                int c = classOf(m_left);
                if ((kMinBlock << c) > m_left)
                    --c;
                const std::size_t piece = kMinBlock << c;
                std::memcpy(m_next, &m_free[std::size_t(c)], sizeof(void *));
                m_free[std::size_t(c)] = m_next;
                m_next += piece;
                m_left -= piece;
            }
            const Mapping m = mapSecret(kRegionSize);
            if (!m.base)
                throw std::bad_alloc();
            noteRegion(kRegionSize, m.locked);
            m_next = static_cast<std::uint8_t *>(m.base);
            m_left = kRegionSize;
        }
        void *block = m_next;
        m_next += size;
        m_left -= size;
        return block;
    }

    void *allocateLarge(std::size_t n)
    {
        const std::size_t bytes = pageRounded(n);
        const Mapping m = mapSecret(bytes);
        if (!m.base)
            throw std::bad_alloc();
        std::lock_guard<std::mutex> guard(m_mutex);
        noteRegion(bytes, m.locked);
        if (m.locked)
            m_largeLocked.push_back(m.base);
        ++m_live;
        return m.base;
    }

    void releaseLarge(void *block, std::size_t n) noexcept
    {
        const std::size_t bytes = pageRounded(n);
        bool locked = false;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            for (auto it = m_largeLocked.begin(); it != m_largeLocked.end(); ++it) {
                if (*it == block) {
                    m_largeLocked.erase(it);
                    locked = true;
                    break;
                }
            }
            m_regionBytes -= bytes;
            if (locked)
                m_lockedBytes -= bytes;
            --m_live;
        }
        unmapSecret(block, bytes, locked);
    }

    void noteRegion(std::size_t bytes, bool locked)
    {
        m_regionBytes += bytes;
        if (locked) {
            m_lockedBytes += bytes;
        } else if (!m_toldUnlocked) {
            m_toldUnlocked = true;
            logLine("secure memory: past the limit of locked memory, secrets may be swapped out (" + std::to_string(m_lockedBytes / 1024) + " KiB locked)");
        }
    }

    std::mutex m_mutex;
    std::array<void *, kClassCount> m_free{};
    std::uint8_t *m_next = nullptr;
    std::size_t m_left = 0;
    std::vector<void *> m_largeLocked;
    std::size_t m_regionBytes = 0;
    std::size_t m_lockedBytes = 0;
    std::size_t m_live = 0;
    bool m_toldUnlocked = false;
};

// Never destroyed: secrets in static objects may be freed after main returns.
Pool &pool()
{
    static Pool *p = new Pool;
    return *p;
}

#else // CORVANE_SECURE_MALLOC

std::mutex g_liveMutex;
std::size_t g_live = 0;

#endif

} // namespace

#if !defined(CORVANE_SECURE_MALLOC)

void *allocate(std::size_t n)
{
    return pool().allocate(n);
}

void release(void *block, std::size_t n) noexcept
{
    if (block)
        pool().release(block, n);
}

MemoryStats memoryStats()
{
    return pool().stats();
}

#else

void *allocate(std::size_t n)
{
    void *p = std::calloc(1, n);
    if (!p)
        throw std::bad_alloc();
    std::lock_guard<std::mutex> guard(g_liveMutex);
    ++g_live;
    return p;
}

void release(void *block, std::size_t n) noexcept
{
    if (!block)
        return;
    sodium_memzero(block, n);
    std::free(block);
    std::lock_guard<std::mutex> guard(g_liveMutex);
    --g_live;
}

MemoryStats memoryStats()
{
    std::lock_guard<std::mutex> guard(g_liveMutex);
    MemoryStats s;
    s.liveBlocks = g_live;
    return s;
}

#endif

} // namespace corvane::secure
