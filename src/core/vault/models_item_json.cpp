// The JSON forms of an item (sealed inside its envelope) and of a vault entry (one element
// of the vault file's "items").
#include "core/vault/models.h"

#include "core/base/errors.h"

namespace corvane {

// ---- ItemData -------------------------------------------------------------------------

bool ItemData::structurallyDiffers(const ItemData &other) const
{
    // Timestamps are left out: two items that differ only in createdAt or updatedAt count as the
    // same.
    if (type != other.type || name != other.name || favorite != other.favorite
        || fields.size() != other.fields.size())
        return true;
    // With the counts already equal, finding each of our keys in the other map with an equal value
    // is enough for the fields to match.
    for (const auto &[key, value] : fields) {
        const QString *theirs = other.fields.find(key);
        if (!theirs || *theirs != value)
            return true;
    }
    return false;
}

// Timestamps are written only when set, so an item without them round-trips through fromJson with
// both still empty.
Json ItemData::toJson() const
{
    Json j = Json::object();
    j["type"] = ItemTypeWire::name(type);
    j["name"] = utf8(name);
    j["favorite"] = favorite;
    Json f = Json::object();
    for (const auto &[key, value] : fields)
        f[utf8(key)] = utf8(value);
    j["fields"] = std::move(f);
    if (createdAt)
        j["created_at"] = formatIsoTime(*createdAt);
    if (updatedAt)
        j["updated_at"] = formatIsoTime(*updatedAt);
    return j;
}

namespace {
// An absent member gives no time; a present one must be text that parseIsoTime accepts, or its
// error propagates.
std::optional<Timestamp> optionalTime(const Json &obj, std::string_view key)
{
    const Json *v = jsonMember(obj, key);
    if (!v)
        return std::nullopt;
    return parseIsoTime(jsonString(*v, key));
}
} // namespace

ItemData ItemData::fromJson(const Json &obj)
{
    if (!obj.is_object())
        throw TypeError("item must be an object");
    ItemData item;
    const Json *type = jsonMember(obj, "type");
    // A missing "type" gives a secure note; a present one must be text that ItemTypeWire::parse
    // accepts.
    item.type = type ? ItemTypeWire::parse(std::string_view(jsonString(*type, "type"))) : ItemType::secureNote;
    if (auto *n = jsonMember(obj, "name"))
        item.name = qstr(jsonString(*n, "name"));
    if (auto *f = jsonMember(obj, "favorite"))
        item.favorite = jsonBool(*f, "favorite");
    if (auto *fields = jsonMember(obj, "fields")) {
        if (!fields->is_object())
            throw TypeError("\"fields\" must be an object");
        // Each value must be text; the key and value go in through fields.set.
        for (auto it = fields->begin(); it != fields->end(); ++it)
            item.fields.set(qstr(it.key()), qstr(jsonString(it.value(), "fields")));
    }
    item.createdAt = optionalTime(obj, "created_at");
    item.updatedAt = optionalTime(obj, "updated_at");
    return item;
}

// ---- VaultEntry -----------------------------------------------------------------------

Json VaultEntry::toJson() const
{
    Json j = Json::object();
    j["id"] = utf8(id);
    // The JSON value takes its own string, so the blob's shared bytes are copied here.
    j["blob"] = blob.str();
    j["revision"] = revision;
    j["deleted"] = deleted;
    if (deletedAt)
        j["deleted_at"] = formatIsoTime(*deletedAt);
    j["updated_at"] = formatIsoTime(updatedAt);
    return j;
}

// Only "id" is required; a missing "revision" or "deleted" keeps the entry's default.
VaultEntry VaultEntry::fromJson(const Json &obj, Timestamp now)
{
    if (!obj.is_object())
        throw TypeError("\"items\" must hold objects");
    VaultEntry e;
    const Json *id = jsonMember(obj, "id");
    if (!id)
        throw TypeError("\"id\" must be text");
    e.id = qstr(jsonString(*id, "id"));
    if (auto *r = jsonMember(obj, "revision"))
        e.revision = jsonToInt64(*r, "revision");
    if (auto *d = jsonMember(obj, "deleted"))
        e.deleted = jsonBool(*d, "deleted");
    e.deletedAt = optionalTime(obj, "deleted_at");
    // A stored entry without "updated_at" is stamped with the caller's `now`, so loading the same
    // file twice can give different times.
    e.updatedAt = optionalTime(obj, "updated_at").value_or(now);
    // Without "blob" the entry keeps an empty SharedText.
    if (auto *b = jsonMember(obj, "blob"))
        e.blob = jsonString(*b, "blob");
    return e;
}

} // namespace corvane
