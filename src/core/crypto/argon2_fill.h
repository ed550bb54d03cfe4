#pragma once
// The block layout shared by the Argon2id driver (argon2.cpp) and the AVX2 memory fill
// (argon2_avx2.cpp). Plain types only: the AVX2 file is compiled with -mavx2, and an inline
// function or template it shared with other files could end up in the program in its AVX2
// form and be called on a processor that lacks it.

#include <cstdint>

namespace corvane::argon2 {

inline constexpr std::uint32_t kBlockWords = 128; // 1 KiB blocks of 64-bit words
inline constexpr std::uint32_t kSlices = 4;       // synchronisation points per pass

struct alignas(64) Block {
    std::uint64_t v[kBlockWords];
};

// The block matrix of one derivation: `lanes` rows of `laneLength` blocks, lane after lane.
struct Layout {
    Block *memory;
    std::uint32_t lanes;
    std::uint32_t laneLength;    // kSlices * segmentLength
    std::uint32_t segmentLength; // at least 2
    std::uint32_t passes;
    std::uint32_t memoryBlocks;  // lanes * laneLength
};

// Computes the blocks of one segment (lane `lane`, slice `slice` of pass `pass`) of
// Argon2id v1.3: data-independent reference indices in the first half of the first pass,
// data-dependent ones after. Reads only blocks that the previous slices finished, so the
// segments of one slice may run at once on separate threads. Needs a processor with AVX2.
void fillSegmentAvx2(const Layout &layout, std::uint32_t pass, std::uint32_t lane, std::uint32_t slice) noexcept;

} // namespace corvane::argon2
