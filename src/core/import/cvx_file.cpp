/*
 * Reads and writes the program's encrypted export and holds the steps that the encrypted export
 * readers share. Writing derives a key from the passphrase over a fresh random salt, seals the
 * item list as JSON, and wraps the sealed text and the derivation parameters in a plain JSON
 * object. Reading runs through openExport: a strict parse, a format check, then the "kdf" and
 * sealed-text checks, all before the costly derivation, and only then the opening of the payload.
 * Passphrase text, derived key, opened bytes and payload JSON are cleared along the way.
 */
#include "core/import/cvx_file.h"

#include "core/base/errors.h"
#include "core/base/timeutil.h"
#include "core/crypto/kdf.h"
#include "core/crypto/seal.h"

#include <algorithm>

namespace corvane {

namespace {

// A missing "format", or one that is not a string (such as 1), gives false rather than an
// exception.
bool isCvxFile(const Json &file)
{
    const Json *format = jsonMember(file, "format");
    return format && format->is_string() && format->get_ref<const std::string &>() == kCvxFormat;
}

} // namespace

namespace detail {

std::optional<Json> parseJsonObject(std::string_view text) noexcept
{
    // Whatever the parser throws becomes none, which keeps the noexcept promise that peek and
    // looksLike depend on.
    try {
        // The parser rejects malformed UTF-8 inside strings and any byte above 0x7f outside
        // them; it would skip a byte-order mark and stop at a zero byte, which a strict reader
        // must refuse. A text nested past the bound is no file this program reads either.
        if (text.empty() || text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
            return std::nullopt;
        Json value = parseJson(text);
        // An array or a scalar is valid JSON but never an export; only an object lets callers look
        // up members.
        if (value.is_discarded() || !value.is_object())
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

Json requireJsonObject(std::string_view text, const char *what)
{
    std::optional<Json> value = parseJsonObject(text);
    if (!value)
        throw FormatException(std::string(what) + " is not UTF-8 JSON of an object");
    return std::move(*value);
}

ExportKdf readExportKdf(const Json &file)
{
    const Json *kdf = jsonMember(file, "kdf");
    if (!kdf)
        throw TypeError("\"kdf\" must be an object");
    ExportKdf out;
    out.params = KdfParams::fromJson(*kdf);
    const Json *salt = jsonMember(*kdf, "salt");
    if (!salt)
        throw TypeError("\"salt\" must be a string");
    out.salt = fromBase64(jsonString(*salt, "salt"));
    // Sees the decoded salt length, so a salt that is valid base64 but too short fails here,
    // before any derivation.
    checkKdfParams(out.params, out.salt.size());
    return out;
}

std::string readSealedText(const Json &file, std::string_view key)
{
    const Json *value = jsonMember(file, key);
    if (!value)
        throw TypeError("\"" + std::string(key) + "\" must be a string");
    std::string text = jsonString(*value, key);
    // Not base64, or too short to hold even an empty sealed text: damaged, whatever the
    // passphrase.
    ByteVector raw;
    try {
        // A base64 failure is thrown again with the member's name, so the message says which part
        // is damaged.
        raw = fromBase64(text);
    } catch (const FormatException &) {
        throw FormatException("\"" + std::string(key) + "\" is not sealed text");
    }
    // Anything shorter than kSealOverhead cannot open under any key, so it fails as damage here
    // rather than after a derivation, as a SealException that would look like a wrong passphrase.
    if (raw.size() < kSealOverhead)
        throw FormatException("\"" + std::string(key) + "\" is too short for sealed text");
    // Returns the base64 text itself, not the decoded bytes; open takes the text.
    return text;
}

void wipeText(QString &text) noexcept
{
    // On a shared string, data() would first make a private copy and zero only that, so only an
    // unshared buffer is overwritten; clear() runs either way.
    if (text.isDetached() && !text.isEmpty())
        std::fill(text.data(), text.data() + text.size(), QChar(0));
    text.clear();
}

QCoro::Task<SecretBytes> deriveExportKey(ExportKdf kdf, QString passphrase)
{
    SecretBytes password = normalizePassword(passphrase);
    // Wiped before the derivation is awaited, so the passphrase text is not held through the slow
    // step.
    wipeText(passphrase);
    auto deriving = argon2id(kdf.params, std::move(password), std::move(kdf.salt));
    SecretBytes key = co_await std::move(deriving);
    co_return key;
}

Json openPayload(ByteSpan key, std::string_view sealed, std::string_view label)
{
    SecretBytes plain = open(key, sealed, label);
    // The destructor runs both on return and when requireJsonObject throws, so the opened bytes
    // are zeroed on both paths.
    struct Wipe {
        SecretBytes &b;
        ~Wipe() { b.wipe(); }
    } wipe{plain};
    // Not the sealing's own JSON reader: a payload that opened but is no JSON is a damaged
    // file, not a wrong passphrase.
    return requireJsonObject(plain.view(), "payload");
}

QCoro::Task<Json> openExport(SecretBytes bytes, QString passphrase, bool (*isFormat)(const Json &), const char *notFormat,
                             std::string_view sealedKey, std::string_view label)
{
    Json file = requireJsonObject(bytes.view(), "export");
    // The raw file may hold secrets and is no longer needed once parsed, so it is freed before the
    // long derivation.
    bytes.clear();
    if (!isFormat(file))
        throw FormatException(notFormat);
    // Both checks run before the derivation, so a damaged file fails at once instead of after
    // seconds of work.
    ExportKdf kdf = readExportKdf(file);
    const std::string sealed = readSealedText(file, sealedKey);
    auto deriving = deriveExportKey(std::move(kdf), std::move(passphrase));
    SecretBytes key = co_await std::move(deriving);
    Json payload = openPayload(key, sealed, label);
    key.clear();
    co_return payload;
}

} // namespace detail

QCoro::Task<QByteArray> CvxFile::write(std::vector<ItemData> items, QString passphrase, std::function<Timestamp()> now,
                                       KdfParams params)
{
    // A fresh salt for each file means that two exports under the same passphrase derive different
    // keys.
    SecretBytes salt = randomBytes(kCvxSaltSize);
    detail::ExportKdf kdf{params, ByteVector(salt.data(), salt.data() + salt.size())};
    // Uses the same check that readExportKdf applies, so parameters that a later read would reject
    // fail before anything is sealed.
    checkKdfParams(kdf.params, kdf.salt.size());
    // kdf is copied here, not moved, because its salt is still needed for the file below.
    auto deriving = detail::deriveExportKey(kdf, std::move(passphrase));
    SecretBytes key = co_await std::move(deriving);

    Json list = Json::array();
    for (const ItemData &item : items)
        list.push_back(item.toJson());
    Json payload = Json::object();
    payload["items"] = std::move(list);
    // Once the payload is sealed, the key and the clear payload are cleared immediately.
    const std::string blob = sealJson(key, payload, kCvxLabel);
    key.clear();
    wipeJson(payload);

    Json kdfJson = kdf.params.toJson();
    kdfJson["salt"] = toBase64(kdf.salt);
    Json file = Json::object();
    file["format"] = kCvxFormat;
    file["version"] = 1;
    file["kdf"] = std::move(kdfJson);
    file["count"] = items.size();
    file["exported_at"] = formatIsoTime(now());
    file["blob"] = blob;
    const std::string text = file.dump(2);
    co_return QByteArray(text.data(), qsizetype(text.size()));
}

QCoro::Task<std::vector<ItemData>> CvxFile::read(SecretBytes bytes, QString passphrase)
{
    auto opening = detail::openExport(std::move(bytes), std::move(passphrase), isCvxFile, "not a Corvane export", "blob", kCvxLabel);
    Json payload = co_await std::move(opening);
    // The payload is wiped when it leaves scope, including when ItemData::fromJson throws partway
    // through the list.
    const JsonWipe wipe{payload};

    const Json *list = jsonMember(payload, "items");
    if (!list || !list->is_array())
        throw TypeError("\"items\" must be a list");
    std::vector<ItemData> items;
    items.reserve(list->size());
    for (const Json &entry : *list)
        items.push_back(ItemData::fromJson(entry));
    co_return items;
}

std::optional<Json> CvxFile::peek(ByteSpan bytes) noexcept
{
    // Uses the same strict parse as read but does no derivation, so it is cheap enough for
    // recognising a file.
    std::optional<Json> file = detail::parseJsonObject(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    if (!file)
        return std::nullopt;
    if (!isCvxFile(*file))
        return std::nullopt;
    return file;
}

ImportResult CvxFile::importResult(std::vector<ItemData> items)
{
    ImportResult r;
    r.format = ImportFormat::corvane;
    r.skipped = 0;
    r.candidates.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ImportCandidate c;
        // Ids follow position, e.g. "cvx-0", "cvx-1", so they are unique within one result.
        c.id = QStringLiteral("cvx-%1").arg(i);
        c.type = items[i].type;
        c.item = std::move(items[i]);
        r.candidates.push_back(std::move(c));
    }
    return r;
}

} // namespace corvane
