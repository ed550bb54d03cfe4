// The buffers a vault of 10 000 items holds while it is open: six per item (the item key and
// five field texts, 16 to 200 bytes), allocated, filled, then freed in the order of a lock.
// Timed with the allocator behind SecretBytes, with malloc + zeroing + free, and with
// sodium_malloc / sodium_free (guarded pages per buffer). Prints the time per allocation and
// free of each and the ratios of the medians. Goal: at most 3 times malloc, and 10 000 items
// well under the 25 ms that opening them may take.
#include "common/bench_common.h"
#include "core/crypto/secure_memory.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace corvane;
using namespace corvane::bench;

namespace {

std::vector<std::size_t> bufferSizes(int items)
{
    std::vector<std::size_t> sizes;
    for (int i = 0; i < items; ++i)
        for (std::size_t s : {std::size_t(32), std::size_t(24 + i % 40), std::size_t(40 + i % 60), std::size_t(16 + i % 24),
                              std::size_t(60 + i % 140), std::size_t(33)})
            sizes.push_back(s);
    return sizes;
}

template <typename Alloc, typename Free>
double round(const std::vector<std::size_t> &sizes, std::vector<void *> &held, Alloc alloc, Free release)
{
    const auto start = SteadyClock::now();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        held[i] = alloc(sizes[i]);
        if (!held[i]) {
            for (std::size_t j = 0; j < i; ++j)
                release(held[j], sizes[j]);
            return -1;
        }
        std::memset(held[i], int(i), sizes[i]);
    }
    for (std::size_t i = 0; i < sizes.size(); ++i)
        release(held[i], sizes[i]);
    return secondsSince(start);
}

} // namespace

int main(int argc, char **argv)
{
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    if (sodium_init() < 0)
        return 1;
    const std::vector<std::size_t> sizes = bufferSizes(items);
    std::vector<void *> held(sizes.size());

    std::vector<double> ours, plain, guarded;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(round(sizes, held, [](std::size_t n) { return secure::allocate(n); },
                             [](void *p, std::size_t n) { secure::release(p, n); }));
        plain.push_back(round(sizes, held, [](std::size_t n) { return std::malloc(n); },
                              [](void *p, std::size_t n) {
                                  sodium_memzero(p, n);
                                  std::free(p);
                              }));
        guarded.push_back(round(sizes, held, [](std::size_t n) { return sodium_malloc(n); },
                                [](void *p, std::size_t) { sodium_free(p); }));
    }
    const double n = double(sizes.size());
    const double mOurs = median(ours), mPlain = median(plain), mGuarded = median(guarded);
    if (mOurs < 0 || mPlain < 0)
        return 1;
    const auto stats = secure::memoryStats();
    std::printf("items: %d, buffers: %zu, %d rounds (pooled: %s, %zu KiB mapped, %zu KiB locked)\n", items,
                sizes.size(), rounds, stats.pooled ? "yes" : "no", stats.regionBytes / 1024, stats.lockedBytes / 1024);
    std::printf("secure::allocate + release: %.3f us per buffer, %.2f ms for all\n", mOurs / n * 1e6, mOurs * 1e3);
    std::printf("malloc + zero + free:       %.3f us per buffer, %.2f ms for all\n", mPlain / n * 1e6, mPlain * 1e3);
    if (mGuarded < 0)
        std::printf("sodium_malloc: failed before %zu live buffers\n", sizes.size());
    else
        std::printf("sodium_malloc + free:       %.3f us per buffer, %.2f ms for all\n", mGuarded / n * 1e6,
                    mGuarded * 1e3);
    std::printf("ratio to malloc: %.2f\n", mOurs / mPlain);
    return 0;
}
