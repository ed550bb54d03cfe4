#pragma once
// Time-based one-time codes (RFC 6238 over RFC 4226 HOTP) for the "totp" field of items.
//
// The parameters are fixed: HMAC-SHA-1, six digits, 30-second steps from the Unix epoch.
// An otpauth link is accepted as a secret, but only its "secret" parameter is used; what it
// says about the algorithm, digits or period is ignored.

#include "core/crypto/bytes.h"
#include "core/base/errors.h"
#include "core/base/timeutil.h"

#include <QString>

#include <cstdint>

namespace corvane {

// A secret that cannot be used: "empty secret", "invalid base32" or "missing secret".
class TotpException final : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
    const char *typeName() const noexcept override { return "TotpException"; }
};

struct TotpCode {
    QString code;    // six decimal digits
    int secondsLeft; // 1..30, until the code changes
    int period;      // always 30

    // "123 456"; a code that is not six characters long comes back unchanged.
    QString grouped() const;
    bool operator==(const TotpCode &) const = default;
};

inline constexpr int kTotpPeriod = 30;

// The code at `now`. Fails with TotpException when the secret does not decode.
TotpCode totpNow(const QString &secret, Timestamp now);
// The same at the system clock's current time.
TotpCode totpNow(const QString &secret);

// The text to store for what the user entered: the secret of an "otpauth://" link, or the
// secret itself without white space and "-", both upper-cased. Fails with TotpException.
QString normalizeTotpSecret(const QString &text);

// RFC 4648 base32, forgiving about case, white space, "-" and trailing "=". Leftover bits
// at the end are dropped. Fails with TotpException.
SecretBytes base32Decode(const QString &text);

namespace detail {
// The six-digit HOTP code of one counter value under the key.
QString hotp(ByteSpan key, std::uint64_t counter);
} // namespace detail

} // namespace corvane
