#pragma once
// The recovery key: 32 random bytes, a second way into the vault. The user gets it once as
// text, 52 Crockford base32 symbols in 13 groups of 4 ("XXXX-XXXX-..."), and types or scans
// it back. The text has no checksum: a mistyped key of the right form shows only when it
// fails to open the vault key.

#include "core/crypto/bytes.h"
#include "core/base/errors.h"

#include <QString>
#include <string>
#include <string_view>

namespace corvane {

// A recovery key text of the wrong form. message() is one of "expected 52 symbols, got <n>",
// "invalid symbol", "bad trailing bits"; what() is "RecoveryKeyFormatException(<message>)".
class RecoveryKeyFormatException final : public CorvaneError {
public:
    explicit RecoveryKeyFormatException(std::string message);
    const std::string &message() const noexcept { return m_message; }
    const char *typeName() const noexcept override { return "RecoveryKeyFormatException"; }

private:
    std::string m_message;
};

inline constexpr std::size_t kRecoveryKeySize = 32;
inline constexpr std::size_t kRecoveryKeySymbols = 52;

SecretBytes newRecoveryKey();

// 32 bytes to the grouped text; any other length is std::invalid_argument
// ("recovery key must be 32 bytes").
std::string formatRecoveryKey(ByteSpan key);

// Tolerant reader: any case; white space, "-" and "_" ignored; O read as 0, I and L as 1.
SecretBytes parseRecoveryKey(const QString &text);

// The two keys derived from a recovery key: the wrap key seals the vault key, the
// authenticator lets the cloud service start a recovery.
struct RecoveryKeys {
    SecretBytes wrapKey; // HKDF label "corvant/recovery-wrap/v1"
    SecretBytes auth;    // HKDF label "corvant/recovery-auth/v1"
};
inline constexpr std::string_view kRecoveryWrapLabel = "corvant/recovery-wrap/v1";
inline constexpr std::string_view kRecoveryAuthLabel = "corvant/recovery-auth/v1";
RecoveryKeys deriveRecoveryKeys(ByteSpan recoveryKey);

} // namespace corvane
