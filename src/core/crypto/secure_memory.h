#pragma once
// The memory behind SecretBytes. Blocks come from a few large regions that are mapped once,
// excluded from core dumps (MADV_DONTDUMP) and locked in RAM (mlock) so that they are never
// swapped out; a block is zeroed when it is freed, before anything else can reuse it. Past the
// process's lock limit a region stays unlocked, and that is logged once. Any thread may
// allocate and free.
//
// Under AddressSanitizer the blocks come from plain malloc instead, so that the sanitizer still
// sees every overflow and use after free; they are zeroed on free all the same.
//
// Not libsodium's guarded allocation per buffer: that maps several pages for every buffer
// (tens of microseconds per allocation and free), and the mappings run out at some ten
// thousand live buffers, fewer than the texts of a large vault.

#include <cstddef>

namespace corvane::secure {

// At least n bytes (n > 0), zero-filled. Throws std::bad_alloc when no memory is left.
void *allocate(std::size_t n);
// Zeroes the n bytes given to allocate(n) and returns the block. A null pointer does nothing.
void release(void *block, std::size_t n) noexcept;

struct MemoryStats {
    std::size_t regionBytes = 0;   // mapped for secrets, all regions together
    std::size_t lockedBytes = 0;   // of them locked in RAM
    std::size_t liveBlocks = 0;    // allocated and not yet released
    bool pooled = false;           // false: plain malloc (sanitizer builds, or no mapping)
};
MemoryStats memoryStats();

} // namespace corvane::secure
