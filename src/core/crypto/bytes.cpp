#include "core/crypto/bytes.h"

#include "core/base/errors.h"
#include "core/crypto/secure_memory.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

namespace corvane {

namespace {
void ensureSodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            std::abort(); // no secure random source: nothing in the vault can work
    });
}

std::uint8_t *allocate(std::size_t n)
{
    if (n == 0)
        return nullptr;
    return static_cast<std::uint8_t *>(secure::allocate(n));
}
} // namespace

SecretBytes::SecretBytes(std::size_t size) : m_data(allocate(size)), m_size(size) {}

SecretBytes::SecretBytes(ByteSpan bytes) : m_data(allocate(bytes.size())), m_size(bytes.size())
{
    if (m_data)
        std::memcpy(m_data, bytes.data(), m_size);
}

SecretBytes SecretBytes::fromString(std::string_view text)
{
    return SecretBytes(asBytes(text));
}

SecretBytes::~SecretBytes()
{
    clear();
}

SecretBytes::SecretBytes(SecretBytes &&other) noexcept : m_data(other.m_data), m_size(other.m_size)
{
    other.m_data = nullptr;
    other.m_size = 0;
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        clear();
        m_data = other.m_data;
        m_size = other.m_size;
        other.m_data = nullptr;
        other.m_size = 0;
    }
    return *this;
}

void SecretBytes::wipe() noexcept
{
    if (m_data)
        sodium_memzero(m_data, m_size);
}

void SecretBytes::clear() noexcept
{
    secure::release(m_data, m_size); // zeroes the bytes first
    m_data = nullptr;
    m_size = 0;
}

bool SecretBytes::operator==(const SecretBytes &other) const noexcept
{
    if (m_size != other.m_size)
        return false;
    if (m_size == 0)
        return true;
    return sodium_memcmp(m_data, other.m_data, m_size) == 0;
}

void fillRandom(std::span<std::uint8_t> out)
{
    ensureSodium();
    if (!out.empty())
        randombytes_buf(out.data(), out.size());
}

SecretBytes randomBytes(std::size_t n)
{
    SecretBytes b(n);
    fillRandom(b.mutableSpan());
    return b;
}

void zeroBytes(SecretBytes *bytes) noexcept
{
    if (bytes)
        bytes->wipe();
}

void zeroBytes(std::span<std::uint8_t> bytes) noexcept
{
    if (!bytes.empty())
        sodium_memzero(bytes.data(), bytes.size());
}

void zeroString(std::string &text) noexcept
{
    if (!text.empty())
        sodium_memzero(text.data(), text.size());
    text.clear();
}

SecretBytes concatBytes(std::initializer_list<ByteSpan> parts)
{
    std::size_t total = 0;
    for (auto p : parts)
        total += p.size();
    SecretBytes out(total);
    std::size_t at = 0;
    for (auto p : parts) {
        if (!p.empty())
            std::memcpy(out.data() + at, p.data(), p.size());
        at += p.size();
    }
    return out;
}

// Base64 by table rather than libsodium's constant-time codec: what goes through here is
// mostly ciphertext (sealed strings, item envelopes), and opening a vault decodes thousands
// of them, where the constant-time codec was the largest cost. The rules are the same as
// libsodium's original variant: standard alphabet, padding required, no white space, and
// the unused bits of the last symbol must be zero.
namespace {
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One table per position in a quartet, with the symbol's six bits already shifted into
// place, so a quartet decodes with four lookups and three ORs. A symbol outside the
// alphabet sets a bit above the 24 data bits in every table.
constexpr std::uint32_t kBase64Invalid = 0x01000000;
struct Base64Tables {
    std::uint32_t at[4][256];
    constexpr Base64Tables() : at{}
    {
        for (int pos = 0; pos < 4; ++pos)
            for (auto &v : at[pos])
                v = kBase64Invalid;
        for (int i = 0; i < 64; ++i) {
            const auto c = static_cast<unsigned char>(kBase64Alphabet[i]);
            for (int pos = 0; pos < 4; ++pos)
                at[pos][c] = std::uint32_t(i) << (18 - 6 * pos);
        }
    }
};
constexpr Base64Tables kBase64Tables;

[[noreturn]] void invalidBase64()
{
    throw FormatException("invalid base64");
}
} // namespace

std::string toBase64(ByteSpan bytes)
{
    std::string out((bytes.size() + 2) / 3 * 4, '\0');
    const std::uint8_t *in = bytes.data();
    char *o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        o[0] = kBase64Alphabet[v >> 18];
        o[1] = kBase64Alphabet[(v >> 12) & 63];
        o[2] = kBase64Alphabet[(v >> 6) & 63];
        o[3] = kBase64Alphabet[v & 63];
    }
    if (const std::size_t rest = bytes.size() - i) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
        o[0] = kBase64Alphabet[v >> 18];
        o[1] = kBase64Alphabet[(v >> 12) & 63];
        o[2] = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
    return out;
}

namespace {
// Decodes into `out`, which holds at least text.size() / 4 * 3 bytes; returns the length.
std::size_t decodeBase64Into(std::string_view text, std::uint8_t *out)
{
    if (text.size() % 4 != 0)
        invalidBase64();
    if (text.empty())
        return 0;
    std::size_t pad = 0;
    if (text.back() == '=')
        pad = text[text.size() - 2] == '=' ? 2 : 1;
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t full = text.size() / 4 - (pad ? 1 : 0);
    const auto &t = kBase64Tables.at;
    std::uint8_t *o = out;
    std::uint32_t invalid = 0;
    for (std::size_t q = 0; q < full; ++q, in += 4, o += 3) {
        const std::uint32_t v = t[0][in[0]] | t[1][in[1]] | t[2][in[2]] | t[3][in[3]];
        invalid |= v;
        o[0] = std::uint8_t(v >> 16);
        o[1] = std::uint8_t(v >> 8);
        o[2] = std::uint8_t(v);
    }
    if (invalid & kBase64Invalid)
        invalidBase64();
    if (pad) {
        const std::uint32_t v = t[0][in[0]] | t[1][in[1]] | (pad == 1 ? t[2][in[2]] : 0);
        if (v & kBase64Invalid)
            invalidBase64();
        // The bits past the last whole byte must be zero, as a canonical encoder writes them.
        if (v & (pad == 2 ? 0xFFFFu : 0xFFu))
            invalidBase64();
        *o++ = std::uint8_t(v >> 16);
        if (pad == 1)
            *o++ = std::uint8_t(v >> 8);
    }
    return std::size_t(o - out);
}

template <typename Out>
Out decodeBase64(std::string_view text)
{
    Out out(text.size() / 4 * 3);
    const std::size_t written = decodeBase64Into(text, out.data());
    if constexpr (std::is_same_v<Out, SecretBytes>) {
        if (written != out.size())
            return SecretBytes(ByteSpan(out.data(), written));
    } else {
        out.resize(written);
    }
    return out;
}
} // namespace

ByteVector fromBase64(std::string_view text)
{
    return decodeBase64<ByteVector>(text);
}

SecretBytes secretFromBase64(std::string_view text)
{
    return decodeBase64<SecretBytes>(text);
}

std::string toHex(ByteSpan bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

} // namespace corvane
