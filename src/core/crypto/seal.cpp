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

SecretBytes open(ByteSpan key, std::string_view sealed, std::string_view label)
{
    checkKey(key);
    ensureCipherReady();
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

    const std::uint8_t *nonce = raw.data() + 1;
    const std::uint8_t *cipher = nonce + kSealNonceSize; // ciphertext followed by the tag
    const std::size_t cipherLen = raw.size() - 1 - kSealNonceSize;
    SecretBytes plain(cipherLen - kSealTagSize);
    unsigned long long written = 0;
    // An empty plaintext leaves `plain` without storage; the cipher still needs somewhere to
    // point, and writes nothing there.
    std::uint8_t none = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.empty() ? &none : plain.data(), &written, nullptr, cipher,
                                                   cipherLen, labelBytes(label), label.size(), nonce, key.data())
        != 0)
        throw SealException(errc::kWrongKey);
    return plain;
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
    // The parser rejects malformed UTF-8 inside strings, and any byte above 0x7f outside
    // them, so this is strict UTF-8 JSON in one pass. It would skip a byte-order mark, which
    // a strict decoder keeps as a character that is not JSON. It also takes a zero byte for
    // the end of the text and ignores whatever follows; no JSON text holds one (strings escape
    // control characters), so a zero byte is damage.
    const std::string_view text = plaintext.view();
    if (text.empty() || text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
        throw SealException(errc::kCorrupted);
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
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
