#pragma once
// Key derivation: the master password is normalised (NFKC, UTF-8), stretched by Argon2id
// into a 32-byte root key, and split by HKDF-SHA256 into the authentication key (sent to the
// cloud service) and the wrap key (seals the vault key, never leaves the device).
//
// Argon2id is the one computation that leaves the UI thread: argon2id() runs it in a
// one-shot worker thread of its own and is awaited with co_await, so the event loop keeps
// running. Everything derived here is zeroed on every path, exceptions included.

#include "core/crypto/bytes.h"
#include "core/base/errors.h"
#include "core/crypto/kdf_params.h"

#include "core/base/task.h"
#include <QString>
#include <ostream>
#include <string>
#include <string_view>

namespace corvane {

// Derivation parameters that cannot be used: an unsupported algorithm ("unsupported kdf
// <algo>"), or a value past the bounds below (the message names the parameter). what() is
// "KdfException(<message>)".
class KdfException final : public CorvaneError {
public:
    explicit KdfException(std::string message);
    const std::string &message() const noexcept { return m_message; }
    const char *typeName() const noexcept override { return "KdfException"; }

private:
    std::string m_message;
};

// Parameters come from the vault file, the service's pre-login answer and export files, so
// they are checked before any memory is reserved: memory 8 KiB per lane to 1 GiB, passes and
// lanes 1 to 16, salt at least 8 bytes. What this program and its sibling write stays far below
// the upper bounds; a file or a service asking for more would make one unlock cost gigabytes
// or minutes before the password could even be found wrong.
inline constexpr std::int64_t kMaxKdfMemoryKiB = 1024 * 1024; // 1 GiB
inline constexpr std::int64_t kMaxKdfPasses = 16;
inline constexpr std::int64_t kMaxKdfLanes = 16;
inline constexpr std::size_t kKdfMinSaltSize = 8;
inline constexpr std::size_t kKdfKeySize = 32;
// Throws KdfException for the first parameter that cannot be used.
void checkKdfParams(const KdfParams &params, std::size_t saltSize);

// The password in Unicode NFKC form, UTF-8 encoded. A lone surrogate becomes U+FFFD.
SecretBytes normalizePassword(const QString &password);

// HKDF (RFC 5869) with HMAC-SHA-256: empty salt, the UTF-8 label as info, 32 bytes out.
SecretBytes hkdfSha256(ByteSpan key, std::string_view label);

// Argon2id v1.3, 32-byte tag, no secret and no associated data, on the calling thread and,
// for the other lanes, threads started for the call. For benchmarks and code that already
// runs on a worker; the UI awaits argon2id().
SecretBytes argon2idBlocking(const KdfParams &params, ByteSpan password, ByteSpan salt);

// The same in a one-shot worker thread (Qt object name "corvant-argon2id"); the worker owns
// the copies it is given and zeroes its password copy whether it succeeds or fails. The
// parameters are checked first, so bad ones fail before any thread starts.
QCoro::Task<SecretBytes> argon2id(KdfParams params, SecretBytes password, ByteVector salt);

inline constexpr const char *kArgon2ThreadName = "corvant-argon2id";

// The two keys derived from a master password. Move-only; whoever derives them disposes of
// them once they have served (the destructor zeroes them too). The text form never shows
// key bytes.
struct MasterKeys {
    SecretBytes authKey; // HKDF label "corvant/auth/v1"
    SecretBytes wrapKey; // HKDF label "corvant/wrap/v1"

    MasterKeys() = default;
    MasterKeys(SecretBytes auth, SecretBytes wrap) : authKey(std::move(auth)), wrapKey(std::move(wrap)) {}
    MasterKeys(MasterKeys &&) noexcept = default;
    MasterKeys &operator=(MasterKeys &&) noexcept = default;
    MasterKeys(const MasterKeys &) = delete;
    MasterKeys &operator=(const MasterKeys &) = delete;

    // Zero-fills both keys (they keep their size).
    void dispose() noexcept;
    std::string toString() const { return "MasterKeys(redacted)"; }
};

// Streams show the text form only, so a stray print cannot leak key bytes.
inline std::ostream &operator<<(std::ostream &out, const MasterKeys &keys)
{
    return out << keys.toString();
}

inline constexpr std::string_view kAuthKeyLabel = "corvant/auth/v1";
inline constexpr std::string_view kWrapKeyLabel = "corvant/wrap/v1";

// normalizePassword, argon2id, then the two HKDF keys. The normalised password and the root
// key are zeroed on success and on every failure.
QCoro::Task<MasterKeys> deriveMasterKeys(QString password, ByteVector salt, KdfParams params);

} // namespace corvane
