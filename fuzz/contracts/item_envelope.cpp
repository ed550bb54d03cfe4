// Item envelopes opened with a fixed vault key. The first input byte picks what the rest is:
//   0  an envelope as a vault file or the service hands it over;
//   1  the envelope's JSON text (before base64), so that its two sealed parts and its shape
//      are reached without first getting past base64;
//   2  item JSON, sealed here into a well-formed envelope, so that the item reader behind
//      the cipher is reached at all;
//   3  as 2, with an item key of the length the next byte gives;
//   4  an item made here from the input (type, flag and times from the next bytes, then name,
//      field keys and values as UTF-16 lines), which must encrypt and decrypt to itself.
// An envelope fails only with SealException or TypeError (the vault opening logs and skips
// such an item); an item that opens must equal what the general JSON reader makes of the
// plaintext, and must survive encryptItem and decryptItem unchanged.

#include "core/base/error_codes.h"
#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/crypto/seal.h"
#include "core/vault/codec.h"

#include <optional>
#include <variant>

namespace corvane::fuzz {

namespace {

// A key of this program's test rig, never of a real vault.
const std::uint8_t kVaultKeyBytes[kSealKeySize] = {
    0x9a, 0x41, 0x07, 0xd3, 0x6c, 0xe5, 0x28, 0xb0, 0x5f, 0x12, 0x8e, 0x73, 0xc4, 0x39, 0xfd, 0x60,
    0x0b, 0xa7, 0x54, 0x1e, 0x92, 0xcd, 0x3f, 0x68, 0xe1, 0x2a, 0x76, 0x85, 0x4b, 0xf0, 0x19, 0xdc};
const ByteSpan kVaultKey(kVaultKeyBytes, sizeof kVaultKeyBytes);
const QString kId = QStringLiteral("3f2b8c1e-7d45-4a9b-b6e0-52c1d8a7f934");
const QString kOtherId = QStringLiteral("3f2b8c1e-7d45-4a9b-b6e0-52c1d8a7f935");

// The outcome of one decryption: the item, or the failure's kind and code.
struct Failure {
    std::string kind; // "SealException" or "TypeError"
    std::string code; // SealException code
    bool operator==(const Failure &) const = default;
};
using Outcome = std::variant<ItemData, Failure>;

template <typename F>
Outcome outcomeOf(const char *what, F &&fn)
{
    Outcome out = Failure{};
    allowOnly<SealException, TypeError>(what, [&] {
        try {
            out = fn();
        } catch (const SealException &e) {
            out = Failure{"SealException", e.code()};
            throw;
        } catch (const TypeError &) {
            out = Failure{"TypeError", {}};
            throw;
        }
    });
    return out;
}

// What decryption must give for this plaintext of "c": the general reader's verdict.
Outcome expectedItem(ByteSpan plain)
{
    return outcomeOf("general item reader", [&] {
        SecretBytes copy(plain);
        return ItemData::fromJson(parseSealedJson(copy));
    });
}

std::string envelopeOf(const std::string &k, const std::string &c)
{
    Json envelope = Json::object();
    envelope["k"] = k;
    envelope["c"] = c;
    return toBase64(asBytes(dumpCompact(envelope)));
}

// The failure an envelope whose JSON text is `text` must give: its sealed "k" cannot open.
Outcome expectedFromEnvelopeText(ByteSpan text)
{
    const std::string_view json = asText(text);
    // No JSON text holds a raw zero byte (the general parser would stop at one).
    if (!isStrictUtf8(text) || json.starts_with("\xEF\xBB\xBF") || json.find('\0') != std::string_view::npos)
        return Failure{"SealException", errc::kCorrupted};
    const Json outer = parseJson(json); // nested past kMaxJsonDepth: corrupted too
    if (outer.is_discarded())
        return Failure{"SealException", errc::kCorrupted};
    if (!outer.is_object())
        return Failure{"TypeError", {}};
    const auto k = outer.find("k");
    if (k == outer.end() || !k->is_string())
        return Failure{"TypeError", {}};
    return outcomeOf("open", [&]() -> ItemData {
        (void)open(kVaultKey, k->get_ref<const std::string &>(), SealAad::itemKey(kId));
        violated("an item key opened without being sealed under the key");
    });
}

void checkOpened(const std::string &envelope, ByteSpan plain)
{
    const Outcome got = outcomeOf("decryptItem", [&] { return decryptItem(kVaultKey, kId, envelope); });
    const Outcome expected = expectedItem(plain);
    require(got == expected, "decryptItem and the general item reader disagree");

    // The fast reader of the canonical form must agree with the general one wherever it
    // accepts a text.
    if (const std::optional<ItemData> fast = readCanonicalItemJson(asText(plain)))
        require(Outcome(*fast) == expected, "the canonical item reader and the general one disagree");

    const Outcome otherId = outcomeOf("decryptItem", [&] { return decryptItem(kVaultKey, kOtherId, envelope); });
    require(otherId == Outcome(Failure{"SealException", errc::kWrongKey}),
            "an envelope opens under another item id");

    if (const auto *item = std::get_if<ItemData>(&got)) {
        const std::string again = encryptItem(kVaultKey, kId, *item);
        const Outcome reopened = outcomeOf("decryptItem", [&] { return decryptItem(kVaultKey, kId, again); });
        require(reopened == got, "an item does not survive encryptItem and decryptItem");
    }
}

void checkSealedItem(ByteSpan plain, std::size_t itemKeySize)
{
    const SecretBytes itemKey = randomBytes(itemKeySize);
    const std::string k = seal(kVaultKey, itemKey, SealAad::itemKey(kId));
    const std::string envelope = envelopeOf(k, seal(kSealKeySize == itemKeySize ? itemKey.span() : kVaultKey, plain,
                                                    SealAad::item(kId)));
    if (itemKeySize != kSealKeySize) {
        const Outcome got = outcomeOf("decryptItem", [&] { return decryptItem(kVaultKey, kId, envelope); });
        require(got == Outcome(Failure{"SealException", errc::kCorrupted}),
                "an authentic item key of the wrong length must read as \"corrupted\"");
        return;
    }
    checkOpened(envelope, plain);
}

// Whatever the user can type must come back as typed: every text, every time.
void checkMadeItem(InputReader &in)
{
    const std::uint8_t flags = in.byte();
    ItemData item;
    item.type = kAllItemTypes[flags % kAllItemTypes.size()];
    item.favorite = (flags & 8) != 0;
    if (flags & 16)
        item.createdAt = Timestamp(std::chrono::microseconds(std::int64_t(in.u64())));
    if (flags & 32)
        item.updatedAt = Timestamp(std::chrono::microseconds(std::int64_t(in.u64())));
    const QString text = textOf(in.rest(), 1);
    // A lone surrogate has no UTF-8 form at all; the editors never produce one.
    if (!QStringView(text).isValidUtf16())
        return;
    const QStringList lines = text.split(u'\n');
    item.name = lines.front();
    for (qsizetype i = 1; i + 1 < lines.size(); i += 2)
        item.fields.set(lines[i], lines[i + 1]);

    require(ItemData::fromJson(item.toJson()) == item, "an item does not read back from its own JSON");
    const std::string envelope = encryptItem(kVaultKey, kId, item);
    const Outcome opened = outcomeOf("decryptItem", [&] { return decryptItem(kVaultKey, kId, envelope); });
    require(opened == Outcome(item), "an item does not survive encryptItem and decryptItem");
}

} // namespace

void checkItemEnvelope(ByteSpan input)
{
    InputReader in(input);
    switch (in.byte() % 5) {
    case 0: {
        const std::string_view envelope = in.restText();
        const Outcome got = outcomeOf("decryptItem", [&] { return decryptItem(kVaultKey, kId, envelope); });
        // Without the key no envelope can be made, so every one of these fails.
        require(std::holds_alternative<Failure>(got), "an envelope opened without being sealed under the key");
        break;
    }
    case 1: {
        const ByteSpan text = in.rest();
        const Outcome got = outcomeOf("decryptItem", [&] { return decryptItem(kVaultKey, kId, toBase64(text)); });
        require(got == expectedFromEnvelopeText(text), "decryptItem misread the envelope's JSON");
        break;
    }
    case 2:
        checkSealedItem(in.rest(), kSealKeySize);
        break;
    case 3: {
        const std::size_t size = in.byte() % 65;
        checkSealedItem(in.rest(), size);
        break;
    }
    default:
        checkMadeItem(in);
    }
}

} // namespace corvane::fuzz
