#include "core/crypto/bytes.h"

#include "core/errors.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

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
    auto *p = static_cast<std::uint8_t *>(std::malloc(n));
    if (!p)
        throw std::bad_alloc();
    return p;
}
} // namespace

SecretBytes::SecretBytes(std::size_t size) : m_data(allocate(size)), m_size(size)
{
    if (m_data)
        std::memset(m_data, 0, m_size);
}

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
    wipe();
    std::free(m_data);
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

std::string toBase64(ByteSpan bytes)
{
    ensureSodium();
    const std::size_t len = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(len, '\0');
    sodium_bin2base64(out.data(), len, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(len - 1); // drop the terminating NUL
    return out;
}

namespace {
template <typename Out>
Out decodeBase64(std::string_view text)
{
    ensureSodium();
    if (text.size() % 4 != 0)
        throw FormatException("invalid base64");
    Out out(text.size() / 4 * 3);
    std::size_t written = 0;
    const char *end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0
        || end != text.data() + text.size())
        throw FormatException("invalid base64");
    if constexpr (std::is_same_v<Out, SecretBytes>) {
        if (written != out.size()) {
            SecretBytes exact(ByteSpan(out.data(), written));
            return exact;
        }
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
