/*
 * Checks the one-time-code helpers: HOTP against the counter-based vectors, TOTP codes and their
 * seconds left at fixed times, secrets typed by hand, base32 decoding and its two error messages,
 * normalising a secret given as text or as an otpauth URI, and grouping a code for display. Every
 * TOTP case except the system-clock one takes its time from at(), so it gives the same result on
 * each run. Error rows go through totpError, which turns a thrown TotpException into its message,
 * so each row compares one optional string.
 */
#include "core/passwords/totp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

using namespace corvane;
using namespace std::chrono;

namespace {

// "12345678901234567890", the key of the RFC 4226 and RFC 6238 SHA-1 vectors.
const QString kRfcSecret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

// Whole Unix seconds plus optional microseconds, so a case can sit just before the next second, as
// 59 s + 999999 µs does below.
Timestamp at(std::int64_t unixSeconds, std::int64_t extraMicros = 0)
{
    return Timestamp(seconds(unixSeconds) + microseconds(extraMicros));
}

std::string bytesOf(const SecretBytes &b)
{
    return std::string(b.view());
}

// The message of the TotpException thrown, or nothing.
template <typename F>
std::optional<std::string> totpError(F f)
{
    try {
        f();
    } catch (const TotpException &e) {
        return std::string(e.what());
    }
    // No throw gives nullopt, which compares unequal to any expected message, so a row that should
    // fail but decodes is reported.
    return std::nullopt;
}

TEST(Hotp, MatchesRfc4226Vectors)
{
    const char *expected[] = {"755224", "287082", "359152", "969429", "338314",
                              "254676", "287922", "162583", "399871", "520489"};
    const SecretBytes key = SecretBytes::fromString("12345678901234567890");
    for (std::uint64_t counter = 0; counter < 10; ++counter)
        EXPECT_EQ(detail::hotp(key, counter), QString::fromLatin1(expected[counter])) << counter;
}

TEST(Totp, MatchesRfc6238VectorsWithSecondsLeft)
{
    // Six-digit codes are the last six digits of the RFC's eight-digit ones.
    struct Case {
        std::int64_t time;
        std::int64_t micros;
        const char *code;
        // With a 30-second period the counter is time / 30 and secondsLeft is 30 - time % 30. At
        // 59 the counter is 1, so the code equals the HOTP vector for counter 1, and 1 second is
        // left. At 60 the counter is 2 and 30 seconds are left. For 1111111111, time % 30 = 1,
        // which leaves 29.
        int secondsLeft;
    } cases[] = {
        {59, 0, "287082", 1},
        {59, 999999, "287082", 1}, // the fraction of a second does not count
        {60, 0, "359152", 30},
        {1111111109, 0, "081804", 1},
        {1111111111, 0, "050471", 29},
        {1234567890, 0, "005924", 30},
        {2000000000, 0, "279037", 10},
        {20000000000, 0, "353130", 10},
    };
    for (const auto &c : cases) {
        const TotpCode code = totpNow(kRfcSecret, at(c.time, c.micros));
        EXPECT_EQ(code, (TotpCode{QString::fromLatin1(c.code), c.secondsLeft, 30})) << c.time;
    }
}

TEST(Totp, SecretFormsTypedByHandGiveTheSameCode)
{
    // Lower case, spaces, dashes, tabs, newlines and trailing padding (with or without spaces
    // between the '=') are dropped or folded before decoding. Each form therefore yields the key
    // of kRfcSecret and the counter-1 code at 59.
    const QString forms[] = {
        "gezdgnbvgy3tqojqgezdgnbvgy3tqojq",
        "gezd gnbv gy3t qojq gezd gnbv gy3t qojq",
        "GEZD-GNBV-GY3T-QOJQ-GEZD-GNBV-GY3T-QOJQ",
        "\tGEZDGNBVGY3TQOJQ\nGEZDGNBVGY3TQOJQ ",
        "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ====",
        "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ = =",
    };
    for (const auto &form : forms)
        EXPECT_EQ(totpNow(form, at(59)).code, "287082") << form.toStdString();
}

TEST(Totp, SecretOfOneSymbolUsesAnEmptyKey)
{
    // One symbol carries 5 bits, less than a byte, so it decodes to no bytes and raises no error.
    // Input with no symbols at all fails as an empty secret instead.
    EXPECT_TRUE(base32Decode("A").empty());
    // HMAC-SHA-1 under an empty key of the counter 1.
    EXPECT_EQ(totpNow("a", at(30)).code, "812658");
    EXPECT_EQ(totpNow("a", at(30)).code, detail::hotp({}, 1));
}

TEST(Totp, SystemClockOverloadGivesSixDigits)
{
    // This overload reads the real clock, so only ranges are checked. Since time % 30 lies in
    // 0..29, secondsLeft lies in 1..30.
    const TotpCode code = totpNow(kRfcSecret);
    EXPECT_EQ(code.code.size(), 6);
    EXPECT_GE(code.secondsLeft, 1);
    EXPECT_LE(code.secondsLeft, 30);
    EXPECT_EQ(code.period, 30);
}

// Padding is optional and case is ignored, and only whole bytes are kept. 'MZXW6YTBOI7' has 11
// symbols, which is 55 bits. That gives 6 bytes (48 bits), and the last 7 bits are dropped.
TEST(Base32, DecodesRfc4648Vectors)
{
    struct Case {
        const char *text;
        const char *bytes;
    } cases[] = {
        {"MY", "f"},          {"MZXQ", "fo"},     {"MZXW6===", "foo"},  {"MZXW6YQ=", "foob"},
        {"MZXW6YTB", "fooba"}, {"MZXW6YTBOI======", "foobar"}, {"mzxw6ytboi", "foobar"},
        {"MZXW6YTBOI7", "foobar"}, // bits left over at the end are dropped
    };
    for (const auto &c : cases)
        EXPECT_EQ(bytesOf(base32Decode(c.text)), c.bytes) << c.text;
}

TEST(Base32, RejectsEmptyAndInvalidSecrets)
{
    struct Case {
        QString text;
        const char *message;
    } cases[] = {
        {"", "empty secret"},
        {" \t\n", "empty secret"},
        {"====", "empty secret"},
        {"- -", "empty secret"},
        {"ABC1", "invalid base32"},
        {"AB8C", "invalid base32"},
        {"A0BC", "invalid base32"},
        {"AB=CD", "invalid base32"}, // "=" only at the end
        {"MZXW+6", "invalid base32"},
        {QString::fromUtf16(u"\u00c4BC"), "invalid base32"},
        {QString::fromUtf16(u"\u017fABC"), "invalid base32"}, // long s is not an "S"
    };
    // Whitespace, dashes and trailing '=' are dropped first, so input made only of them is an
    // 'empty secret'. An '=' before other symbols, or any character outside A-Z, a-z and 2-7 (the
    // digits 0, 1 and 8, '+', non-ASCII letters), is 'invalid base32'.
    for (const auto &c : cases)
        EXPECT_EQ(totpError([&] { base32Decode(c.text); }), std::string(c.message)) << c.text.toStdString();

    try {
        base32Decode("");
        FAIL();
    } catch (const CorvaneError &e) {
        EXPECT_EQ(describeError(e), "TotpException(empty secret)");
    }
}

TEST(NormalizeSecret, StoresAnUpperCaseSecretOrFails)
{
    struct Case {
        QString text;
        const char *secret; // null: fails with `message`
        const char *message;
    } cases[] = {
        {"  jbsw y3dp-ehpk 3pxp  ", "JBSWY3DPEHPK3PXP", nullptr},
        {"jbswy3dp==", "JBSWY3DP==", nullptr},
        {"otpauth://totp/Example:alice@example.com?secret=jbakq3syrdoz7pza&issuer=Example"
         "&algorithm=SHA256&digits=8&period=60",
         "JBSWY3DPEHPK3PXP", nullptr},
        {" otpauth://totp/x?issuer=A&secret=jbsw%20y3dp ", "JBSW Y3DP", nullptr},
        {"otpauth://hotp/x?counter=3&secret=MZXW6===", "MZXW6===", nullptr},
        {"otpauth://totp/x?issuer=Example", nullptr, "missing secret"},
        {"otpauth://totp/x?secret=", nullptr, "missing secret"},
        {"otpauth://totp/x", nullptr, "missing secret"},
        {"otpauth://[bad/x?secret=JBSWY3DP", nullptr, "missing secret"},
        {"otpauth://totp/x?secret=JBSW1", nullptr, "invalid base32"},
        {"otpauth://totp/x?secret====", nullptr, "empty secret"},
        {"OTPAUTH://totp/x?secret=JBSWY3DP", nullptr, "invalid base32"},
        {"", nullptr, "empty secret"},
        {"JBSW0Y3DP", nullptr, "invalid base32"},
    };
    for (const auto &c : cases) {
        if (c.secret) {
            EXPECT_EQ(normalizeTotpSecret(c.text), QString::fromLatin1(c.secret)) << c.text.toStdString();
        } else {
            EXPECT_EQ(totpError([&] { normalizeTotpSecret(c.text); }), std::string(c.message))
                << c.text.toStdString();
        }
    }
}

TEST(TotpCode, GroupsSixDigitsOnly)
{
    struct Case {
        const char *code;
        const char *grouped;
    } cases[] = {{"123456", "123 456"}, {"012345", "012 345"}, {"12345", "12345"}, {"1234567", "1234567"}, {"", ""}};
    // Only a code of exactly six characters is split 3 + 3; shorter, longer and empty codes come
    // back unchanged.
    for (const auto &c : cases)
        EXPECT_EQ((TotpCode{c.code, 30, 30}).grouped(), QString::fromLatin1(c.grouped)) << c.code;
}

} // namespace
