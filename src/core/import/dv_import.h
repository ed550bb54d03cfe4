#pragma once
// The encrypted export of the sibling product (".dv"): records of hosts, SSH keys, database
// connections, code-hosting accounts, AI service credentials, script snippets and login
// identities, sealed under a key derived from the export's passphrase.
//
//   {"format": "dravolin-export" | "dravoxo-export" | "velsant-export",
//    "kdf": {"algo", "m", "t", "p", "salt": "<base64>"},
//    "payload": "<sealed {"items": [{"id", "type", "data": {...}}, ...]}, label velsant/export/v1>"}
//
// Records become proposals for the review screen; a host takes the user name and password of
// the identity it names when it has none of its own, and identities no host used stand alone
// as secure notes.

#include "core/crypto/bytes.h"
#include "core/import/import_mapper.h"

#include "core/base/task.h"
#include <QString>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kDvLabel = "velsant/export/v1";
// The service stored with a code-hosting account.
inline constexpr const char *kDvGithubService = "github.com";

class DvImport {
public:
    // True when the bytes are UTF-8 JSON of an object whose "format" is one of the three
    // names. Never throws.
    static bool looksLike(ByteSpan bytes) noexcept;
    // Fails with FormatException ("not a Dravolin export", a damaged part, a payload that is
    // not JSON), TypeError ("items" not a list of objects, "data" not an object, "tags" not a
    // list), KdfException, or SealException when the payload does not open.
    static QCoro::Task<ImportResult> read(SecretBytes bytes, QString passphrase);
    // The records of an opened payload to proposals (the part after the decryption).
    static ImportResult mapRecords(const Json &items);
};

} // namespace corvane
