// Breach range answers, as the cloud endpoint or the public range service sends them. The
// first input byte picks how the rest becomes text (see textOf). Reading fails only with
// BreachCheckException "unreadable answer", and gives exactly the counts a plain reading of
// the two answer forms gives: a JSON object {"data": {"suffixes": {suffix: number}}}, or lines
// of "<35 hexadecimal characters>[:<count>]". An answer that cannot be trusted must fail: read
// as "no counts" it would make a breached password look clean.

#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/base/json.h"
#include "core/breach/breach_checker.h"

#include <cmath>
#include <limits>
#include <optional>

namespace corvane::fuzz {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::string upperAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

std::optional<RangeCounts> expectedJson(const QString &body)
{
    const QByteArray utf8 = body.toUtf8();
    if (utf8.contains('\0'))
        return std::nullopt;
    // A text nested deeper than kMaxJsonDepth is no answer either.
    const Json parsed = parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    const auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_object())
        return std::nullopt;
    const auto suffixes = data->find("suffixes");
    if (suffixes == data->end() || !suffixes->is_object())
        return std::nullopt;
    RangeCounts counts;
    for (const auto &[suffix, value] : suffixes->items()) {
        if (!value.is_number())
            return std::nullopt;
        // Truncated towards zero; a negative count would hide a listed suffix, a huge one
        // counts as the largest.
        std::int64_t count;
        if (value.is_number_unsigned())
            count = value.get<std::uint64_t>() > std::uint64_t(kMax) ? kMax : std::int64_t(value.get<std::uint64_t>());
        else if (value.is_number_integer())
            count = value.get<std::int64_t>();
        else {
            const double d = std::trunc(value.get<double>());
            if (std::isnan(d) || d < 0)
                return std::nullopt;
            count = d >= 9.2e18 ? kMax : std::int64_t(d);
        }
        if (count < 0)
            return std::nullopt;
        counts[upperAscii(suffix)] = count;
    }
    return counts;
}

std::optional<RangeCounts> expectedText(const QString &body)
{
    RangeCounts counts;
    bool any = false;
    for (const QString &raw : body.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(u':');
        const QString suffix = parts[0].trimmed();
        if (suffix.size() != 35 || !std::all_of(suffix.begin(), suffix.end(), isHex))
            return std::nullopt;
        std::int64_t count = 1;
        const QString digits = parts.size() > 1 ? parts[1].trimmed() : QString();
        if (!digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
            count = 0;
            for (QChar c : digits)
                count = count > (kMax - (c.unicode() - u'0')) / 10 ? kMax : count * 10 + (c.unicode() - u'0');
        }
        counts[upperAscii(suffix.toStdString())] = count;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return counts;
}

} // namespace

void checkBreachRange(ByteSpan input)
{
    InputReader in(input);
    const std::uint8_t mode = in.byte();
    const QString body = textOf(in.rest(), mode);

    std::optional<RangeCounts> got;
    std::string message;
    allowOnly<BreachCheckException>("parseRangeAnswer", [&] {
        try {
            got = parseRangeAnswer(body);
        } catch (const BreachCheckException &e) {
            message = e.what();
            throw;
        }
    });
    if (!got)
        require(message == "range query failed (unreadable answer)", "a range answer refused with another message");

    const bool json = QStringView(body).trimmed().startsWith(u'{');
    const std::optional<RangeCounts> expected = json ? expectedJson(body) : expectedText(body);
    require(got == expected, json ? "a JSON range answer misread" : "a text range answer misread");
}

} // namespace corvane::fuzz
