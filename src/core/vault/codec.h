#pragma once
// The item envelope: how one item is stored in the vault file and on the cloud service.
//
// base64( {"k": seal(vaultKey, itemKey, "corvant/itemkey/v1|<id>"),
//          "c": sealJson(itemKey, item JSON, "corvant/item/v1|<id>")} )
//
// The item key is 32 fresh random bytes for every encryption, so two envelopes of one item
// share neither key nor byte pattern, and both labels carry the id, so an envelope opens
// only under the id it was made for. The item key exists in clear only inside these calls.

#include "core/crypto/bytes.h"
#include "core/vault/models.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A vault key that is not 32 bytes is std::invalid_argument.
std::string encryptItem(ByteSpan vaultKey, const QString &id, const ItemData &item);

// Fails with SealException "corrupted" (not base64, not UTF-8 JSON), "unsupported_version"
// or "wrong_key" (another vault key or another id), and with TypeError when the envelope is
// not an object, "k" or "c" is missing or not text, or the item JSON has values of the
// wrong type.
ItemData decryptItem(ByteSpan vaultKey, const QString &id, std::string_view envelope);

namespace detail {
// The same operations with the buffers for the item key (and for the item JSON in clear)
// supplied by the caller, who may keep them for many items: opening a vault then takes no
// lock of the secure allocator per item. They leave both wiped (all zeros, sizes kept) on
// every path; the public forms pass local buffers.
std::string encryptItem(ByteSpan vaultKey, const QString &id, const ItemData &item, SecretBytes &itemKey);
ItemData decryptItem(ByteSpan vaultKey, const QString &id, std::string_view envelope, SecretBytes &itemKey,
                     SecretBytes &plain);
} // namespace detail

// Reads item JSON in exactly the compact form ItemData::toJson writes; nothing when the text
// deviates from it in any way, and then ItemData::fromJson of the parsed JSON decides. For
// every text it accepts, the result equals that of ItemData::fromJson.
std::optional<ItemData> readCanonicalItemJson(std::string_view json);

} // namespace corvane
