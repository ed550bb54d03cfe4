#pragma once
// What every fuzz target shares: the failure that marks a broken contract, a guard that lets
// only the documented exception kinds out of a reader, and small helpers to cut a fuzz input
// into the pieces a target needs.
//
// A contract check is an ordinary function of the input bytes. It returns normally when the
// reader kept its contract and throws ContractViolation when it did not; the libFuzzer driver
// turns that into a crash (so the input is kept), and the regression test into a failure.

#include "core/crypto/bytes.h"
#include "core/base/errors.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::fuzz {

class ContractViolation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] void violated(const std::string &what);

inline void require(bool ok, const char *what)
{
    if (!ok)
        violated(what);
}

// Runs `fn`. Returns true when it returned normally, false when it threw one of `Allowed`;
// any other exception breaks the contract of `reader`.
template <typename... Allowed, typename F>
bool allowOnly(const char *reader, F &&fn)
{
    try {
        fn();
        return true;
    } catch (const ContractViolation &) {
        throw;
    } catch (const std::exception &e) {
        if ((dynamic_cast<const Allowed *>(&e) || ...))
            return false;
        violated(std::string(reader) + " threw " + errorTypeName(e) + ": " + e.what());
    }
}

// Reads a fuzz input front to back; reading past the end gives zeros and empty pieces.
class InputReader {
public:
    explicit InputReader(ByteSpan bytes) : m_bytes(bytes) {}
    std::uint8_t byte();
    std::uint64_t u64();
    ByteSpan take(std::size_t n);
    ByteSpan rest();
    std::string_view restText();
    bool atEnd() const { return m_at >= m_bytes.size(); }

private:
    ByteSpan m_bytes;
    std::size_t m_at = 0;
};

// Texts typed or pasted by a user come as UTF-16: odd modes read raw little-endian code units
// (lone surrogates and all), even modes lenient UTF-8.
QString textOf(ByteSpan bytes, std::uint8_t mode);

// RFC 3629 UTF-8 (no surrogates, no overlong forms, nothing past U+10FFFF).
bool isStrictUtf8(ByteSpan bytes);

inline std::string_view asText(ByteSpan bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

} // namespace corvane::fuzz
