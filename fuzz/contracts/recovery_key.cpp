// The recovery key reader: the user types or scans the key, so anything may arrive. The
// first input byte picks how the rest becomes text (see textOf). Reading fails only with
// RecoveryKeyFormatException and one of its three messages, exactly when a plain reading of
// the rules says so; a key that reads must format and read back to the same bytes, and its
// formatted text must be the symbols that were read.

#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/crypto/recovery_key.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace corvane::fuzz {

namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The symbols the reader works on: upper case, separators gone, O read as 0, I and L as 1.
QString normalised(const QString &text)
{
    QString out;
    for (QChar c : text.toUpper()) {
        if (c.isSpace() || c == u'-' || c == u'_')
            continue;
        if (c == u'O')
            c = u'0';
        else if (c == u'I' || c == u'L')
            c = u'1';
        out.append(c);
    }
    return out;
}

// The reading by the rules, one bit at a time: the 32 bytes, or the failure's message.
struct Expected {
    std::optional<ByteVector> bytes;
    std::string message;
};
Expected expectedOf(const QString &symbols)
{
    if (symbols.size() != qsizetype(kRecoveryKeySymbols))
        return {std::nullopt, "expected 52 symbols, got " + std::to_string(symbols.size())};
    std::vector<int> bits;
    for (QChar c : symbols) {
        const auto at = c.unicode() < 128 ? kAlphabet.find(char(c.unicode())) : std::string_view::npos;
        if (at == std::string_view::npos)
            return {std::nullopt, "invalid symbol"};
        for (int b = 4; b >= 0; --b)
            bits.push_back(int(at >> b) & 1);
    }
    if (std::any_of(bits.begin() + 256, bits.end(), [](int b) { return b != 0; }))
        return {std::nullopt, "bad trailing bits"};
    ByteVector bytes(kRecoveryKeySize, 0);
    for (std::size_t i = 0; i < 256; ++i)
        bytes[i / 8] = std::uint8_t(bytes[i / 8] | (bits[i] << (7 - i % 8)));
    return {bytes, {}};
}

bool sameBytes(const SecretBytes &a, ByteSpan b)
{
    return std::equal(a.span().begin(), a.span().end(), b.begin(), b.end());
}

void checkFormatted(ByteSpan key)
{
    const std::string text = formatRecoveryKey(key);
    static const QRegularExpression shape(QStringLiteral("^([0-9A-HJKMNP-TV-Z]{4}-){12}[0-9A-HJKMNP-TV-Z]{4}\\z"));
    require(shape.match(QString::fromStdString(text)).hasMatch(), "a formatted recovery key has the wrong shape");
    SecretBytes back;
    require(allowOnly<RecoveryKeyFormatException>("parseRecoveryKey",
                                                  [&] { back = parseRecoveryKey(QString::fromStdString(text)); }),
            "a formatted recovery key does not read back");
    require(sameBytes(back, key), "a formatted recovery key reads back to other bytes");
}

} // namespace

void checkRecoveryKey(ByteSpan input)
{
    InputReader in(input);
    const std::uint8_t mode = in.byte();
    const ByteSpan rest = in.rest();
    const QString text = textOf(rest, mode);

    // Every 32 bytes are a key: format and read back.
    if (rest.size() >= kRecoveryKeySize)
        checkFormatted(rest.first(kRecoveryKeySize));

    const Expected expected = expectedOf(normalised(text));
    SecretBytes key;
    std::string message;
    const bool read = allowOnly<RecoveryKeyFormatException>("parseRecoveryKey", [&] {
        try {
            key = parseRecoveryKey(text);
        } catch (const RecoveryKeyFormatException &e) {
            message = e.message();
            throw;
        }
    });
    if (!read) {
        require(!expected.bytes && message == expected.message, "parseRecoveryKey refused a key for the wrong reason");
        return;
    }
    require(expected.bytes && sameBytes(key, *expected.bytes), "parseRecoveryKey read other bytes than the rules give");
    const std::string formatted = formatRecoveryKey(key);
    require(QString::fromStdString(formatted).remove(u'-') == normalised(text),
            "the formatted key is not the symbols that were read");
    checkFormatted(key);
}

} // namespace corvane::fuzz
