// Reading the vault file's document: every member checked, nothing kept from a document
// that fails.
#include "core/vault/models.h"

#include "core/base/errors.h"

#include <string>
#include <utility>
#include <vector>

namespace corvane {

template <typename ReadEntry>
VaultDocument VaultDocument::readDocument(const Json &obj, ReadEntry readEntry)
{
    if (!obj.is_object())
        throw TypeError("vault must be an object");
    auto fmt = obj.find("format");
    if (fmt == obj.end() || !fmt->is_string() || fmt->get_ref<const std::string &>() != "corvant-local-vault")
        throw FormatException("not a corvane vault");

    VaultDocument doc;
    auto kdf = obj.find("kdf");
    if (kdf == obj.end() || !kdf->is_object())
        throw TypeError("\"kdf\" must be an object");
    doc.kdf = KdfParams::fromJson(*kdf);
    auto salt = kdf->find("salt");
    if (salt == kdf->end())
        throw TypeError("\"salt\" must be text");
    doc.salt = fromBase64(jsonString(*salt, "salt"));

    auto sealed = obj.find("vault_key_sealed");
    if (sealed == obj.end())
        throw TypeError("\"vault_key_sealed\" must be text");
    doc.vaultKeySealed = jsonString(*sealed, "vault_key_sealed");

    if (auto *v = jsonMember(obj, "vault_key_recovery"))
        doc.vaultKeyRecovery = jsonString(*v, "vault_key_recovery");
    if (auto *v = jsonMember(obj, "recovery_auth"))
        doc.recoveryAuth = jsonString(*v, "recovery_auth");
    if (auto *v = jsonMember(obj, "account_email"))
        doc.accountEmail = qstr(jsonString(*v, "account_email"));
    if (auto *v = jsonMember(obj, "device_id"))
        doc.deviceId = qstr(jsonString(*v, "device_id"));
    if (auto *v = jsonMember(obj, "revision"))
        doc.revision = jsonToInt64(*v, "revision");
    if (auto *v = jsonMember(obj, "dirty")) {
        if (!v->is_array())
            throw TypeError("\"dirty\" must be an array");
        for (const auto &id : *v)
            doc.dirty.insert(qstr(jsonString(id, "dirty")));
    }
    if (auto *v = jsonMember(obj, "items")) {
        if (!v->is_array())
            throw TypeError("\"items\" must be an array");
        doc.entries.reserve(qsizetype(v->size()));
        for (const auto &item : *v)
            doc.entries.put(readEntry(item));
    }
    return doc;
}

VaultDocument VaultDocument::fromJson(const Json &obj, Timestamp now)
{
    return readDocument(obj, [now](const Json &item) { return VaultEntry::fromJson(item, now); });
}

VaultDocument VaultDocument::fromJson(Json &&obj, Timestamp now)
{
    // Take the blobs (nearly all of the bytes) out of the parsed text first; the entries are
    // then read in the same order and each takes its blob back.
    std::vector<std::string> blobs;
    if (obj.is_object()) {
        if (auto items = obj.find("items"); items != obj.end() && items->is_array()) {
            blobs.reserve(items->size());
            for (auto &item : *items) {
                std::string blob;
                if (item.is_object())
                    if (auto b = item.find("blob"); b != item.end() && b->is_string())
                        blob = std::move(b->get_ref<std::string &>());
                blobs.push_back(std::move(blob));
            }
        }
    }
    size_t next = 0;
    return readDocument(obj, [&](const Json &item) {
        VaultEntry e = VaultEntry::fromJson(item, now, /*withBlob=*/false);
        e.blob = std::move(blobs[next++]);
        return e;
    });
}

} // namespace corvane
