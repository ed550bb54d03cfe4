#pragma once
// A cursor over JSON text in the compact form this program writes (no white space, keys in a
// fixed order), for the readers that take that form without a general parser: the item JSON
// inside every envelope and the vault file. Each step either matches exactly or fails, and a
// reader that fails hands the text to the general parser, which then decides. So a step may
// refuse anything doubtful, but must never accept a text the general parser would reject or
// read differently: strings are strict UTF-8 (RFC 3629), escapes as JSON defines them, no
// lone surrogates; integers only in the form the writer gives.
//
// Internal to the vault library.

#include "core/crypto/bytes.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace corvane::compact_json {

// True when every byte is printable ASCII other than quote and backslash: such a JSON string
// body means exactly its bytes.
inline bool plainText(std::string_view s)
{
    // Every envelope of a vault passes through here several times, so eight bytes are checked
    // at once (the compiler does not vectorise a byte loop at -O2). For a word x,
    // (x - ones * n) & ~x & highs is non-zero exactly when some byte of x is below n (n at most
    // 0x80); a byte equal to c is a zero byte of x ^ (ones * c).
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = ones * 0x80;
    const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & highs; };
    const auto hasZero = [&](std::uint64_t x) { return below(x, 1); };
    std::uint64_t bad = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, s.data() + i, 8);
        bad |= below(x, 0x20) | (x & highs) | hasZero(x ^ (ones * 0x7f)) | hasZero(x ^ (ones * '"'))
            | hasZero(x ^ (ones * '\\'));
    }
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        bad |= (c < 0x20) | (c >= 0x7f) | (c == '"') | (c == '\\');
    }
    return bad == 0;
}

class Cursor {
public:
    explicit Cursor(std::string_view text) : m_s(text) {}
    ~Cursor()
    {
        // Decoded escapes of secret values may sit anywhere in the scratch capacity.
        m_scratch.resize(m_scratch.capacity());
        zeroString(m_scratch);
    }
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    std::string_view text() const { return m_s; }
    bool atEnd() const { return m_i == m_s.size(); }
    // Only JSON white space (space, tab, line feed, carriage return) is left.
    bool onlyWhiteSpaceLeft() const
    {
        for (std::size_t j = m_i; j < m_s.size(); ++j)
            if (m_s[j] != ' ' && m_s[j] != '\t' && m_s[j] != '\n' && m_s[j] != '\r')
                return false;
        return true;
    }
    // True when `v` (from str()) is a view of the text itself, not of decoded escapes.
    bool inText(std::string_view v) const
    {
        return v.data() >= m_s.data() && v.data() + v.size() <= m_s.data() + m_s.size();
    }

    bool lit(std::string_view t)
    {
        if (m_s.substr(m_i, t.size()) != t)
            return false;
        m_i += t.size();
        return true;
    }

    // An integer as std::to_chars writes one: -?(0|[1-9][0-9]*) within int64, no "-0".
    bool integer(std::int64_t &out)
    {
        const char *begin = m_s.data() + m_i, *end = m_s.data() + m_s.size();
        const char *digits = begin < end && *begin == '-' ? begin + 1 : begin;
        if (digits == end || *digits < '0' || *digits > '9')
            return false;
        if (*digits == '0' && (digits != begin || (digits + 1 < end && digits[1] >= '0' && digits[1] <= '9')))
            return false; // "-0..." or a leading zero
        const auto [ptr, ec] = std::from_chars(begin, end, out);
        if (ec != std::errc() || (ptr < end && (*ptr == '.' || *ptr == 'e' || *ptr == 'E')))
            return false;
        m_i = std::size_t(ptr - m_s.data());
        return true;
    }

    // A JSON string at the cursor. Without escapes the result is a view of the text; with
    // them, of the scratch buffer (valid until the next call).
    bool str(std::string_view &out)
    {
        if (m_i >= m_s.size() || m_s[m_i] != '"')
            return false;
        const std::size_t begin = m_i + 1;
        // Most strings (every envelope) are plain: find the closing quote at memory speed and
        // check the body in one vectorised pass.
        if (const void *q = std::memchr(m_s.data() + begin, '"', m_s.size() - begin)) {
            const std::size_t end = std::size_t(static_cast<const char *>(q) - m_s.data());
            const std::string_view body = m_s.substr(begin, end - begin);
            if (plainText(body)) {
                out = body;
                m_i = end + 1;
                return true;
            }
        }
        return escapedStr(begin, out);
    }

private:
    // Length of the well-formed UTF-8 sequence (RFC 3629) at j, 0 when there is none.
    std::size_t utf8Sequence(std::size_t j) const
    {
        auto at = [&](std::size_t k) -> unsigned { return k < m_s.size() ? static_cast<unsigned char>(m_s[k]) : 0u; };
        auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) { return at(k) >= lo && at(k) <= hi; };
        const unsigned b = at(j);
        if (b >= 0xC2 && b <= 0xDF)
            return cont(j + 1) ? 2 : 0;
        if (b == 0xE0)
            return cont(j + 1, 0xA0) && cont(j + 2) ? 3 : 0;
        if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            return cont(j + 1) && cont(j + 2) ? 3 : 0;
        if (b == 0xED)
            return cont(j + 1, 0x80, 0x9F) && cont(j + 2) ? 3 : 0;
        if (b == 0xF0)
            return cont(j + 1, 0x90) && cont(j + 2) && cont(j + 3) ? 4 : 0;
        if (b >= 0xF1 && b <= 0xF3)
            return cont(j + 1) && cont(j + 2) && cont(j + 3) ? 4 : 0;
        if (b == 0xF4)
            return cont(j + 1, 0x80, 0x8F) && cont(j + 2) && cont(j + 3) ? 4 : 0;
        return 0;
    }

    bool hex4(std::size_t j, unsigned &out) const
    {
        if (j + 4 > m_s.size())
            return false;
        out = 0;
        for (std::size_t k = j; k < j + 4; ++k) {
            const char c = m_s[k];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                return false;
            out = out * 16 + unsigned(d);
        }
        return true;
    }

    void putCodePoint(unsigned cp)
    {
        if (cp < 0x80) {
            m_scratch.push_back(char(cp));
        } else if (cp < 0x800) {
            m_scratch.push_back(char(0xC0 | (cp >> 6)));
            m_scratch.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            m_scratch.push_back(char(0xE0 | (cp >> 12)));
            m_scratch.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            m_scratch.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            m_scratch.push_back(char(0xF0 | (cp >> 18)));
            m_scratch.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            m_scratch.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            m_scratch.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // The string body from `begin` byte by byte: non-ASCII, escapes, and everything refused.
    bool escapedStr(std::size_t begin, std::string_view &out)
    {
        std::size_t j = begin;
        bool escaped = false;
        m_scratch.clear();
        while (j < m_s.size()) {
            const auto c = static_cast<unsigned char>(m_s[j]);
            if (c == '"') {
                out = escaped ? std::string_view(m_scratch) : m_s.substr(begin, j - begin);
                m_i = j + 1;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c < 0x80 && c != '\\') {
                if (escaped)
                    m_scratch.push_back(char(c));
                ++j;
                continue;
            }
            if (c >= 0x80) {
                const std::size_t n = utf8Sequence(j);
                if (n == 0)
                    return false;
                if (escaped)
                    m_scratch.append(m_s.substr(j, n));
                j += n;
                continue;
            }
            // A backslash: from here on the value is built in the scratch buffer, reserved
            // once for the longest possible value so that it never moves (and leaves no
            // copies behind).
            if (m_scratch.capacity() < m_s.size())
                m_scratch.reserve(m_s.size());
            if (!escaped) {
                m_scratch.append(m_s.substr(begin, j - begin));
                escaped = true;
            }
            if (j + 1 >= m_s.size())
                return false;
            const char e = m_s[j + 1];
            j += 2;
            switch (e) {
            case '"': m_scratch.push_back('"'); break;
            case '\\': m_scratch.push_back('\\'); break;
            case '/': m_scratch.push_back('/'); break;
            case 'b': m_scratch.push_back('\b'); break;
            case 'f': m_scratch.push_back('\f'); break;
            case 'n': m_scratch.push_back('\n'); break;
            case 'r': m_scratch.push_back('\r'); break;
            case 't': m_scratch.push_back('\t'); break;
            case 'u': {
                unsigned cp = 0;
                if (!hex4(j, cp))
                    return false;
                j += 4;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return false; // a lone low surrogate
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned low = 0;
                    if (j + 2 > m_s.size() || m_s[j] != '\\' || m_s[j + 1] != 'u' || !hex4(j + 2, low)
                        || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    j += 6;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                putCodePoint(cp);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    std::string_view m_s;
    std::size_t m_i = 0;
    std::string m_scratch;
};

} // namespace corvane::compact_json
