#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"
#include "core/crypto/recovery_key.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

SecretBytes bytesOf(std::uint8_t start, std::uint8_t step)
{
    SecretBytes b(32);
    for (std::size_t i = 0; i < 32; ++i)
        b[i] = std::uint8_t(start + step * i);
    return b;
}

std::string formatMessage(const QString &text)
{
    try {
        parseRecoveryKey(text);
    } catch (const RecoveryKeyFormatException &e) {
        return e.message();
    }
    return "";
}

const char *kCounting = "000G-40R4-0M30-E209-185G-R38E-1W81-24GK-2GAH-C5RR-34D1-P70X-3RFG";

} // namespace

TEST(RecoveryKey, KnownTextForms)
{
    EXPECT_EQ(formatRecoveryKey(bytesOf(0, 1)), kCounting); // 00 01 02 ... 1F
    std::string zeros;
    for (int i = 0; i < 13; ++i)
        zeros += i ? "-0000" : "0000";
    EXPECT_EQ(formatRecoveryKey(SecretBytes(32)), zeros);
    EXPECT_EQ(formatRecoveryKey(bytesOf(0xFF, 0)), "ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZG");
}

TEST(RecoveryKey, NewKeysAreRandomAndFormatTo64Characters)
{
    const SecretBytes a = newRecoveryKey(), b = newRecoveryKey();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_FALSE(a == b);
    const std::string text = formatRecoveryKey(a);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_TRUE(parseRecoveryKey(QString::fromStdString(text)) == a);
}

TEST(RecoveryKey, WrongInputLengthIsTheCallersFault)
{
    for (std::size_t n : {0u, 31u, 33u}) {
        try {
            formatRecoveryKey(SecretBytes(n));
            FAIL() << n;
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "recovery key must be 32 bytes");
        }
    }
    EXPECT_THROW(deriveRecoveryKeys(SecretBytes(16)), std::invalid_argument);
}

TEST(RecoveryKey, TolerantReaderAcceptsCommonVariants)
{
    const SecretBytes expected = bytesOf(0, 1);
    QString text = QString::fromLatin1(kCounting);
    QString noDashes = text;
    noDashes.remove(u'-');
    QString spaced = text;
    spaced.replace(u'-', QStringLiteral(" \t"));
    QString underscores = text;
    underscores.replace(u'-', u'_');
    QString letters = text;
    letters.replace(u'0', u'O').replace(u'1', u'I');
    QString lowerL = text.toLower();
    lowerL.replace(u'1', u'l');

    for (const QString &variant : {text, text.toLower(), noDashes, spaced, underscores, letters,
                                   letters.toLower(), lowerL, QStringLiteral("  ") + text + QStringLiteral("\n")})
        EXPECT_TRUE(parseRecoveryKey(variant) == expected) << variant.toStdString();

    // Round trips over a few byte patterns.
    for (auto [start, step] : {std::pair{0, 0}, {0xFF, 0}, {0x5A, 37}, {1, 255}}) {
        const SecretBytes key = bytesOf(std::uint8_t(start), std::uint8_t(step));
        EXPECT_TRUE(parseRecoveryKey(QString::fromStdString(formatRecoveryKey(key))) == key);
    }
}

TEST(RecoveryKey, RejectsMalformedText)
{
    const QString good = QString::fromLatin1(kCounting);
    QString withU = good;
    withU[0] = u'U';
    QString withStar = good;
    withStar[1] = u'*';
    QString withUmlaut = good;
    withUmlaut[2] = QChar(0x00DC);
    QString trailingOne = good;
    trailingOne[63] = u'1';
    QString trailingZero = good;
    trailingZero[63] = u'0';

    const struct {
        QString text;
        const char *message;
    } cases[] = {
        {good.left(good.size() - 1), "expected 52 symbols, got 51"},
        {good + QStringLiteral("0"), "expected 52 symbols, got 53"},
        {QString(), "expected 52 symbols, got 0"},
        {QStringLiteral("----"), "expected 52 symbols, got 0"},
        {withU, "invalid symbol"},
        {withU.toLower(), "invalid symbol"},
        {withStar, "invalid symbol"},
        {withUmlaut, "invalid symbol"},
        {trailingOne, "bad trailing bits"},
        {trailingZero, ""},
        {good, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatMessage(c.text), c.message) << c.text.toStdString();

    try {
        parseRecoveryKey(QStringLiteral("abc"));
        FAIL();
    } catch (const RecoveryKeyFormatException &e) {
        EXPECT_STREQ(e.what(), "RecoveryKeyFormatException(expected 52 symbols, got 3)");
        EXPECT_STREQ(e.typeName(), "RecoveryKeyFormatException");
    }
}

TEST(RecoveryKey, DerivedKeysUseTheirOwnLabels)
{
    const SecretBytes key = bytesOf(0, 1);
    const RecoveryKeys keys = deriveRecoveryKeys(key);
    EXPECT_EQ(toHex(keys.wrapKey.span()), "15c589abdbbeb8392da001ea67b67b593d1f8e22ce671c11a616cbbecbecac89");
    EXPECT_EQ(toHex(keys.auth.span()), "5e393aaa440cd5707f2bedec936bcd6e7caa3cdd2d26496eb9dd7e0664a8feed");
    EXPECT_TRUE(keys.wrapKey == hkdfSha256(key, "corvant/recovery-wrap/v1"));
}
