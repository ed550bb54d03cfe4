#include "fuzz/contracts/contract.h"

#include <algorithm>

namespace corvane::fuzz {

void violated(const std::string &what)
{
    throw ContractViolation(what);
}

std::uint8_t InputReader::byte()
{
    return m_at < m_bytes.size() ? m_bytes[m_at++] : 0;
}

std::uint64_t InputReader::u64()
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | byte();
    return v;
}

ByteSpan InputReader::take(std::size_t n)
{
    const std::size_t from = std::min(m_at, m_bytes.size());
    const std::size_t count = std::min(n, m_bytes.size() - from);
    m_at = from + count;
    return m_bytes.subspan(from, count);
}

ByteSpan InputReader::rest()
{
    return take(m_bytes.size());
}

std::string_view InputReader::restText()
{
    return asText(rest());
}

QString textOf(ByteSpan bytes, std::uint8_t mode)
{
    if (mode % 2 == 0)
        return QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    QString text(qsizetype(bytes.size() / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(bytes[size_t(2 * i)] | (bytes[size_t(2 * i + 1)] << 8)));
    return text;
}

bool isStrictUtf8(ByteSpan b)
{
    std::size_t i = 0;
    auto cont = [&](std::size_t k, unsigned lo, unsigned hi) { return k < b.size() && b[k] >= lo && b[k] <= hi; };
    while (i < b.size()) {
        const unsigned c = b[i];
        std::size_t n = 0;
        if (c < 0x80)
            n = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            n = cont(i + 1, 0x80, 0xBF) ? 2 : 0;
        else if (c == 0xE0)
            n = cont(i + 1, 0xA0, 0xBF) && cont(i + 2, 0x80, 0xBF) ? 3 : 0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            n = cont(i + 1, 0x80, 0xBF) && cont(i + 2, 0x80, 0xBF) ? 3 : 0;
        else if (c == 0xED)
            n = cont(i + 1, 0x80, 0x9F) && cont(i + 2, 0x80, 0xBF) ? 3 : 0;
        else if (c == 0xF0)
            n = cont(i + 1, 0x90, 0xBF) && cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF) ? 4 : 0;
        else if (c >= 0xF1 && c <= 0xF3)
            n = cont(i + 1, 0x80, 0xBF) && cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF) ? 4 : 0;
        else if (c == 0xF4)
            n = cont(i + 1, 0x80, 0x8F) && cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF) ? 4 : 0;
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

} // namespace corvane::fuzz
