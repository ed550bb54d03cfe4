#pragma once
// Argon2id (RFC 9106, version 0x13) behind argon2idBlocking() in kdf.h, in two builds that
// give the same bytes:
//   hashSimd       our own: BLAKE2b (libsodium) for the initial hash and H', an AVX2 fill of
//                  the block memory, one thread per lane (at most one per processor) with a
//                  barrier between slices;
//   hashReference  libargon2, the portable build of the system library: used where the
//                  processor lacks AVX2, and as the reference the tests compare with.
// Both take their block memory from the same allocator (2 MiB-aligned, huge pages where the
// kernel allows, kept out of core dumps) and wipe it before it is unmapped.
//
// The parameters are expected to be checked already (checkKdfParams); values no Argon2id
// accepts at all are std::invalid_argument here.

#include "core/crypto/bytes.h"

#include <cstdint>

namespace corvane::argon2 {

struct Inputs {
    ByteSpan password;
    ByteSpan salt;
    ByteSpan secret;         // the optional secret value K
    ByteSpan associatedData; // the optional associated data X
    std::uint32_t memoryKiB = 0;
    std::uint32_t passes = 0;
    std::uint32_t lanes = 0;
    // At most this many threads fill the lanes (0: one per lane, at most one per processor).
    std::uint32_t maxThreads = 0;
};

inline constexpr std::size_t kTagSize = 32;

// Whether hashSimd can run here (AVX2, checked once at run time).
bool simdAvailable() noexcept;

// 32-byte tags. hashSimd must only be called where simdAvailable() is true. Failures (no
// memory) are KdfException; neither function logs or keeps any of its inputs.
SecretBytes hashSimd(const Inputs &in);
SecretBytes hashReference(const Inputs &in);

} // namespace corvane::argon2
