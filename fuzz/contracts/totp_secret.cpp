// One-time-code secrets as the user enters them (a base32 secret or an otpauth link). The
// first input byte picks how the text is read (see textOf), the next eight give a clock value.
// Decoding and normalising fail only with TotpException and one of its messages, exactly when
// a plain reading of the rules says so; a secret that decodes always yields a six-digit code
// with 1 to 30 seconds left, at any clock value.

#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/passwords/totp.h"

#include <algorithm>
#include <optional>

namespace corvane::fuzz {

namespace {

bool ignored(QChar c)
{
    return c.isSpace() || c == u'-';
}

// Case is forgiven for ASCII letters only: a full Unicode mapping would make letters such as
// "ſ" or "ı" valid symbols.
QChar asciiUpper(QChar c)
{
    return c >= u'a' && c <= u'z' ? QChar(char16_t(c.unicode() - 32)) : c;
}

struct Expected {
    std::optional<ByteVector> bytes;
    std::string message;
};

// The rules one step after another: separators out, trailing "=" out, then five bits per
// symbol; whole bytes are kept and leftover bits dropped.
Expected expectedOf(const QString &text)
{
    QString symbols;
    for (QChar c : text)
        if (!ignored(c))
            symbols.append(asciiUpper(c));
    while (symbols.endsWith(u'='))
        symbols.chop(1);
    if (symbols.isEmpty())
        return {std::nullopt, "empty secret"};
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    ByteVector bytes;
    unsigned bits = 0, acc = 0;
    for (QChar c : symbols) {
        const qsizetype v = alphabet.indexOf(c);
        if (v < 0)
            return {std::nullopt, "invalid base32"};
        acc = (acc << 5) | unsigned(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(std::uint8_t(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    return {bytes, {}};
}

// The secret's bytes, or the TotpException message.
Expected decoded(const QString &text)
{
    Expected out;
    allowOnly<TotpException>("base32Decode", [&] {
        try {
            const SecretBytes bytes = base32Decode(text);
            out.bytes = ByteVector(bytes.span().begin(), bytes.span().end());
        } catch (const TotpException &e) {
            out.message = e.what();
            throw;
        }
    });
    return out;
}

void checkCode(const QString &secret, Timestamp now)
{
    TotpCode code;
    require(allowOnly<TotpException>("totpNow", [&] { code = totpNow(secret, now); }),
            "totpNow refused a secret that decodes");
    require(code.code.size() == 6 && std::all_of(code.code.begin(), code.code.end(), [](QChar c) { return c.isDigit(); }),
            "a code that is not six digits");
    require(code.secondsLeft >= 1 && code.secondsLeft <= 30 && code.period == 30, "seconds left outside 1 to 30");
}

} // namespace

void checkTotpSecret(ByteSpan input)
{
    InputReader in(input);
    const std::uint8_t mode = in.byte();
    const Timestamp now{std::chrono::microseconds(std::int64_t(in.u64()))};
    const QString text = textOf(in.rest(), mode);

    const Expected expected = expectedOf(text);
    const Expected got = decoded(text);
    require(got.bytes == expected.bytes && got.message == expected.message, "base32Decode disagrees with the rules");
    if (got.bytes)
        checkCode(text, now);

    QString normal;
    std::string message;
    const bool ok = allowOnly<TotpException>("normalizeTotpSecret", [&] {
        try {
            normal = normalizeTotpSecret(text);
        } catch (const TotpException &e) {
            message = e.what();
            throw;
        }
    });
    const QString trimmed = text.trimmed();
    const bool link = trimmed.startsWith(QLatin1String("otpauth://"));
    if (!ok) {
        if (link)
            require(message == "missing secret" || message == "empty secret" || message == "invalid base32",
                    "normalizeTotpSecret failed with an unknown message");
        else
            require(message == expectedOf(trimmed).message, "normalizeTotpSecret refused a secret for the wrong reason");
        return;
    }
    require(!normal.isEmpty() && std::none_of(normal.begin(), normal.end(), [](QChar c) { return c >= u'a' && c <= u'z'; }),
            "a normalised secret is empty or keeps lower-case letters");
    const Expected stored = decoded(normal);
    require(stored.bytes.has_value(), "a normalised secret does not decode");
    if (!link) {
        QString clean;
        for (QChar c : trimmed)
            if (!ignored(c))
                clean.append(asciiUpper(c));
        require(normal == clean, "a normalised secret is not the entered one without separators");
        require(stored.bytes == expectedOf(trimmed).bytes, "a normalised secret decodes to other bytes");
    }
    checkCode(normal, now);
}

} // namespace corvane::fuzz
