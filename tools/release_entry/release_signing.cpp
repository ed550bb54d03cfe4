#include "release_entry/release_signing.h"

#include "core/base/errors.h"
#include "core/updates/update_install.h"

#include <QByteArrayView>
#include <QFile>
#include <QScopeGuard>

#include <sodium.h>

namespace corvane::release {

namespace {

void needSodium()
{
    if (sodium_init() < 0)
        throw CorvaneError("libsodium could not start");
}

// The secret key libsodium signs with (seed and public key), wiped when it goes.
SecretBytes secretKeyOf(const SecretBytes &seed, unsigned char *publicKey)
{
    needSodium();
    if (seed.size() != crypto_sign_SEEDBYTES)
        throw FormatException("a signing seed is 32 bytes");
    SecretBytes secret(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(publicKey, secret.mutableSpan().data(), seed.span().data());
    return secret;
}

} // namespace

SecretBytes readSeedFile(const QString &path)
{
    QFile file(path);
    // Unbuffered and read in place: no copy of the seed is left behind in freed memory.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw IoError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    QByteArray text = file.readAll();
    const auto wipe = qScopeGuard([&text] {
        zeroBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t *>(text.data()), std::size_t(text.size())));
    });
    std::optional<SecretBytes> seed;
    const QByteArrayView all(text);
    for (qsizetype at = 0; at <= all.size();) {
        qsizetype end = all.indexOf('\n', at);
        if (end < 0)
            end = all.size();
        const QByteArrayView t = all.sliced(at, end - at).trimmed();
        at = end + 1;
        if (t.isEmpty() || t.startsWith('#'))
            continue;
        if (seed)
            throw FormatException("more than one seed line");
        seed = secretFromBase64(std::string_view(t.data(), std::size_t(t.size())));
    }
    if (!seed || seed->size() != crypto_sign_SEEDBYTES)
        throw FormatException("no 32-byte seed in " + path.toStdString());
    return std::move(*seed);
}

QString publicKeyOf(const SecretBytes &seed)
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    const SecretBytes secret = secretKeyOf(seed, pk);
    return QString::fromStdString(toBase64(ByteSpan(pk, sizeof pk)));
}

QString signMessage(const QByteArray &message, const SecretBytes &seed)
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    const SecretBytes secret = secretKeyOf(seed, pk);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(message.constData()),
                         static_cast<unsigned long long>(message.size()), secret.span().data());
    return QString::fromStdString(toBase64(ByteSpan(sig, sizeof sig)));
}

FileDigest digestOf(const QByteArray &bytes)
{
    needSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    return FileDigest{QString::fromStdString(toHex(ByteSpan(digest, sizeof digest))), bytes.size()};
}

FileDigest digestOfFile(const QString &path)
{
    needSodium();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::int64_t size = 0;
    while (!file.atEnd()) {
        const QByteArray block = file.read(1 << 20);
        if (block.isEmpty() && file.error() != QFile::NoError)
            throw IoError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char *>(block.constData()),
                                  static_cast<unsigned long long>(block.size()));
        size += block.size();
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return FileDigest{QString::fromStdString(toHex(ByteSpan(digest, sizeof digest))), size};
}

Json releaseEntry(const EntryFields &fields, const FileDigest &digest, const SecretBytes &seed)
{
    const QString manifest = updateManifest(fields.build, digest.sha256, digest.size, fields.version, fields.platform);
    Json entry = Json::object();
    entry["version"] = utf8(fields.version);
    if (fields.build)
        entry["build"] = *fields.build;
    if (fields.url)
        entry["url"] = utf8(*fields.url);
    entry["sha256"] = utf8(digest.sha256);
    entry["size"] = digest.size;
    entry["ed_signature"] = utf8(signMessage(manifest.toUtf8(), seed));
    return entry;
}

} // namespace corvane::release
