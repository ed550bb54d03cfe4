// Sealed strings opened with a fixed key. The first input byte picks what the rest is:
//   0  a sealed string as it might arrive in a vault file, an export or a service answer;
//   1  a plaintext that is sealed here and must open to itself, also as JSON;
//   2  a plaintext sealed here with one byte of the sealed bytes changed (next two bytes:
//      position and change), which must fail to open in the one way that change explains.
// Opening fails only with SealException (or, for openJson, TypeError on a value that is not an
// object); a wrong key length is the caller's fault and cannot happen here.

#include "core/base/error_codes.h"
#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/crypto/seal.h"

#include <algorithm>

namespace corvane::fuzz {

namespace {

// A key of this program's test rig, never of a real vault.
const std::uint8_t kKeyBytes[kSealKeySize] = {
    0x60, 0x1d, 0x2b, 0x9e, 0x11, 0x04, 0xc7, 0x5a, 0x33, 0x88, 0x0f, 0xe2, 0x4d, 0x71, 0x9c, 0x26,
    0xb5, 0x02, 0x6e, 0xd9, 0x48, 0x17, 0xfa, 0x83, 0x3c, 0xa0, 0x55, 0x1b, 0xe8, 0x74, 0x0d, 0xc1};
const ByteSpan kKey(kKeyBytes, sizeof kKeyBytes);
constexpr std::string_view kLabel = "corvant/vaultkey/v1";

// The SealException code `fn` fails with, empty when it returns; any other failure breaks the
// contract of `what`.
template <typename F>
std::string sealCode(const char *what, F &&fn)
{
    std::string code;
    allowOnly<SealException>(what, [&] {
        try {
            fn();
        } catch (const SealException &e) {
            code = e.code();
            throw;
        }
    });
    return code;
}

// What openJson must do with a plaintext that opened: the JSON object, a type error for other
// JSON, "corrupted" for anything that is not strict UTF-8 JSON nested no deeper than
// kMaxJsonDepth.
enum class JsonOutcome { object, notObject, corrupted };
JsonOutcome expectedJson(ByteSpan plain)
{
    const std::string_view text = asText(plain);
    // No JSON text holds a raw zero byte (the general parser would stop at one).
    if (!isStrictUtf8(plain) || text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
        return JsonOutcome::corrupted;
    const Json value = parseJson(text);
    if (value.is_discarded())
        return JsonOutcome::corrupted;
    return value.is_object() ? JsonOutcome::object : JsonOutcome::notObject;
}

void checkOpenRaw(std::string_view sealed)
{
    // The base64 reader is canonical: what it accepts, the writer gives back unchanged.
    ByteVector raw;
    const bool base64 = allowOnly<FormatException>("fromBase64", [&] { raw = fromBase64(sealed); });
    if (base64)
        require(toBase64(raw) == sealed, "fromBase64 accepted a text that toBase64 does not write");

    const char *expected = !base64 || raw.size() < kSealOverhead ? errc::kCorrupted
        : raw[0] != kSealVersion                                ? errc::kUnsupportedVersion
                                                                : errc::kWrongKey;
    // No tag can be forged without the key, so every text here fails, and for a known reason.
    const std::string code = sealCode("open", [&] { (void)open(kKey, sealed, kLabel); });
    require(code == expected, "open failed with the wrong code");
    const std::string jsonCode = sealCode("openJson", [&] { (void)openJson(kKey, sealed, kLabel); });
    require(jsonCode == expected, "openJson failed with another code than open");
}

void checkRoundTrip(ByteSpan plain)
{
    const std::string sealed = seal(kKey, plain, kLabel);
    require(sealed.size() == (kSealOverhead + plain.size() + 2) / 3 * 4, "sealed text of an unexpected length");
    const SecretBytes opened = open(kKey, sealed, kLabel);
    require(std::equal(opened.span().begin(), opened.span().end(), plain.begin(), plain.end()),
            "a sealed plaintext opens to other bytes");
    require(sealCode("open", [&] { (void)open(kKey, sealed, "corvant/vaultkey-recovery/v1"); }) == errc::kWrongKey,
            "a sealed string opens under another label");

    const JsonOutcome expected = expectedJson(plain);
    Json value;
    std::string code;
    bool typeError = false;
    try {
        value = openJson(kKey, sealed, kLabel);
    } catch (const SealException &e) {
        code = e.code();
    } catch (const TypeError &) {
        typeError = true;
    }
    switch (expected) {
    case JsonOutcome::object:
        require(code.empty() && !typeError && value.is_object(), "openJson refused a sealed JSON object");
        require(value == parseJson(asText(plain)), "openJson read another object");
        break;
    case JsonOutcome::notObject:
        require(typeError, "openJson of JSON that is not an object must be a type error");
        break;
    case JsonOutcome::corrupted:
        require(code == errc::kCorrupted, "openJson of bytes that are not JSON must be \"corrupted\"");
        break;
    }

    // The opened plaintext is wiped whatever the parse made of it.
    SecretBytes buffer(plain);
    try {
        (void)parseSealedJson(buffer);
    } catch (const SealException &) {
    } catch (const TypeError &) {
    }
    require(buffer.size() == plain.size()
                && std::all_of(buffer.span().begin(), buffer.span().end(), [](std::uint8_t b) { return b == 0; }),
            "parseSealedJson left plaintext behind");
}

void checkTampered(std::uint8_t where, std::uint8_t change, ByteSpan plain)
{
    ByteVector raw = fromBase64(seal(kKey, plain, kLabel));
    const std::size_t at = where % raw.size();
    const std::uint8_t delta = change == 0 ? 1 : change;
    raw[at] ^= delta;
    const char *expected = at == 0 ? errc::kUnsupportedVersion : errc::kWrongKey;
    require(sealCode("open", [&] { (void)open(kKey, toBase64(raw), kLabel); }) == expected,
            "a changed byte of a sealed string went unnoticed or was misreported");
}

} // namespace

void checkSealedString(ByteSpan input)
{
    InputReader in(input);
    switch (in.byte() % 3) {
    case 0:
        checkOpenRaw(in.restText());
        break;
    case 1:
        checkRoundTrip(in.rest());
        break;
    default: {
        const std::uint8_t where = in.byte();
        const std::uint8_t change = in.byte();
        checkTampered(where, change, in.rest());
    }
    }
}

} // namespace corvane::fuzz
