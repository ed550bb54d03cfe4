#include "core/crypto/recovery_key.h"

#include "core/crypto/kdf.h"
#include "core/base/secret_string.h"

#include <array>
#include <stdexcept>

namespace corvane {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
static_assert(sizeof kAlphabet == 33);

// Value of an upper-case symbol, -1 outside the alphabet.
int symbolValue(char16_t c)
{
    static const auto table = [] {
        std::array<std::int8_t, 128> t{};
        t.fill(-1);
        for (int i = 0; i < 32; ++i)
            t[std::size_t(kAlphabet[i])] = std::int8_t(i);
        return t;
    }();
    return c < 128 ? table[c] : -1;
}

} // namespace

RecoveryKeyFormatException::RecoveryKeyFormatException(std::string message)
    : CorvaneError("RecoveryKeyFormatException(" + message + ")"), m_message(std::move(message))
{
}

SecretBytes newRecoveryKey()
{
    return randomBytes(kRecoveryKeySize);
}

std::string formatRecoveryKey(ByteSpan key)
{
    if (key.size() != kRecoveryKeySize)
        throw std::invalid_argument("recovery key must be 32 bytes");
    std::string out;
    out.reserve(kRecoveryKeySymbols + kRecoveryKeySymbols / 4 - 1);
    std::size_t symbols = 0;
    auto put = [&](unsigned value) {
        if (symbols > 0 && symbols % 4 == 0)
            out.push_back('-');
        out.push_back(kAlphabet[value & 31]);
        ++symbols;
    };
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::uint8_t b : key) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            put(acc >> bits);
        }
        acc &= (1u << bits) - 1;
    }
    // 256 bits leave one: it becomes the high bit of the last symbol.
    put(acc << (5 - bits));
    acc = 0;
    return out;
}

SecretBytes parseRecoveryKey(const QString &text)
{
    QString upper = text.toUpper();
    std::array<char16_t, kRecoveryKeySymbols> symbols{};
    std::size_t count = 0;
    for (QChar c : std::as_const(upper)) {
        if (c.isSpace() || c == u'-' || c == u'_')
            continue;
        char16_t u = c.unicode();
        if (u == u'O')
            u = u'0';
        else if (u == u'I' || u == u'L')
            u = u'1';
        if (count < symbols.size())
            symbols[count] = u;
        ++count;
    }
    wipeString(upper);
    struct Wipe {
        std::array<char16_t, kRecoveryKeySymbols> &a;
        ~Wipe() { zeroBytes(std::span(reinterpret_cast<std::uint8_t *>(a.data()), sizeof a)); }
    } wipeSymbols{symbols};

    if (count != kRecoveryKeySymbols)
        throw RecoveryKeyFormatException("expected 52 symbols, got " + std::to_string(count));

    SecretBytes out(kRecoveryKeySize);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t at = 0;
    for (char16_t c : symbols) {
        const int v = symbolValue(c);
        if (v < 0) {
            acc = 0;
            throw RecoveryKeyFormatException("invalid symbol");
        }
        acc = (acc << 5) | std::uint32_t(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out[at++] = std::uint8_t(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    // 260 bits in, 256 out: the four left over are padding and must be zero.
    const bool clean = acc == 0;
    acc = 0;
    if (!clean)
        throw RecoveryKeyFormatException("bad trailing bits");
    return out;
}

RecoveryKeys deriveRecoveryKeys(ByteSpan recoveryKey)
{
    if (recoveryKey.size() != kRecoveryKeySize)
        throw std::invalid_argument("recovery key must be 32 bytes");
    return RecoveryKeys{hkdfSha256(recoveryKey, kRecoveryWrapLabel), hkdfSha256(recoveryKey, kRecoveryAuthLabel)};
}

} // namespace corvane
