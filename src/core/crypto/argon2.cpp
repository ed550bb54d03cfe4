#include "core/crypto/argon2.h"

#include "core/crypto/argon2_fill.h"
#include "core/crypto/kdf.h"

#include <argon2.h>
#include <sodium.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <barrier>
#include <bit>
#include <cstring>
#include <latch>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane::argon2 {

namespace {

// ---- block memory ---------------------------------------------------------------------
//
// Touching 64 MiB of fresh 4 KiB pages costs more than much of the hashing; 2 MiB-aligned
// memory marked for huge pages faults in a few dozen times instead of sixteen thousand. The
// blocks hold password-derived state, so they are kept out of core dumps and wiped before
// they are unmapped.

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t roundUpToHugePage(std::size_t n)
{
    return (n + kHugePage - 1) & ~(kHugePage - 1);
}

#if defined(_WIN32)
// Windows has no dump exclusion per mapping; the process keeps error reporting from taking
// dumps at all (platform/hardening).
void *mapBlocks(std::size_t bytes) noexcept
{
    return VirtualAlloc(nullptr, roundUpToHugePage(bytes), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmapBlocks(void *blocks, std::size_t) noexcept
{
    if (blocks)
        VirtualFree(blocks, 0, MEM_RELEASE);
}
#else
void *mapBlocks(std::size_t bytes) noexcept
{
    const std::size_t length = roundUpToHugePage(bytes);
    const std::size_t reserve = length + kHugePage;
    void *raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (base + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    const std::size_t head = aligned - base;
    const std::size_t tail = reserve - head - length;
    if (head)
        munmap(raw, head);
    if (tail)
        munmap(reinterpret_cast<void *>(aligned + length), tail);
    void *blocks = reinterpret_cast<void *>(aligned);
    madvise(blocks, length, MADV_HUGEPAGE); // no effect where huge pages are off
    madvise(blocks, length, MADV_DONTDUMP);
    return blocks;
}

void unmapBlocks(void *blocks, std::size_t bytes) noexcept
{
    if (blocks)
        munmap(blocks, roundUpToHugePage(bytes));
}
#endif

// libargon2's allocator hooks; libargon2 wipes the blocks before it hands them back.
int allocateForLibargon2(std::uint8_t **memory, std::size_t bytes)
{
    void *blocks = mapBlocks(bytes);
    if (!blocks)
        return ARGON2_MEMORY_ALLOCATION_ERROR;
    *memory = static_cast<std::uint8_t *>(blocks);
    return ARGON2_OK;
}

void freeForLibargon2(std::uint8_t *memory, std::size_t bytes)
{
    unmapBlocks(memory, bytes);
}

// Our own blocks: wiped on the way out unless the derivation has wiped them already (its
// threads wipe their lanes in parallel, which is much faster than one thread doing it here).
class BlockMemory {
public:
    explicit BlockMemory(std::size_t bytes) : m_bytes(bytes), m_blocks(static_cast<Block *>(mapBlocks(bytes)))
    {
        if (!m_blocks)
            throw KdfException("argon2id failed: memory allocation error");
    }
    ~BlockMemory()
    {
        if (!m_wiped)
            sodium_memzero(m_blocks, m_bytes);
        unmapBlocks(m_blocks, m_bytes);
    }
    BlockMemory(const BlockMemory &) = delete;
    BlockMemory &operator=(const BlockMemory &) = delete;

    Block *blocks() const noexcept { return m_blocks; }
    void markWiped() noexcept { m_wiped = true; }

private:
    std::size_t m_bytes;
    Block *m_blocks;
    bool m_wiped = false;
};

// ---- checks ---------------------------------------------------------------------------

void checkInputs(const Inputs &in)
{
    constexpr std::size_t maxSize = std::numeric_limits<std::uint32_t>::max();
    if (in.lanes < 1 || in.lanes > 0xFFFFFF)
        throw std::invalid_argument("argon2id: lanes out of range");
    if (in.memoryKiB / 8 < in.lanes)
        throw std::invalid_argument("argon2id: memory below 8 KiB per lane");
    if (in.passes < 1)
        throw std::invalid_argument("argon2id: no passes");
    if (in.salt.size() < 8 || in.salt.size() > maxSize)
        throw std::invalid_argument("argon2id: salt length out of range");
    if (in.password.size() > maxSize)
        throw std::invalid_argument("password too long");
    if (in.secret.size() > maxSize || in.associatedData.size() > maxSize)
        throw std::invalid_argument("argon2id: secret or associated data too long");
}

} // namespace

// ---- libargon2 ------------------------------------------------------------------------

SecretBytes hashReference(const Inputs &in)
{
    checkInputs(in);
    // libargon2 wipes the password and secret it is given (the CLEAR flags): give it copies
    // of our own, which are zeroed again when they go out of scope.
    SecretBytes pwd(in.password);
    SecretBytes secret(in.secret);
    SecretBytes out(kTagSize);

    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = std::uint32_t(out.size());
    ctx.pwd = pwd.data();
    ctx.pwdlen = std::uint32_t(pwd.size());
    ctx.salt = const_cast<std::uint8_t *>(in.salt.data()); // read only
    ctx.saltlen = std::uint32_t(in.salt.size());
    ctx.secret = secret.data();
    ctx.secretlen = std::uint32_t(secret.size());
    ctx.ad = const_cast<std::uint8_t *>(in.associatedData.data()); // read only
    ctx.adlen = std::uint32_t(in.associatedData.size());
    ctx.t_cost = in.passes;
    ctx.m_cost = in.memoryKiB;
    ctx.lanes = in.lanes;
    ctx.threads = in.maxThreads ? std::min(in.maxThreads, in.lanes) : in.lanes;
    ctx.version = ARGON2_VERSION_13;
    ctx.allocate_cbk = &allocateForLibargon2;
    ctx.free_cbk = &freeForLibargon2;
    ctx.flags = ARGON2_FLAG_CLEAR_PASSWORD | ARGON2_FLAG_CLEAR_SECRET;

    const int rc = argon2_ctx(&ctx, Argon2_id);
    if (rc != ARGON2_OK)
        throw KdfException(std::string("argon2id failed: ") + argon2_error_message(rc));
    return out;
}

// ---- our own --------------------------------------------------------------------------

#if defined(CORVANE_ARGON2_AVX2)

static_assert(std::endian::native == std::endian::little, "blocks are read as little-endian words");
static_assert(sizeof(Block) == 1024);

namespace {

void store32(std::uint8_t *out, std::uint32_t v) noexcept
{
    out[0] = std::uint8_t(v);
    out[1] = std::uint8_t(v >> 8);
    out[2] = std::uint8_t(v >> 16);
    out[3] = std::uint8_t(v >> 24);
}

// BLAKE2b state that is wiped whatever happens: it holds password-derived bytes.
class Blake2b {
public:
    explicit Blake2b(std::size_t outLen)
    {
        if (crypto_generichash_blake2b_init(&m_state, nullptr, 0, outLen) != 0)
            throw std::logic_error("BLAKE2b output length out of range");
    }
    ~Blake2b() { sodium_memzero(&m_state, sizeof m_state); }
    Blake2b(const Blake2b &) = delete;
    Blake2b &operator=(const Blake2b &) = delete;

    void update(const std::uint8_t *data, std::size_t size) noexcept
    {
        if (size)
            crypto_generichash_blake2b_update(&m_state, data, size);
    }
    void update(ByteSpan bytes) noexcept { update(bytes.data(), bytes.size()); }
    void update32(std::uint32_t v) noexcept
    {
        std::uint8_t le[4];
        store32(le, v);
        update(le, sizeof le);
    }
    // Prefixed by its length, as every variable-length input of the initial hash is.
    void updateSized(ByteSpan bytes) noexcept
    {
        update32(std::uint32_t(bytes.size()));
        update(bytes);
    }
    void final(std::uint8_t *out, std::size_t outLen) noexcept
    {
        crypto_generichash_blake2b_final(&m_state, out, outLen);
    }

private:
    crypto_generichash_blake2b_state m_state;
};

// H': BLAKE2b stretched to any length. Up to 64 bytes, one hash of LE32(length) || input;
// longer outputs chain 64-byte hashes and keep the first half of each, then the whole last.
// Output lengths below 16 are refused (libsodium's minimum); only 32 and 1024 are used.
void hashLong(std::uint8_t *out, std::uint32_t outLen, ByteSpan input)
{
    if (outLen <= crypto_generichash_blake2b_BYTES_MAX) {
        Blake2b h(outLen);
        h.update32(outLen);
        h.update(input);
        h.final(out, outLen);
        return;
    }
    constexpr std::size_t full = crypto_generichash_blake2b_BYTES_MAX;
    std::uint8_t v[full];
    {
        Blake2b h(full);
        h.update32(outLen);
        h.update(input);
        h.final(v, full);
    }
    std::memcpy(out, v, full / 2);
    out += full / 2;
    std::uint32_t remaining = outLen - full / 2;
    std::uint8_t next[full];
    while (remaining > full) {
        crypto_generichash_blake2b(next, full, v, full, nullptr, 0);
        std::memcpy(v, next, full);
        std::memcpy(out, v, full / 2);
        out += full / 2;
        remaining -= full / 2;
    }
    crypto_generichash_blake2b(out, remaining, v, full, nullptr, 0);
    sodium_memzero(v, sizeof v);
    sodium_memzero(next, sizeof next);
}

// H0 of every input and parameter; followed by a block and a lane number, it seeds the
// first two blocks of each lane.
constexpr std::size_t kH0Size = 64;
constexpr std::size_t kSeedSize = kH0Size + 8;

void initialHash(const Inputs &in, std::uint8_t *h0)
{
    Blake2b h(kH0Size);
    h.update32(in.lanes);
    h.update32(std::uint32_t(kTagSize));
    h.update32(in.memoryKiB);
    h.update32(in.passes);
    h.update32(ARGON2_VERSION_13);
    h.update32(Argon2_id);
    h.updateSized(in.password);
    h.updateSized(in.salt);
    h.updateSized(in.secret);
    h.updateSized(in.associatedData);
    h.final(h0, kH0Size);
}

// Block j of lane l starts as H'(H0 || LE32(j) || LE32(l)), for j = 0 and 1. Each filler
// thread seeds its own lanes, so the first pages of the lanes fault in side by side.
void seedLane(const Layout &layout, const std::uint8_t *h0, std::uint32_t lane) noexcept
{
    std::uint8_t seed[kSeedSize];
    std::memcpy(seed, h0, kH0Size);
    store32(seed + kH0Size + 4, lane);
    for (std::uint32_t j = 0; j < 2; ++j) {
        store32(seed + kH0Size, j);
        hashLong(reinterpret_cast<std::uint8_t *>(layout.memory + std::size_t(lane) * layout.laneLength + j),
                 sizeof(Block), ByteSpan(seed, sizeof seed));
    }
    sodium_memzero(seed, sizeof seed);
}

// One filler thread's share: the lanes w, w + stride, ... for each w in [from, to), slice by
// slice, meeting the others at the barrier after each slice. Once every slice is done it
// wipes its lanes, all but the last block, which the final hash still reads.
void fillLanes(const Layout &layout, const std::uint8_t *h0, std::barrier<> &sync, std::uint32_t stride,
               std::uint32_t from, std::uint32_t to) noexcept
{
    for (std::uint32_t pass = 0; pass < layout.passes; ++pass) {
        for (std::uint32_t slice = 0; slice < kSlices; ++slice) {
            for (std::uint32_t w = from; w < to; ++w) {
                for (std::uint32_t lane = w; lane < layout.lanes; lane += stride) {
                    if (pass == 0 && slice == 0)
                        seedLane(layout, h0, lane);
                    fillSegmentAvx2(layout, pass, lane, slice);
                }
            }
            sync.arrive_and_wait();
        }
    }
    for (std::uint32_t w = from; w < to; ++w)
        for (std::uint32_t lane = w; lane < layout.lanes; lane += stride)
            sodium_memzero(layout.memory + std::size_t(lane) * layout.laneLength,
                           std::size_t(layout.laneLength - 1) * sizeof(Block));
}

// Fills the whole matrix with `wanted` threads, the calling one included. The segments of
// one slice are independent, so any thread may take any lane; if the system refuses a
// thread, the calling thread takes over its lanes and the result is the same.
void fillMemory(const Layout &layout, const std::uint8_t *h0, std::uint32_t wanted)
{
    struct Crew {
        std::latch start{1};
        std::optional<std::barrier<>> sync;
        bool abandoned = false;
    } crew;

    std::vector<std::thread> threads;
    threads.reserve(wanted - 1);
    for (std::uint32_t k = 0; k + 1 < wanted; ++k) {
        try {
            threads.emplace_back([&crew, &layout, h0, wanted, k] {
                crew.start.wait();
                if (!crew.abandoned)
                    fillLanes(layout, h0, *crew.sync, wanted, k, k + 1);
            });
        } catch (const std::system_error &) {
            break;
        }
    }
    const auto started = std::uint32_t(threads.size());
    try {
        crew.sync.emplace(std::ptrdiff_t(started) + 1);
    } catch (...) {
        crew.abandoned = true;
        crew.start.count_down();
        for (std::thread &t : threads)
            t.join();
        throw;
    }
    crew.start.count_down();
    fillLanes(layout, h0, *crew.sync, wanted, started, wanted);
    for (std::thread &t : threads)
        t.join();
}

} // namespace

bool simdAvailable() noexcept
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

SecretBytes hashSimd(const Inputs &in)
{
    checkInputs(in);
    if (!simdAvailable())
        throw std::logic_error("argon2id: this processor lacks AVX2");
    static const int sodiumReady = sodium_init(); // picks libsodium's fastest BLAKE2b
    (void)sodiumReady;

    // The memory is rounded down to a multiple of four blocks per lane.
    Layout layout{};
    layout.lanes = in.lanes;
    layout.segmentLength = in.memoryKiB / (kSlices * in.lanes);
    layout.laneLength = layout.segmentLength * kSlices;
    layout.passes = in.passes;
    layout.memoryBlocks = layout.laneLength * in.lanes;
    BlockMemory memory(std::size_t(layout.memoryBlocks) * sizeof(Block));
    layout.memory = memory.blocks();

    SecretBytes h0(kH0Size);
    initialHash(in, h0.data());

    static const std::uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
    std::uint32_t threads = std::min(in.lanes, processors);
    if (in.maxThreads)
        threads = std::min(threads, in.maxThreads);
    fillMemory(layout, h0.data(), threads);

    // The tag is H' of the XOR of the last block of every lane.
    SecretBytes last(sizeof(Block));
    for (std::uint32_t lane = 0; lane < in.lanes; ++lane) {
        Block &block = layout.memory[std::size_t(lane) * layout.laneLength + layout.laneLength - 1];
        for (std::uint32_t k = 0; k < kBlockWords; ++k) {
            std::uint64_t word;
            std::memcpy(&word, last.data() + 8 * k, 8);
            word ^= block.v[k];
            std::memcpy(last.data() + 8 * k, &word, 8);
        }
        sodium_memzero(&block, sizeof block);
    }
    memory.markWiped();

    SecretBytes tag(kTagSize);
    hashLong(tag.data(), std::uint32_t(kTagSize), last.span());
    return tag;
}

#else

bool simdAvailable() noexcept
{
    return false;
}

SecretBytes hashSimd(const Inputs &)
{
    throw std::logic_error("argon2id: no AVX2 build on this architecture");
}

#endif

} // namespace corvane::argon2
