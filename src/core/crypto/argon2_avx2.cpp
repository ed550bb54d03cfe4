// The Argon2id memory fill with AVX2. Compiled with -mavx2 and only ever called after a run
// time check of the processor, so everything here but fillSegmentAvx2 has internal linkage
// and nothing from the standard library is used (see argon2_fill.h).
//
// The compression G works on a block as an 8x8 matrix of 16-byte registers: the BLAKE2b
// round P with the BlaMka multiplication is applied to each row, then to each column. A
// 256-bit register holds four 64-bit words, so one row of 16 words is four registers and
// the four column-wise quarter rounds of P run side by side; the diagonal step rotates the
// words across the register. Columns are gathered two at a time by swapping 128-bit halves.

#include "core/crypto/argon2_fill.h"

#include <immintrin.h>

namespace corvane::argon2 {

namespace {

#define CORVANE_AVX2_INLINE inline __attribute__((always_inline))

// x + y + 2 * lo32(x) * lo32(y), per 64-bit word.
CORVANE_AVX2_INLINE __m256i blamka(__m256i x, __m256i y)
{
    const __m256i xy = _mm256_mul_epu32(x, y);
    return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(xy, xy));
}

CORVANE_AVX2_INLINE __m256i rotr32(__m256i x)
{
    return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}

CORVANE_AVX2_INLINE __m256i rotr24(__m256i x)
{
    const __m256i bytes = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, //
                                           3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
    return _mm256_shuffle_epi8(x, bytes);
}

CORVANE_AVX2_INLINE __m256i rotr16(__m256i x)
{
    const __m256i bytes = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, //
                                           2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
    return _mm256_shuffle_epi8(x, bytes);
}

CORVANE_AVX2_INLINE __m256i rotr63(__m256i x)
{
    return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

// Four quarter rounds at once: lane k of a, b, c, d holds the k-th of the four word groups.
CORVANE_AVX2_INLINE void quarter(__m256i &a, __m256i &b, __m256i &c, __m256i &d)
{
    a = blamka(a, b);
    d = rotr32(_mm256_xor_si256(d, a));
    c = blamka(c, d);
    b = rotr24(_mm256_xor_si256(b, c));
    a = blamka(a, b);
    d = rotr16(_mm256_xor_si256(d, a));
    c = blamka(c, d);
    b = rotr63(_mm256_xor_si256(b, c));
}

// P on 16 words v0..v15 held as a = v0..v3, b = v4..v7, c = v8..v11, d = v12..v15: the
// column step, then the diagonal step on words rotated into line and back.
CORVANE_AVX2_INLINE void permute(__m256i &a, __m256i &b, __m256i &c, __m256i &d)
{
    quarter(a, b, c, d);
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
    quarter(a, b, c, d);
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

// Gathers columns 2j and 2j+1 and applies P to both. Register j of each row holds words
// 4j..4j+3, the two 16-byte registers of those columns: column 2j takes the low halves of
// rows 0..7 in pairs, 2j+1 the high ones.
CORVANE_AVX2_INLINE void columnPair(__m256i *s, int j)
{
    __m256i a0 = _mm256_permute2x128_si256(s[j], s[4 + j], 0x20);
    __m256i a1 = _mm256_permute2x128_si256(s[j], s[4 + j], 0x31);
    __m256i b0 = _mm256_permute2x128_si256(s[8 + j], s[12 + j], 0x20);
    __m256i b1 = _mm256_permute2x128_si256(s[8 + j], s[12 + j], 0x31);
    __m256i c0 = _mm256_permute2x128_si256(s[16 + j], s[20 + j], 0x20);
    __m256i c1 = _mm256_permute2x128_si256(s[16 + j], s[20 + j], 0x31);
    __m256i d0 = _mm256_permute2x128_si256(s[24 + j], s[28 + j], 0x20);
    __m256i d1 = _mm256_permute2x128_si256(s[24 + j], s[28 + j], 0x31);
    permute(a0, b0, c0, d0);
    permute(a1, b1, c1, d1);
    s[j] = _mm256_permute2x128_si256(a0, a1, 0x20);
    s[4 + j] = _mm256_permute2x128_si256(a0, a1, 0x31);
    s[8 + j] = _mm256_permute2x128_si256(b0, b1, 0x20);
    s[12 + j] = _mm256_permute2x128_si256(b0, b1, 0x31);
    s[16 + j] = _mm256_permute2x128_si256(c0, c1, 0x20);
    s[20 + j] = _mm256_permute2x128_si256(c0, c1, 0x31);
    s[24 + j] = _mm256_permute2x128_si256(d0, d1, 0x20);
    s[28 + j] = _mm256_permute2x128_si256(d0, d1, 0x31);
}

// next = G(prev, ref), XORed into the block already at next when `withXor` (passes after
// the first). next may be ref: both inputs are read before anything is stored.
//
// The first word of the result is final once the first column pair is done; it picks the
// reference block of the next step, so `firstWord` gets it there and can start loading
// that block from memory while the other three column pairs are computed.
template <typename FirstWord>
CORVANE_AVX2_INLINE void fillBlock(const Block *prev, const Block *ref, Block *next, bool withXor,
                                   FirstWord &&firstWord)
{
    const auto *x = reinterpret_cast<const __m256i *>(prev->v);
    const auto *y = reinterpret_cast<const __m256i *>(ref->v);
    auto *z = reinterpret_cast<__m256i *>(next->v);

    // s: the working matrix, four registers per row; r: what the result is XORed with.
    __m256i s[32];
    __m256i r[32];
    for (int k = 0; k < 32; ++k) {
        s[k] = _mm256_xor_si256(_mm256_load_si256(x + k), _mm256_load_si256(y + k));
        r[k] = withXor ? _mm256_xor_si256(s[k], _mm256_load_si256(z + k)) : s[k];
    }

    for (int row = 0; row < 8; ++row)
        permute(s[4 * row], s[4 * row + 1], s[4 * row + 2], s[4 * row + 3]);

    columnPair(s, 0);
    firstWord(std::uint64_t(_mm_cvtsi128_si64(_mm256_castsi256_si128(_mm256_xor_si256(s[0], r[0])))));
    columnPair(s, 1);
    columnPair(s, 2);
    columnPair(s, 3);

    for (int k = 0; k < 32; ++k)
        _mm256_store_si256(z + k, _mm256_xor_si256(s[k], r[k]));
}

CORVANE_AVX2_INLINE void fillBlock(const Block *prev, const Block *ref, Block *next, bool withXor)
{
    fillBlock(prev, ref, next, withXor, [](std::uint64_t) {});
}

// Asks for a whole block ahead of its use.
CORVANE_AVX2_INLINE void prefetchBlock(const Block *block)
{
    const char *p = reinterpret_cast<const char *>(block->v);
    for (int line = 0; line < 16; ++line)
        _mm_prefetch(p + 64 * line, _MM_HINT_T0);
}

// The data-independent reference indices of a segment: G(0, G(0, Z)) of the counter block
// Z, 128 pseudo-random words per block. Built from public values only.
struct AddressStream {
    Block zero;
    Block input;
    Block addresses;

    AddressStream(const Layout &layout, std::uint32_t pass, std::uint32_t lane, std::uint32_t slice)
    {
        for (std::uint32_t k = 0; k < kBlockWords; ++k)
            zero.v[k] = input.v[k] = 0;
        input.v[0] = pass;
        input.v[1] = lane;
        input.v[2] = slice;
        input.v[3] = layout.memoryBlocks;
        input.v[4] = layout.passes;
        input.v[5] = 2; // Argon2id
    }

    void next()
    {
        ++input.v[6];
        fillBlock(&zero, &input, &addresses, false);
        fillBlock(&zero, &addresses, &addresses, false);
    }
};

// Where in the reference lane block `index` of the segment takes its second input: the
// blocks finished so far (the current segment too in the own lane, but not the block just
// before), picked with the non-uniform map of the 32-bit value j1.
CORVANE_AVX2_INLINE std::uint32_t referenceIndex(const Layout &layout, std::uint32_t pass, std::uint32_t slice,
                                                 std::uint32_t index, std::uint32_t j1, bool sameLane)
{
    const std::uint32_t seg = layout.segmentLength;
    std::uint32_t areaSize;
    if (pass == 0)
        areaSize = sameLane ? slice * seg + index - 1 : slice * seg - (index == 0 ? 1 : 0);
    else
        areaSize = sameLane ? layout.laneLength - seg + index - 1 : layout.laneLength - seg - (index == 0 ? 1 : 0);

    std::uint64_t x = j1;
    x = (x * x) >> 32;
    const std::uint64_t relative = areaSize - 1 - ((std::uint64_t(areaSize) * x) >> 32);
    const std::uint64_t start = (pass == 0 || slice == kSlices - 1) ? 0 : std::uint64_t(slice + 1) * seg;
    return std::uint32_t((start + relative) % layout.laneLength);
}

} // namespace

void fillSegmentAvx2(const Layout &layout, std::uint32_t pass, std::uint32_t lane, std::uint32_t slice) noexcept
{
    Block *const memory = layout.memory;
    const bool independent = pass == 0 && slice < kSlices / 2;
    // The first two blocks of every lane come from the initial hash.
    const std::uint32_t first = (pass == 0 && slice == 0) ? 2 : 0;
    const std::uint32_t laneStart = lane * layout.laneLength;

    // The block that the pseudo-random value `random` picks for block `index` of the segment.
    auto referenceOf = [&](std::uint64_t random, std::uint32_t index) {
        const std::uint32_t refLane =
            (pass == 0 && slice == 0) ? lane : std::uint32_t((random >> 32) % layout.lanes);
        const std::uint32_t refIndex =
            referenceIndex(layout, pass, slice, index, std::uint32_t(random), refLane == lane);
        return memory + std::uint64_t(refLane) * layout.laneLength + refIndex;
    };
    auto previousOf = [&](std::uint32_t position) {
        return memory + laneStart + (position == 0 ? layout.laneLength - 1 : position - 1);
    };
    const std::uint32_t firstPosition = slice * layout.segmentLength + first; // within the lane

    if (independent) {
        AddressStream stream(layout, pass, lane, slice);
        if (first != 0)
            stream.next();
        std::uint32_t position = firstPosition;
        for (std::uint32_t index = first; index < layout.segmentLength; ++index, ++position) {
            if (index % kBlockWords == 0)
                stream.next();
            const Block *ref = referenceOf(stream.addresses.v[index % kBlockWords], index);
            const std::uint32_t following = index + 1;
            if (following < layout.segmentLength && following % kBlockWords != 0)
                prefetchBlock(referenceOf(stream.addresses.v[following % kBlockWords], following));
            fillBlock(previousOf(position), ref, memory + laneStart + position, false);
        }
        return;
    }

    // Data-dependent: the first word of each new block picks the reference of the next.
    const Block *ref = referenceOf(previousOf(firstPosition)->v[0], first);
    std::uint32_t position = firstPosition;
    for (std::uint32_t index = first; index < layout.segmentLength; ++index, ++position) {
        const Block *nextRef = nullptr;
        const std::uint32_t following = index + 1;
        fillBlock(previousOf(position), ref, memory + laneStart + position, pass != 0, [&](std::uint64_t word) {
            if (following < layout.segmentLength) {
                nextRef = referenceOf(word, following);
                prefetchBlock(nextRef);
            }
        });
        ref = nextRef;
    }
}

} // namespace corvane::argon2
