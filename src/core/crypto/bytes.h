#pragma once
// Byte buffers of the vault core.
//
// SecretBytes holds anything secret (keys, password bytes, decrypted plaintext): it is
// move-only, copies are explicit (clone()), and its memory is zeroed with sodium_memzero
// when it is destroyed, cleared or assigned over. Its memory comes from secure_memory.h: kept
// out of core dumps and swap. Plain std::vector<uint8_t> (ByteVector)
// is for public bytes such as salts, nonces and ciphertext.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

using ByteVector = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);               // zero-filled
    explicit SecretBytes(ByteSpan bytes);                 // copies
    static SecretBytes fromString(std::string_view text); // copies the bytes of the text
    ~SecretBytes();

    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;

    SecretBytes clone() const { return SecretBytes(span()); }

    std::uint8_t *data() noexcept { return m_data; }
    const std::uint8_t *data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    std::uint8_t &operator[](std::size_t i) noexcept { return m_data[i]; }
    std::uint8_t operator[](std::size_t i) const noexcept { return m_data[i]; }
    std::span<std::uint8_t> mutableSpan() noexcept { return {m_data, m_size}; }
    ByteSpan span() const noexcept { return {m_data, m_size}; }
    operator ByteSpan() const noexcept { return span(); }
    std::string_view view() const noexcept { return {reinterpret_cast<const char *>(m_data), m_size}; }

    // Zero-fills the bytes and keeps the size (the buffer stays readable as zeros).
    void wipe() noexcept;
    // Zero-fills, frees and becomes empty.
    void clear() noexcept;

    bool operator==(const SecretBytes &other) const noexcept; // constant time for equal sizes

private:
    std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
};

// n bytes from the operating system's secure random source (libsodium).
SecretBytes randomBytes(std::size_t n);
// Fills a span from the same source.
void fillRandom(std::span<std::uint8_t> out);

// Overwrites every byte with 0; a null pointer does nothing.
void zeroBytes(SecretBytes *bytes) noexcept;
void zeroBytes(std::span<std::uint8_t> bytes) noexcept;
void zeroString(std::string &text) noexcept; // zeroes the characters, then clears

// One new buffer holding every part, in order.
SecretBytes concatBytes(std::initializer_list<ByteSpan> parts);

// Standard base64 with padding.
std::string toBase64(ByteSpan bytes);
// Strict standard base64 (padding required, no white space). Throws FormatException.
ByteVector fromBase64(std::string_view text);
SecretBytes secretFromBase64(std::string_view text); // same, into a zeroing buffer

std::string toHex(ByteSpan bytes); // lower case

inline ByteSpan asBytes(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

} // namespace corvane
