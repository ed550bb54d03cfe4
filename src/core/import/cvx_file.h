#pragma once
// The product's own encrypted export (".cvx"): every item of the vault, sealed under a key
// derived from an export passphrase chosen for this file alone.
//
//   {
//     "format": "corvane-export",
//     "version": 1,
//     "kdf": {"algo": "argon2id", "m": 65536, "t": 3, "p": 4, "salt": "<base64 of 16 bytes>"},
//     "count": <number of items>,
//     "exported_at": "<ISO-8601 UTC>",
//     "blob": "<sealed {"items": [<item JSON>, ...]}, label corvant/export/v1>"
//   }
//
// Two-space indentation, keys in that order. "version" and "count" are written for people
// and other tools and are not read back. The passphrase is never stored; the key is zeroed
// on every path.

#include "core/crypto/bytes.h"
#include "core/crypto/kdf_params.h"
#include "core/import/import_mapper.h"
#include "core/vault/models.h"

#include "core/base/task.h"
#include "core/base/timeutil.h"
#include <QByteArray>
#include <functional>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr std::string_view kCvxFormat = "corvane-export";
inline constexpr std::string_view kCvxLabel = "corvant/export/v1";
inline constexpr std::size_t kCvxSaltSize = 16;

class CvxFile {
public:
    // The file's bytes. "exported_at" is read from `now` when the file is put together, after
    // the derivation. Only tests and benchmarks pass cheaper key-derivation parameters.
    static QCoro::Task<QByteArray> write(std::vector<ItemData> items, QString passphrase,
                                         std::function<Timestamp()> now = nowUtc, KdfParams params = KdfParams::defaults());
    // The items in file order. Fails with FormatException (not UTF-8 JSON of an object, not a
    // Corvane export, a damaged part that is not sealed text, a payload that is not JSON),
    // TypeError (a value of the wrong JSON type), KdfException (unsupported or out-of-bounds
    // parameters, a salt too short), SealException only when the sealed payload does not open
    // (a wrong passphrase or damaged bytes).
    static QCoro::Task<std::vector<ItemData>> read(SecretBytes bytes, QString passphrase);
    // The file's object when the bytes are UTF-8 JSON of an object whose "format" is exactly
    // "corvane-export"; none otherwise. Never throws.
    static std::optional<Json> peek(ByteSpan bytes) noexcept;
    // The proposals of a read export: one per item in file order, "cvx-<i>", the item as read
    // (times included) and its own type; nothing skipped.
    static ImportResult importResult(std::vector<ItemData> items);
};

namespace detail {

// What the two encrypted export readers share.

// Strict UTF-8 JSON of an object (no byte-order mark, no zero byte), or none.
std::optional<Json> parseJsonObject(std::string_view text) noexcept;
// The same, failing with FormatException naming `what` ("export", "payload").
Json requireJsonObject(std::string_view text, const char *what);

struct ExportKdf {
    KdfParams params;
    ByteVector salt;
};
// "kdf" with its "salt", checked against the bounds for files from elsewhere and the
// derivation's own rules before anything is derived.
ExportKdf readExportKdf(const Json &file);
// The sealed text under `key`, checked to be base64 of at least a sealed empty text:
// FormatException before any derivation when it is damaged beyond opening.
std::string readSealedText(const Json &file, std::string_view key);
// Argon2id of the normalised passphrase in the worker; the passphrase is wiped once used.
QCoro::Task<SecretBytes> deriveExportKey(ExportKdf kdf, QString passphrase);
// Opens the sealed payload (SealException when it does not) and parses it as a JSON object;
// past the opening every failure is a FormatException, never a SealException. The opened
// bytes are wiped on every path.
Json openPayload(ByteSpan key, std::string_view sealed, std::string_view label);
// The payload of an encrypted export: `bytes` parsed as a JSON object (and freed), checked
// by `isFormat` (FormatException `notFormat` otherwise), its "kdf" and the sealed text under
// `sealedKey` read before anything is derived, then the key derived from the passphrase and
// the payload opened under `label`. The key is zeroed on every path; the payload holds the
// export in clear, so the caller wipes it (JsonWipe) once it has read it.
QCoro::Task<Json> openExport(SecretBytes bytes, QString passphrase, bool (*isFormat)(const Json &), const char *notFormat,
                             std::string_view sealedKey, std::string_view label);
// Overwrites the characters of a string that holds a secret, then empties it.
void wipeText(QString &text) noexcept;

} // namespace detail

} // namespace corvane
