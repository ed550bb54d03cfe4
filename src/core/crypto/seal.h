#pragma once
// Sealed strings: bytes encrypted and authenticated under a 32-byte key and bound to a
// purpose label, carried as base64 text.
//
//   offset 0       1 byte   format version (1)
//   offset 1      24 bytes  nonce, fresh for every seal
//   offset 25      n bytes  ciphertext (as long as the plaintext)
//   offset 25+n   16 bytes  Poly1305 tag
//
// The cipher is XChaCha20-Poly1305 (IETF) with the UTF-8 label as associated data; the
// label is not stored, so a text opens only under the label it was sealed for. The whole is
// written as standard base64 with padding.
//
// These calls take microseconds and run on the calling thread.

#include "core/crypto/bytes.h"
#include "core/base/error_codes.h"
#include "core/base/errors.h"
#include "core/base/json.h"

#include <QString>
#include <string>
#include <string_view>

namespace corvane {

// Opening a sealed string failed. code() is one of:
//   "corrupted"            not base64, shorter than 41 bytes, or (openJson) not UTF-8 JSON
//   "unsupported_version"  the first byte is not 1
//   "wrong_key"            the tag does not verify: wrong key, wrong label or altered bytes
// Callers decide by code (core/base/error_codes.h); what() is "SealException(<code>)".
class SealException final : public CorvaneError {
public:
    explicit SealException(std::string code);
    const std::string &code() const noexcept { return m_code; }
    const char *typeName() const noexcept override { return "SealException"; }

private:
    std::string m_code;
};

inline constexpr std::size_t kSealKeySize = 32;
inline constexpr std::size_t kSealNonceSize = 24;
inline constexpr std::size_t kSealTagSize = 16;
inline constexpr std::uint8_t kSealVersion = 1;
// Version byte, nonce and tag: the size of a sealed empty plaintext.
inline constexpr std::size_t kSealOverhead = 1 + kSealNonceSize + kSealTagSize;

// A key that is not 32 bytes is a fault of the calling code: std::invalid_argument
// ("seal key must be 32 bytes"), never SealException. Key and plaintext stay the caller's.
std::string seal(ByteSpan key, ByteSpan plaintext, std::string_view label);
SecretBytes open(ByteSpan key, std::string_view sealed, std::string_view label);
// open() into `out`, a buffer the caller keeps for many calls (one per thread, so that opening
// thousands of texts takes no lock of the secure allocator per text). When the plaintext does
// not fit, `out` is replaced by a larger buffer (the old one zeroed and freed); it never
// shrinks. The plaintext is the first bytes of `out`, returned; the caller wipes them once
// read. A failure leaves `out` as it was (the cipher writes nothing when the tag fails).
ByteSpan openInto(ByteSpan key, std::string_view sealed, std::string_view label, SecretBytes &out);

// seal() of the compact JSON text of `value`; the text is wiped once sealed.
std::string sealJson(ByteSpan key, const Json &value, std::string_view label);

// Zeroes every string value inside `value` (not the keys: field names are no secret) and leaves
// it null. A tree made from an item holds its secrets as heap strings that would otherwise be
// freed unzeroed.
void wipeJson(Json &value) noexcept;
// Wipes a JSON tree on every way out of a scope.
struct JsonWipe {
    Json &value;
    ~JsonWipe() { wipeJson(value); }
};
// open(), then strict UTF-8 JSON ("corrupted" otherwise). A value that is not an object is a
// TypeError. The plaintext is wiped on every path.
Json openJson(ByteSpan key, std::string_view sealed, std::string_view label);

// Parses opened plaintext as a JSON object and wipes the buffer (keeping its size) whether
// parsing succeeds or fails. openJson() is open() followed by this.
Json parseSealedJson(SecretBytes &plaintext);
// The same parse of plaintext held elsewhere (from openInto); wiping it stays the caller's.
Json parseSealedJson(std::string_view plaintext);

// Labels of an item's two sealed parts; both carry the item id so that an envelope opens
// only under the id it was made for.
struct SealAad {
    static constexpr std::string_view kItemPrefix = "corvant/item/v1|";
    static constexpr std::string_view kItemKeyPrefix = "corvant/itemkey/v1|";
    static std::string item(const QString &id);    // "corvant/item/v1|<id>"
    static std::string itemKey(const QString &id); // "corvant/itemkey/v1|<id>"
};

} // namespace corvane
