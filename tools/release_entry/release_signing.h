#pragma once
// Signing a release: the maker's side of the verified download. A release file is published
// with its size, its SHA-256 digest and an Ed25519 signature over the update manifest (the
// platform, version, build, digest and size), which every installed copy verifies with the
// build's public key before it fetches a byte.
//
// The seed is the signer's secret: it lives in a zeroing buffer, is never printed and never
// leaves this process.

#include "core/base/json.h"
#include "core/crypto/bytes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvane::release {

// The 32-byte Ed25519 seed kept in a text file as one line of base64; lines that begin with
// "#" are comments. Throws FormatException or IoError.
SecretBytes readSeedFile(const QString &path);
// Base64 of the seed's public key: the value of the CORVANE_UPDATE_PUBLIC_KEY setting.
QString publicKeyOf(const SecretBytes &seed);
// Base64 of the Ed25519 signature of `message`.
QString signMessage(const QByteArray &message, const SecretBytes &seed);

struct FileDigest {
    QString sha256; // lower-case hexadecimal
    std::int64_t size = 0;
};
FileDigest digestOf(const QByteArray &bytes);
// Reads the file in blocks; throws IoError.
FileDigest digestOfFile(const QString &path);

struct EntryFields {
    QString version;
    std::optional<std::int64_t> build;
    QString platform;
    std::optional<QString> url;
};
// The feed's entry for a file: "version", "build" (when given), "url" (when given), "sha256",
// "size", "ed_signature", in this order.
Json releaseEntry(const EntryFields &fields, const FileDigest &digest, const SecretBytes &seed);

} // namespace corvane::release
