#include "core/passwords/totp.h"

#include <QUrl>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <stdexcept>

namespace corvane {

namespace {

// Upper-casing stays within ASCII: a full Unicode mapping would turn letters such as "ſ",
// "ı" or "ß" into valid base32 symbols ("S", "I", "SS") and accept a mistyped secret.
char16_t asciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

QString asciiUpper(const QString &text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = QChar(asciiUpper(out[i].unicode()));
    return out;
}

bool ignored(QChar c)
{
    return c.isSpace() || c == u'-';
}

int base32Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'2' && c <= u'7')
        return 26 + (c - u'2');
    return -1;
}

} // namespace

QString TotpCode::grouped() const
{
    if (code.size() != 6)
        return code;
    return code.left(3) + u' ' + code.mid(3);
}

SecretBytes base32Decode(const QString &text)
{
    // The symbols end before the last run of "=" (white space and "-" do not count).
    qsizetype end = -1;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (ignored(c) || c == u'=')
            continue;
        end = i;
        break;
    }
    if (end < 0)
        throw TotpException("empty secret");

    qsizetype symbols = 0;
    for (qsizetype i = 0; i <= end; ++i) {
        const QChar c = text[i];
        if (ignored(c))
            continue;
        if (base32Value(asciiUpper(c.unicode())) < 0)
            throw TotpException("invalid base32");
        ++symbols;
    }

    SecretBytes out(std::size_t(symbols) * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t n = 0;
    for (qsizetype i = 0; i <= end; ++i) {
        const QChar c = text[i];
        if (ignored(c))
            continue;
        buffer = ((buffer << 5) | std::uint32_t(base32Value(asciiUpper(c.unicode())))) & 0xFFFu;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out[n++] = std::uint8_t(buffer >> bits);
        }
    }
    return out;
}

QString normalizeTotpSecret(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("otpauth://"))) {
        const QUrl url(trimmed);
        if (!url.isValid())
            throw TotpException("missing secret");
        const QUrlQuery query(url);
        const QString secret = query.queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded);
        if (secret.isEmpty())
            throw TotpException("missing secret");
        base32Decode(secret);
        return asciiUpper(secret);
    }
    base32Decode(trimmed);
    QString out;
    out.reserve(trimmed.size());
    for (const QChar c : trimmed)
        if (!ignored(c))
            out.append(QChar(asciiUpper(c.unicode())));
    return out;
}

namespace detail {

QString hotp(ByteSpan key, std::uint64_t counter)
{
    if (key.size() > std::size_t(INT_MAX))
        throw std::invalid_argument("hotp key too long");
    std::uint8_t message[8];
    for (int i = 7; i >= 0; --i) {
        message[i] = std::uint8_t(counter & 0xFF);
        counter >>= 8;
    }
    // OpenSSL wants a non-null key pointer even for an empty key.
    static const std::uint8_t emptyKey = 0;
    SecretBytes mac(EVP_MAX_MD_SIZE);
    unsigned int macLength = 0;
    if (!HMAC(EVP_sha1(), key.empty() ? &emptyKey : key.data(), int(key.size()), message, sizeof message,
              mac.data(), &macLength)
        || macLength != 20)
        throw std::runtime_error("HMAC-SHA-1 failed");

    const int offset = mac[19] & 0x0F;
    const std::uint32_t value = (std::uint32_t(mac[offset] & 0x7F) << 24) | (std::uint32_t(mac[offset + 1]) << 16)
                                | (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
    return QStringLiteral("%1").arg(value % 1000000u, 6, 10, QLatin1Char('0'));
}

} // namespace detail

TotpCode totpNow(const QString &secret, Timestamp now)
{
    const std::int64_t s = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    // Floor division, so that the seconds left stay within 1..30 for any clock value.
    std::int64_t counter = s / kTotpPeriod;
    std::int64_t intoStep = s % kTotpPeriod;
    if (intoStep < 0) {
        intoStep += kTotpPeriod;
        --counter;
    }
    const SecretBytes key = base32Decode(secret);
    return {detail::hotp(key, std::uint64_t(counter)), int(kTotpPeriod - intoStep), kTotpPeriod};
}

TotpCode totpNow(const QString &secret)
{
    return totpNow(secret, nowUtc());
}

} // namespace corvane
