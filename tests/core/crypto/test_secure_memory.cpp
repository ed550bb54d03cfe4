#include "core/crypto/bytes.h"
#include "core/crypto/secure_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

bool allZero(const std::uint8_t *p, std::size_t n)
{
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// The flags of the mapping that holds `p`, from /proc/self/smaps ("dd" marks one that core
// dumps leave out), or "" when none holds it.
std::string vmFlagsOf(const void *p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

bool pooled()
{
    return secure::memoryStats().pooled;
}

} // namespace

// Sizes around every block boundary and past the largest pooled block: each buffer comes back
// zero-filled, is usable to its last byte, and a freed block is zero before it is handed out
// again (checked on the same address, which the free list hands back first).
TEST(SecureMemory, BlocksStartZeroedAndAreZeroedWhenFreed)
{
    for (std::size_t n : {std::size_t(1), std::size_t(31), std::size_t(32), std::size_t(33), std::size_t(4096),
                          std::size_t(65536), std::size_t(65537), std::size_t(3 << 20)}) {
        SCOPED_TRACE(n);
        auto *p = static_cast<std::uint8_t *>(secure::allocate(n));
        ASSERT_TRUE(allZero(p, n));
        std::memset(p, 0xA5, n);
        secure::release(p, n);
        if (pooled() && n <= 65536) {
            // The block is back on its free list; only the link to the next free block is set.
            EXPECT_TRUE(allZero(p + sizeof(void *), n > sizeof(void *) ? n - sizeof(void *) : 0));
            auto *again = static_cast<std::uint8_t *>(secure::allocate(n));
            EXPECT_EQ(again, p);
            EXPECT_TRUE(allZero(again, n));
            secure::release(again, n);
        }
    }
}

// A SecretBytes that is cleared, moved over or destroyed leaves zeros where its bytes were.
TEST(SecureMemory, SecretBytesLeaveNothingBehind)
{
    if (!pooled())
        GTEST_SKIP() << "plain malloc under the sanitizers";
    const std::uint8_t *where = nullptr;
    {
        SecretBytes key = randomBytes(48);
        where = key.data();
        SecretBytes other = SecretBytes::fromString("something else entirely, longer than 48 bytes....");
        key = std::move(other); // the old bytes of `key` are released here
        EXPECT_TRUE(allZero(where + sizeof(void *), 48 - sizeof(void *)));
        where = key.data();
    }
    EXPECT_TRUE(allZero(where + sizeof(void *), 48 - sizeof(void *)));
}

// The regions are left out of core dumps and, within the lock limit, locked in RAM.
TEST(SecureMemory, RegionsAreLeftOutOfCoreDumps)
{
    if (!pooled())
        GTEST_SKIP() << "plain malloc under the sanitizers";
    SecretBytes small(64), large(1 << 20);
    for (const void *p : {static_cast<const void *>(small.data()), static_cast<const void *>(large.data())}) {
        const std::string flags = vmFlagsOf(p);
        EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
    }
    const auto stats = secure::memoryStats();
    rlimit lockLimit{};
    getrlimit(RLIMIT_MEMLOCK, &lockLimit);
    if (lockLimit.rlim_cur >= (4u << 20)) {
        EXPECT_GT(stats.lockedBytes, 0u);
    }
    EXPECT_LE(stats.lockedBytes, stats.regionBytes);
}

// Envelopes are opened on workers: buffers allocated and freed from several threads at once
// neither collide nor get lost.
TEST(SecureMemory, ManyThreadsAllocateAndFree)
{
    const std::size_t liveBefore = secure::memoryStats().liveBlocks;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &bad] {
            std::vector<SecretBytes> held;
            for (int i = 0; i < 4000; ++i) {
                SecretBytes b(std::size_t(16 + (i * 37 + t) % 700));
                std::memset(b.data(), t + 1, b.size());
                held.push_back(std::move(b));
                if (i % 3 == 0)
                    held.erase(held.begin());
            }
            for (const SecretBytes &b : held)
                if (!std::all_of(b.data(), b.data() + b.size(), [t](std::uint8_t x) { return x == t + 1; }))
                    ++bad;
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(secure::memoryStats().liveBlocks, liveBefore);
}
