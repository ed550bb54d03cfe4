#include "core/base/json.h"

#include "core/base/errors.h"

#include <QStringDecoder>

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvane {

namespace {

// Grows the text itself: when it needs more room the characters move to a buffer twice the
// size and the one left behind is zeroed. A string's own growth would free every smaller
// buffer with a prefix of the text still in it, and the texts dumped here include keys,
// tokens and items in clear.
class ZeroingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit ZeroingOutput(std::string &out) : m_out(out) {}
    void write_character(char c) override
    {
        makeRoom(1);
        m_out.push_back(c);
    }
    void write_characters(const char *s, std::size_t length) override
    {
        makeRoom(length);
        m_out.append(s, length);
    }

private:
    void makeRoom(std::size_t length)
    {
        if (m_out.capacity() - m_out.size() >= length)
            return;
        std::string larger;
        larger.reserve(std::max(m_out.capacity() * 2, m_out.size() + length));
        larger.append(m_out);
        sodium_memzero(m_out.data(), m_out.size());
        m_out.swap(larger);
    }

    std::string &m_out;
};

} // namespace

std::string dumpCompact(const Json &value)
{
    std::string text;
    try {
        nlohmann::detail::serializer<Json> writer(std::make_shared<ZeroingOutput>(text), ' ',
                                                  Json::error_handler_t::strict);
        writer.dump(value, false, false, 0);
    } catch (...) {
        // Text that is not UTF-8 stops the writer halfway: what it wrote goes too.
        sodium_memzero(text.data(), text.size());
        throw;
    }
    return text;
}

namespace {
[[noreturn]] void wrongType(std::string_view key, const char *expected)
{
    throw TypeError(std::string("\"") + std::string(key) + "\" must be " + expected);
}
} // namespace

std::int64_t jsonToInt64(const Json &value, std::string_view key)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > std::uint64_t(INT64_MAX))
                wrongType(key, "a number within range");
            return std::int64_t(u);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 is exactly representable; anything at or past it does not fit.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            wrongType(key, "a number within range");
        return std::int64_t(std::trunc(d));
    }
    wrongType(key, "a number");
}

const std::string &jsonString(const Json &value, std::string_view key)
{
    if (!value.is_string())
        wrongType(key, "text");
    return value.get_ref<const std::string &>();
}

bool jsonBool(const Json &value, std::string_view key)
{
    if (!value.is_boolean())
        wrongType(key, "true or false");
    return value.get<bool>();
}

QString qstr(std::string_view utf8)
{
    const auto size = qsizetype(utf8.size());
    if (!utf8.starts_with("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8.data(), size);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), size));
}

const Json *jsonMember(const Json &object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

} // namespace corvane
