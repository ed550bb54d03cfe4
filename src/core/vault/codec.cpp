#include "core/vault/codec.h"

#include "core/crypto/seal.h"
#include "core/errors.h"

#include <stdexcept>

namespace corvane {

namespace {

struct WipeOnExit {
    SecretBytes &bytes;
    ~WipeOnExit() { bytes.wipe(); }
};

const std::string &envelopeText(const Json &envelope, const char *key)
{
    auto it = envelope.find(key);
    if (it == envelope.end() || !it->is_string())
        throw TypeError(std::string("envelope \"") + key + "\" must be text");
    return it->get_ref<const std::string &>();
}

void checkVaultKey(ByteSpan vaultKey)
{
    if (vaultKey.size() != kSealKeySize)
        throw std::invalid_argument("seal key must be 32 bytes");
}

} // namespace

namespace detail {

std::string encryptItem(ByteSpan vaultKey, const QString &id, const ItemData &item, SecretBytes &itemKey)
{
    WipeOnExit wipe{itemKey};
    checkVaultKey(vaultKey);
    itemKey = randomBytes(kSealKeySize);
    Json envelope = Json::object();
    envelope["k"] = seal(vaultKey, itemKey, SealAad::itemKey(id));
    envelope["c"] = sealJson(itemKey, item.toJson(), SealAad::item(id));
    return toBase64(asBytes(dumpCompact(envelope)));
}

ItemData decryptItem(ByteSpan vaultKey, const QString &id, std::string_view envelope, SecretBytes &itemKey)
{
    WipeOnExit wipe{itemKey};
    checkVaultKey(vaultKey);
    ByteVector raw;
    try {
        raw = fromBase64(envelope);
    } catch (const FormatException &) {
        throw SealException(SealException::kCorrupted);
    }
    // Strict UTF-8 JSON: the parser checks the encoding inside strings and allows nothing
    // but ASCII outside them.
    Json outer = Json::parse(raw.begin(), raw.end(), nullptr, /*allow_exceptions=*/false);
    if (outer.is_discarded() || (raw.size() >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF))
        throw SealException(SealException::kCorrupted);
    if (!outer.is_object())
        throw TypeError("item envelope must be an object");

    itemKey = open(vaultKey, envelopeText(outer, "k"), SealAad::itemKey(id));
    // Authentic but not a key: only damage can produce that, so it is reported as such
    // rather than as a caller's wrong key length.
    if (itemKey.size() != kSealKeySize)
        throw SealException(SealException::kCorrupted);
    return ItemData::fromJson(openJson(itemKey, envelopeText(outer, "c"), SealAad::item(id)));
}

} // namespace detail

std::string encryptItem(ByteSpan vaultKey, const QString &id, const ItemData &item)
{
    SecretBytes itemKey;
    return detail::encryptItem(vaultKey, id, item, itemKey);
}

ItemData decryptItem(ByteSpan vaultKey, const QString &id, std::string_view envelope)
{
    SecretBytes itemKey;
    return detail::decryptItem(vaultKey, id, envelope, itemKey);
}

} // namespace corvane
