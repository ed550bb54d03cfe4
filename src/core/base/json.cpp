#include "core/base/json.h"

#include "core/base/errors.h"

#include <QStringDecoder>

#include <cmath>

namespace corvane {

std::string dumpCompact(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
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
