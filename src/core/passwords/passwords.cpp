#include "core/passwords/passwords.h"

#include "core/crypto/bytes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace corvane {

namespace {

// Look-alike characters (l, I, O, 0, 1) are left out of the password sets on purpose.
constexpr std::string_view kLower = "abcdefghijkmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view kDigits = "23456789";
constexpr std::string_view kSymbols = "!#%&*+-=?@^_";
constexpr std::string_view kConsonants = "bdfgklmnprstvz";
constexpr std::string_view kVowels = "aeiou";
constexpr std::string_view kPinDigits = "0123456789";

static_assert(kLower.size() == 25 && kUpper.size() == 24 && kDigits.size() == 8 && kSymbols.size() == 12);
static_assert(kConsonants.size() == 14 && kVowels.size() == 5);

std::uint8_t drawByte(const ByteSource &source)
{
    std::uint8_t b = 0;
    source(std::span<std::uint8_t>(&b, 1));
    return b;
}

QChar at(std::string_view set, int index)
{
    return QLatin1Char(set[std::size_t(index)]);
}

QString randomPassword(const GeneratorOptions &o, const ByteSource &source)
{
    std::vector<std::string_view> classes{kLower};
    if (o.uppercase)
        classes.push_back(kUpper);
    if (o.digits)
        classes.push_back(kDigits);
    if (o.symbols)
        classes.push_back(kSymbols);
    std::string pool;
    for (auto c : classes)
        pool += c;

    const int length = std::clamp(o.length, 8, 128);
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(at(pool, detail::randomBelow(int(pool.size()), source)));

    // One distinct position per enabled class, so that each class shows up at least once.
    std::vector<int> positions;
    while (positions.size() < classes.size() && int(positions.size()) < length) {
        const int p = detail::randomBelow(length, source);
        if (std::find(positions.begin(), positions.end(), p) == positions.end())
            positions.push_back(p);
    }
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const auto set = classes[k];
        out[positions[k]] = at(set, detail::randomBelow(int(set.size()), source));
    }
    return out;
}

QString pronounceablePassword(const GeneratorOptions &o, const ByteSource &source)
{
    if (o.length < 0 || o.length > kMaxPronounceableLength)
        throw std::invalid_argument("pronounceable length out of range");
    QString out;
    out.reserve(o.length + 3);
    while (out.size() < o.length) {
        std::uint8_t b;
        do
            b = drawByte(source);
        while (b > 251); // 252 = 14 * 18
        out.append(at(kConsonants, b % 14));
        do
            b = drawByte(source);
        while (b == 255); // 255 = 5 * 51
        out.append(at(kVowels, b % 5));
        // Lengths run 2, 4, 6, 7, 9, 11, ...: only the third syllable lands on a multiple of
        // six, so the password gets one digit in all, as its seventh character.
        if (o.digits && out.size() % 6 == 0)
            out.append(at(kDigits, drawByte(source) & 7));
    }
    out.truncate(o.length);
    if (o.uppercase && !out.isEmpty())
        out[0] = out[0].toUpper();
    return out;
}

QString pin(const GeneratorOptions &o, const ByteSource &source)
{
    const int length = std::clamp(o.length, 4, 12);
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(at(kPinDigits, detail::randomBelow(10, source)));
    return out;
}

} // namespace

const ByteSource &systemByteSource()
{
    static const ByteSource source = [](std::span<std::uint8_t> out) { fillRandom(out); };
    return source;
}

std::string generatorModeText(GeneratorMode mode)
{
    switch (mode) {
    case GeneratorMode::password:
        return "GeneratorMode.password";
    case GeneratorMode::pronounceable:
        return "GeneratorMode.pronounceable";
    case GeneratorMode::pin:
        return "GeneratorMode.pin";
    }
    return "GeneratorMode.password";
}

std::string strengthText(Strength strength)
{
    switch (strength) {
    case Strength::veryWeak:
        return "Strength.veryWeak";
    case Strength::weak:
        return "Strength.weak";
    case Strength::medium:
        return "Strength.medium";
    case Strength::good:
        return "Strength.good";
    case Strength::strong:
        return "Strength.strong";
    case Strength::excellent:
        return "Strength.excellent";
    }
    return "Strength.veryWeak";
}

GeneratorOptions GeneratorOptions::copyWith(std::optional<GeneratorMode> newMode, std::optional<int> newLength,
                                            std::optional<bool> newDigits, std::optional<bool> newSymbols,
                                            std::optional<bool> newUppercase) const
{
    return {newMode.value_or(mode), newLength.value_or(length), newDigits.value_or(digits),
            newSymbols.value_or(symbols), newUppercase.value_or(uppercase)};
}

QString generatePassword(const GeneratorOptions &options, const ByteSource &source)
{
    if (!source)
        throw std::invalid_argument("generatePassword needs a byte source");
    switch (options.mode) {
    case GeneratorMode::password:
        return randomPassword(options, source);
    case GeneratorMode::pronounceable:
        return pronounceablePassword(options, source);
    case GeneratorMode::pin:
        return pin(options, source);
    }
    throw std::invalid_argument("unknown generator mode");
}

EntropyEstimate estimateEntropy(const QString &password)
{
    if (password.isEmpty())
        return {0.0, Strength::veryWeak};

    bool lower = false, upper = false, digit = false, other = false;
    double effective = 0.0;
    char16_t previous = 0;
    for (qsizetype i = 0; i < password.size(); ++i) {
        const char16_t c = password[i].unicode();
        if (c >= u'a' && c <= u'z')
            lower = true;
        else if (c >= u'A' && c <= u'Z')
            upper = true;
        else if (c >= u'0' && c <= u'9')
            digit = true;
        else
            other = true;
        // Repeats and runs ("aaaa", "abcd") are cheap to guess: each counts half.
        if (i == 0)
            effective = 1.0;
        else
            effective += (c == previous || c == previous + 1 || c + 1 == previous) ? 0.5 : 1.0;
        previous = c;
    }
    const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
    const double bits = effective * (std::log(double(pool)) / std::log(2.0));

    return {bits, detail::strengthForBits(bits)};
}

namespace detail {

Strength strengthForBits(double bits)
{
    if (bits < 28)
        return Strength::veryWeak;
    if (bits < 40)
        return Strength::weak;
    if (bits < 60)
        return Strength::medium;
    if (bits < 80)
        return Strength::good;
    if (bits < 100)
        return Strength::strong;
    return Strength::excellent;
}

int randomBelow(int n, const ByteSource &source)
{
    if (n < 1 || n > 256)
        throw std::invalid_argument("randomBelow needs n in 1..256");
    const int limit = 256 - (256 % n);
    for (;;) {
        const int b = drawByte(source);
        if (b < limit)
            return b % n;
    }
}

} // namespace detail

} // namespace corvane
