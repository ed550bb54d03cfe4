#include "core/passwords/passwords.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <stdexcept>
#include <vector>

using namespace corvane;

namespace {

// Hands out a fixed byte sequence and fails the test when the generator asks for more.
class ScriptedBytes {
public:
    explicit ScriptedBytes(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    ByteSource source()
    {
        return [this](std::span<std::uint8_t> out) {
            for (auto &b : out) {
                if (m_next >= m_bytes.size())
                    throw std::out_of_range("scripted bytes exhausted");
                b = m_bytes[m_next++];
            }
        };
    }
    std::size_t unused() const { return m_bytes.size() - m_next; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_next = 0;
};

constexpr GeneratorMode kPassword = GeneratorMode::password;
constexpr GeneratorMode kPronounceable = GeneratorMode::pronounceable;
constexpr GeneratorMode kPin = GeneratorMode::pin;

GeneratorOptions options(GeneratorMode mode, int length, bool digits, bool symbols, bool uppercase)
{
    return {mode, length, digits, symbols, uppercase};
}

TEST(Generator, ScriptedBytesGiveExactOutputs)
{
    struct Case {
        const char *name;
        GeneratorOptions options;
        std::vector<std::uint8_t> bytes;
        const char *expected;
    } cases[] = {
        // 250 and 255 are at or above 250 = 256 - 256 % 10 and are drawn again.
        {"pin rejects biased bytes", options(kPin, 4, true, true, true), {250, 3, 9, 255, 0, 1}, "3901"},
        {"pin ignores the flags", options(kPin, 4, false, false, false), {249, 10, 99, 100}, "9090"},
        // Pool of 25: 250 is rejected; one position (3, by rejection for 8) gets a lower-case letter.
        {"password, only lower case",
         options(kPassword, 3, false, false, false),
         {0, 1, 2, 250, 3, 4, 5, 6, 7, 3, 24},
         "abczefgh"},
        // Pool of 69 (limit 207); positions 7, 0, 1, 2 (the second 7 is a repeat); then one
        // character per class: lower (250 rejected), upper (240 rejected), digit, symbol.
        {"password, every class",
         options(kPassword, 8, true, true, true),
         {0, 25, 49, 57, 68, 69, 206, 207, 1, 7, 7, 0, 9, 2, 250, 2, 240, 23, 15, 11},
         "Z9_!_a_c"},
        // Pool of 33; classes lower, digits: position 5, then 13 repeats it, then 2 (10 mod 8).
        {"password, digits only",
         options(kPassword, 8, true, false, false),
         {24, 25, 26, 27, 28, 29, 30, 31, 5, 13, 10, 0, 7},
         "z2945a78"},
        // Consonant: 252 rejected; vowel: 255 rejected. The third syllable draws a digit byte
        // (255 & 7 = 7) that the cut to five characters removes again.
        {"pronounceable cut inside the digit",
         options(kPronounceable, 5, true, true, false),
         {252, 0, 255, 4, 13, 5, 14, 9, 255},
         "buzab"},
        {"pronounceable with digit and capital",
         options(kPronounceable, 8, true, false, true),
         {1, 1, 2, 2, 3, 3, 8, 4, 251},
         "Defigo2k"},
        {"pronounceable without digits",
         options(kPronounceable, 7, false, false, false),
         {1, 1, 2, 2, 3, 3, 4, 4},
         "defigok"},
        {"pronounceable of length 0", options(kPronounceable, 0, true, true, true), {}, ""},
    };
    for (const auto &c : cases) {
        ScriptedBytes bytes(c.bytes);
        EXPECT_EQ(generatePassword(c.options, bytes.source()), QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(bytes.unused(), 0u) << c.name;
    }
}

TEST(Generator, ClampsLengths)
{
    struct Case {
        GeneratorMode mode;
        int length;
        qsizetype expected;
    } cases[] = {
        {kPassword, INT_MIN, 8}, {kPassword, 3, 8},     {kPassword, 8, 8},       {kPassword, 128, 128},
        {kPassword, 129, 128},   {kPassword, 500, 128}, {kPin, 2, 4},            {kPin, 4, 4},
        {kPin, 12, 12},          {kPin, 20, 12},        {kPronounceable, 5, 5},  {kPronounceable, 200, 200},
    };
    for (const auto &c : cases) {
        const QString out = generatePassword(options(c.mode, c.length, true, true, true));
        EXPECT_EQ(out.size(), c.expected) << generatorModeText(c.mode) << " " << c.length;
    }
}

TEST(Generator, RefusesLengthsOutsideWhatCallersMayPass)
{
    for (int length : {-1, kMaxPronounceableLength + 1, INT_MAX})
        EXPECT_THROW(generatePassword(options(kPronounceable, length, true, true, true)), std::invalid_argument)
            << length;
    EXPECT_EQ(generatePassword(options(kPronounceable, kMaxPronounceableLength, true, true, true)).size(),
              kMaxPronounceableLength);
}

// Properties over the system source: what any output must satisfy.
TEST(Generator, RandomPasswordsHoldEveryEnabledClassAndNoLookAlikes)
{
    const QString lower = "abcdefghijkmnopqrstuvwxyz", upper = "ABCDEFGHJKLMNPQRSTUVWXYZ", digits = "23456789",
                  symbols = "!#%&*+-=?@^_";
    auto countIn = [](const QString &s, const QString &set) {
        int n = 0;
        for (QChar c : s)
            n += set.contains(c);
        return n;
    };
    for (int i = 0; i < 300; ++i) {
        const QString all = generatePassword(options(kPassword, 8, true, true, true));
        ASSERT_EQ(all.size(), 8);
        EXPECT_GE(countIn(all, lower), 1) << all.toStdString();
        EXPECT_GE(countIn(all, upper), 1) << all.toStdString();
        EXPECT_GE(countIn(all, digits), 1) << all.toStdString();
        EXPECT_GE(countIn(all, symbols), 1) << all.toStdString();
        EXPECT_EQ(countIn(all, lower + upper + digits + symbols), 8) << all.toStdString(); // no l, I, O, 0, 1

        const QString plain = generatePassword(options(kPassword, 8, false, false, false));
        EXPECT_EQ(countIn(plain, lower), 8) << plain.toStdString();
    }
}

TEST(Generator, PronounceablePasswordsAlternateAndHoldOneDigitAtMost)
{
    const QString consonants = "bdfgklmnprstvz", vowels = "aeiou";
    for (int i = 0; i < 300; ++i) {
        const QString s = generatePassword(options(kPronounceable, 20, true, true, true));
        ASSERT_EQ(s.size(), 20);
        EXPECT_TRUE(consonants.contains(s[0].toLower()) && s[0].isUpper()) << s.toStdString();
        EXPECT_TRUE(s[6].isDigit() && s[6] >= u'2' && s[6] <= u'9') << s.toStdString();
        // Letters alternate consonant, vowel; the digit sits between two syllables.
        QString letters = s;
        letters.remove(6, 1);
        letters[0] = letters[0].toLower();
        for (qsizetype k = 0; k < letters.size(); ++k)
            EXPECT_TRUE((k % 2 == 0 ? consonants : vowels).contains(letters[k])) << s.toStdString();

        for (int length : {6, 20}) {
            const QString noDigit = generatePassword(options(kPronounceable, length, length == 6, false, false));
            for (QChar c : noDigit)
                EXPECT_FALSE(c.isDigit()) << noDigit.toStdString();
        }
    }
}

TEST(Generator, RandomBelowRejectsBiasedBytesAndBadRanges)
{
    struct Case {
        int n;
        std::vector<std::uint8_t> bytes;
        int expected;
    } cases[] = {
        {1, {255}, 0},
        {256, {255}, 255},
        {69, {207, 206}, 68},
        {25, {250, 251, 249}, 24},
        {14, {252, 251}, 13},
    };
    for (const auto &c : cases) {
        ScriptedBytes bytes(c.bytes);
        EXPECT_EQ(detail::randomBelow(c.n, bytes.source()), c.expected) << c.n;
        EXPECT_EQ(bytes.unused(), 0u) << c.n;
    }
    for (int n : {0, -1, 257})
        EXPECT_THROW(detail::randomBelow(n, systemByteSource()), std::invalid_argument) << n;
}

TEST(Generator, CopyWithReplacesOnlyTheMembersGiven)
{
    const GeneratorOptions base = options(kPassword, 20, true, false, true);
    EXPECT_EQ(base.copyWith(), base);
    EXPECT_EQ(base.copyWith(kPin, 6), options(kPin, 6, true, false, true));
    EXPECT_EQ(base.copyWith({}, {}, false, true, false), options(kPassword, 20, false, true, false));
}

TEST(Entropy, PoolAndEffectiveLengthGiveBitsAndLevel)
{
    struct Case {
        const char16_t *password;
        int pool;
        double effectiveLength;
        Strength strength;
    } cases[] = {
        {u"", 0, 0, Strength::veryWeak},
        {u"aaaa", 26, 2.5, Strength::veryWeak},
        {u"abcd", 26, 2.5, Strength::veryWeak},
        {u"ba", 26, 1.5, Strength::veryWeak},     // a step down counts half too
        {u"9:", 43, 1.5, Strength::veryWeak},     // neighbours across classes
        {u"135792", 10, 6, Strength::veryWeak},
        {u"\u00e9", 33, 1, Strength::veryWeak},   // letters outside ASCII count as other
        {u"\U0001F600", 33, 2, Strength::veryWeak}, // two UTF-16 code units
        {u"password", 26, 7.5, Strength::weak},
        {u"aZ3!kQ7#", 95, 8, Strength::medium},
        {u"Tr0ub4dor&3", 95, 11, Strength::good},
        {u"correcthorsebatterystaple", 26, 22.5, Strength::excellent},
    };
    for (const auto &c : cases) {
        const QString password = QString::fromUtf16(c.password);
        const EntropyEstimate e = estimateEntropy(password);
        const double bits = c.pool ? c.effectiveLength * (std::log(double(c.pool)) / std::log(2.0)) : 0.0;
        EXPECT_EQ(e.bits, bits) << password.toStdString();
        EXPECT_EQ(e.strength, c.strength) << password.toStdString() << " " << strengthText(e.strength);
    }
}

TEST(Entropy, KnownAnswers)
{
    struct Case {
        const char *password;
        double bits;
    } cases[] = {
        {"password", 35.25}, {"Tr0ub4dor&3", 72.27}, {"correcthorsebatterystaple", 105.76},
        {"aaaa", 11.75},     {"aZ3!kQ7#", 52.56},    {"135792", 19.93},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(estimateEntropy(QString::fromLatin1(c.password)).bits, c.bits, 0.005) << c.password;
}

TEST(Entropy, EachLimitBelongsToTheLevelAbove)
{
    struct Case {
        double bits;
        Strength strength;
    } cases[] = {
        {0, Strength::veryWeak},    {27.999, Strength::veryWeak}, {28, Strength::weak},
        {39.999, Strength::weak},   {40, Strength::medium},       {59.999, Strength::medium},
        {60, Strength::good},       {79.999, Strength::good},     {80, Strength::strong},
        {99.999, Strength::strong}, {100, Strength::excellent},   {1e6, Strength::excellent},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detail::strengthForBits(c.bits), c.strength) << c.bits;
}

} // namespace
