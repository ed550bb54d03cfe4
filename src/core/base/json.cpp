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

// The parser's own tree builder, behind a count of open arrays and objects: one past the
// bound stops the parse. The parser calls it directly (no virtual calls), as Json::parse
// calls the builder itself.
class BoundedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit BoundedBuilder(Json &result) : m_builder(result, /*allow_exceptions=*/false) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool v) { return m_builder.boolean(v); }
    bool number_integer(number_integer_t v) { return m_builder.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return m_builder.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t &s) { return m_builder.number_float(v, s); }
    bool string(string_t &v) { return m_builder.string(v); }
    bool binary(binary_t &v) { return m_builder.binary(v); }
    bool start_object(std::size_t n) { return ++m_depth <= kMaxJsonDepth && m_builder.start_object(n); }
    bool key(string_t &k) { return m_builder.key(k); }
    bool end_object()
    {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t n) { return ++m_depth <= kMaxJsonDepth && m_builder.start_array(n); }
    bool end_array()
    {
        --m_depth;
        return m_builder.end_array();
    }
    bool parse_error(std::size_t position, const std::string &token, const nlohmann::detail::exception &ex)
    {
        return m_builder.parse_error(position, token, ex);
    }

private:
    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    int m_depth = 0;
};

} // namespace

Json parseJson(std::string_view text)
{
    Json result;
    BoundedBuilder builder(result);
    // The parser's strict mode: nothing but white space may follow the value.
    if (!Json::sax_parse(text.data(), text.data() + text.size(), &builder))
        return Json(Json::value_t::discarded);
    return result;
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
