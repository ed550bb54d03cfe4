#include "core/crypto/seal.h"
#include "core/base/error_codes.h"

#include <sodium.h>

#include <stdexcept>

namespace corvane {

static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kSealKeySize);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kSealNonceSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kSealTagSize);

namespace {

void ensureCipherReady()
{
    // sodium_init() picks the fastest ChaCha20 and Poly1305 code for this CPU; it is
    // thread-safe and cheap after the first call, but open() may run before any random draw.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

void checkKey(ByteSpan key)
{
    if (key.size() != kSealKeySize)
        throw std::invalid_argument("seal key must be 32 bytes");
}

const unsigned char *labelBytes(std::string_view label)
{
    return reinterpret_cast<const unsigned char *>(label.data());
}

} // namespace

SealException::SealException(std::string code)
    : CorvaneError("SealException(" + code + ")"), m_code(std::move(code))
{
}

std::string seal(ByteSpan key, ByteSpan plaintext, std::string_view label)
{
    checkKey(key);
    ensureCipherReady();
    // Version, nonce, then ciphertext and tag written by the cipher straight after them.
    ByteVector out(kSealOverhead + plaintext.size());
    out[0] = kSealVersion;
    fillRandom(std::span<std::uint8_t>(out.data() + 1, kSealNonceSize));
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 1 + kSealNonceSize, &written, plaintext.data(),
                                               plaintext.size(), labelBytes(label), label.size(), nullptr,
                                               out.data() + 1, key.data());
    return toBase64(out);
}

namespace {

// The version, nonce and ciphertext with tag of a sealed text, checked for form.
ByteVector sealedBytes(std::string_view sealed)
{
    ByteVector raw;
    try {
        raw = fromBase64(sealed);
    } catch (const FormatException &) {
        throw SealException(errc::kCorrupted);
    }
    if (raw.size() < kSealOverhead)
        throw SealException(errc::kCorrupted);
    if (raw[0] != kSealVersion)
        throw SealException(errc::kUnsupportedVersion);
    return raw;
}

std::size_t plainSize(const ByteVector &raw)
{
    return raw.size() - kSealOverhead;
}

// Decrypts `raw` (from sealedBytes) into `plain`, which holds at least plainSize(raw) bytes.
void decryptInto(ByteSpan key, const ByteVector &raw, std::string_view label, std::uint8_t *plain)
{
    const std::uint8_t *nonce = raw.data() + 1;
    const std::uint8_t *cipher = nonce + kSealNonceSize; // ciphertext followed by the tag
    const std::size_t cipherLen = raw.size() - 1 - kSealNonceSize;
    unsigned long long written = 0;
    // An empty plaintext leaves the buffer without storage; the cipher still needs somewhere
    // to point, and writes nothing there.
    std::uint8_t none = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain ? plain : &none, &written, nullptr, cipher, cipherLen,
                                                   labelBytes(label), label.size(), nonce, key.data())
        != 0)
        throw SealException(errc::kWrongKey);
}

} // namespace

SecretBytes open(ByteSpan key, std::string_view sealed, std::string_view label)
{
    checkKey(key);
    ensureCipherReady();
    const ByteVector raw = sealedBytes(sealed);
    SecretBytes plain(plainSize(raw));
    decryptInto(key, raw, label, plain.data());
    return plain;
}

ByteSpan openInto(ByteSpan key, std::string_view sealed, std::string_view label, SecretBytes &out)
{
    checkKey(key);
    ensureCipherReady();
    const ByteVector raw = sealedBytes(sealed);
    const std::size_t size = plainSize(raw);
    if (size > out.size()) {
        // The secure allocator's own block sizes, which leave room for somewhat larger texts.
        std::size_t capacity = 32;
        while (capacity < size)
            capacity *= 2;
        out = SecretBytes(capacity);
    }
    decryptInto(key, raw, label, out.data());
    return out.span().first(size);
}

std::string sealJson(ByteSpan key, const Json &value, std::string_view label)
{
    checkKey(key);
    std::string text = dumpCompact(value);
    struct Wipe {
        std::string &s;
        ~Wipe() { zeroString(s); }
    } wipe{text};
    return seal(key, asBytes(text), label);
}

void wipeJson(Json &value) noexcept
{
    if (value.is_string()) {
        zeroString(value.get_ref<std::string &>());
    } else if (value.is_structured()) {
        for (Json &child : value)
            wipeJson(child);
    }
    value = nullptr;
}

Json parseSealedJson(SecretBytes &plaintext)
{
    struct Wipe {
        SecretBytes &b;
        ~Wipe() { b.wipe(); }
    } wipe{plaintext};
    return parseSealedJson(plaintext.view());
}

Json parseSealedJson(std::string_view text)
{
    // The parser rejects malformed UTF-8 inside strings, and any byte above 0x7f outside
    // them, so this is strict UTF-8 JSON in one pass. It would skip a byte-order mark, which
    // a strict decoder keeps as a character that is not JSON. It also takes a zero byte for
    // the end of the text and ignores whatever follows; no JSON text holds one (strings escape
    // control characters), so a zero byte is damage. Nesting past the bound is damage too.
    if (text.empty() || text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
        throw SealException(errc::kCorrupted);
    Json value = parseJson(text);
    if (value.is_discarded())
        throw SealException(errc::kCorrupted);
    if (!value.is_object())
        throw TypeError("sealed JSON must be an object");
    return value;
}

Json openJson(ByteSpan key, std::string_view sealed, std::string_view label)
{
    SecretBytes plain = open(key, sealed, label);
    return parseSealedJson(plain);
}

std::string SealAad::item(const QString &id)
{
    return std::string(kItemPrefix) + id.toStdString();
}

std::string SealAad::itemKey(const QString &id)
{
    return std::string(kItemKeyPrefix) + id.toStdString();
}

} // namespace corvane
