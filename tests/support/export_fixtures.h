#pragma once
// Builds encrypted export files for tests and the sample tool, with key-derivation parameters
// small enough to derive in microseconds: the product's own ".cvx" around any payload text
// (also one that is not JSON), and the sibling product's ".dv" around a list of records. The
// file's object is returned for editing before it is written out, so that a test can damage
// exactly one part of it.

#include "core/base/json.h"
#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"
#include "core/crypto/seal.h"
#include "core/import/cvx_file.h"
#include "core/import/dv_import.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace corvane::testing {

inline KdfParams tinyExportKdf()
{
    KdfParams k;
    k.m = 8;
    k.t = 1;
    k.p = 1;
    return k;
}

struct ExportShape {
    std::string format;          // the "format" value
    std::string sealedKey;       // "blob" or "payload"
    std::string_view label;      // the sealing's purpose label
    KdfParams kdf = tinyExportKdf();
    std::size_t saltSize = 16;
};

inline ExportShape cvxShape()
{
    return {std::string(kCvxFormat), "blob", kCvxLabel};
}

inline ExportShape dvShape(std::string format = "dravolin-export")
{
    return {std::move(format), "payload", kDvLabel};
}

// The file's object: "format", "kdf" with its salt, and the sealed payload text.
inline Json exportFileJson(const ExportShape &shape, std::string_view payloadText, const QString &passphrase)
{
    SecretBytes salt = randomBytes(shape.saltSize);
    const ByteVector saltBytes(salt.data(), salt.data() + salt.size());
    const SecretBytes key = argon2idBlocking(shape.kdf, normalizePassword(passphrase), saltBytes);
    Json kdf = shape.kdf.toJson();
    kdf["salt"] = toBase64(saltBytes);
    Json file = Json::object();
    file["format"] = shape.format;
    file["kdf"] = std::move(kdf);
    file[shape.sealedKey] = seal(key, asBytes(payloadText), shape.label);
    return file;
}

inline QByteArray fileBytes(const Json &file)
{
    const std::string text = file.dump(2);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// A .dv file of `records` (each {"id", "type", "data"}) under `passphrase`.
inline QByteArray dvFile(const Json &records, const QString &passphrase, std::string format = "dravolin-export")
{
    Json payload = Json::object();
    payload["items"] = records;
    return fileBytes(exportFileJson(dvShape(std::move(format)), dumpCompact(payload), passphrase));
}

inline SecretBytes secretOf(const QByteArray &bytes)
{
    return SecretBytes(ByteSpan(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
}

} // namespace corvane::testing
