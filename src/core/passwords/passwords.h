#pragma once
// Password generator and strength estimate.
//
// Every random choice draws one byte at a time from a byte source and rejects the bytes that
// would bias it, so the output for a given byte stream is fixed: the generator screen and the
// item editor use the system source, tests pass a scripted one.
//
// Generated passwords come back as QString because their callers put them straight into
// text fields, which hold QString anyway.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace corvane {

// Fills the span with uniformly random bytes.
using ByteSource = std::function<void(std::span<std::uint8_t>)>;

// The operating system's secure source, shared with randomBytes().
const ByteSource &systemByteSource();

enum class GeneratorMode { password, pronounceable, pin };

// "GeneratorMode.password"
std::string generatorModeText(GeneratorMode mode);

struct GeneratorOptions {
    GeneratorMode mode;
    int length;
    bool digits;
    bool symbols;
    bool uppercase;

    // Each member given replaces the current one; the others stay.
    GeneratorOptions copyWith(std::optional<GeneratorMode> mode = {}, std::optional<int> length = {},
                              std::optional<bool> digits = {}, std::optional<bool> symbols = {},
                              std::optional<bool> uppercase = {}) const;
    bool operator==(const GeneratorOptions &) const = default;
};

enum class Strength { veryWeak, weak, medium, good, strong, excellent };

// "Strength.veryWeak"
std::string strengthText(Strength strength);

struct EntropyEstimate {
    double bits;
    Strength strength;
};

// Password lengths are clamped to 8..128 and PIN lengths to 4..12. A pronounceable password
// has exactly the length asked for; a negative one, or one above kMaxPronounceableLength, is
// a fault of the caller (std::invalid_argument).
inline constexpr int kMaxPronounceableLength = 4096;

QString generatePassword(const GeneratorOptions &options, const ByteSource &source = systemByteSource());

// Bits from the character classes used and the length, where a character equal or next to
// the one before it counts half. Counts UTF-16 code units.
EntropyEstimate estimateEntropy(const QString &password);

namespace detail {
// An integer in 0..n-1 by rejection: bytes at or above 256 - (256 mod n) are drawn again.
// n must lie in 1..256 (std::invalid_argument otherwise).
int randomBelow(int n, const ByteSource &source);
// The level of a bit count; each limit (28, 40, 60, 80, 100) belongs to the level above it.
Strength strengthForBits(double bits);
} // namespace detail

} // namespace corvane
