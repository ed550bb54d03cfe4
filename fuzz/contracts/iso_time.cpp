// The time reader of the vault file and the item JSON: lenient ISO-8601 text to a UTC time,
// or no time when the text does not parse. It never fails. A time it gives must write and
// read back to itself, and a text of the exact form the writer uses, with every field in its
// range, must read as exactly that moment (a year the stored times cannot hold reads as no
// time, never as another year).

#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/base/timeutil.h"

#include <QRegularExpression>

#include <optional>

namespace corvane::fuzz {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
__int128 daysFromCivil(__int128 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const __int128 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool leap(long long y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The moment a text of the writer's form names, when its fields are in range: a time, or no
// time when the moment lies outside what a stored time can hold. Nothing when the text is
// not of that form.
std::optional<std::optional<Timestamp>> expectedOf(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^([+-]\\d{6}|\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{3}|\\d{6})Z\\z"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const long long year = m.captured(1).toLongLong();
    const unsigned month = m.captured(2).toUInt(), day = m.captured(3).toUInt();
    const unsigned hour = m.captured(4).toUInt(), minute = m.captured(5).toUInt(), second = m.captured(6).toUInt();
    const QString fraction = m.captured(7);
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap(year)) || hour > 23
        || minute > 59 || second > 59)
        return std::nullopt;
    const long long micros = fraction.size() == 3 ? fraction.toLongLong() * 1000 : fraction.toLongLong();
    const __int128 us = (daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second) * 1'000'000 + micros;
    if (us > INT64_MAX || us < INT64_MIN)
        return std::optional<Timestamp>();
    return std::optional<Timestamp>(Timestamp(std::chrono::microseconds(std::int64_t(us))));
}

} // namespace

void checkIsoTime(ByteSpan input)
{
    const std::string_view text = asText(input);
    std::optional<Timestamp> t;
    allowOnly<>("parseIsoTime", [&] { t = parseIsoTime(text); });

    if (const auto expected = expectedOf(QString::fromUtf8(text.data(), qsizetype(text.size()))))
        require(t == *expected, "a time in the writer's own form read as another moment");
    if (!t)
        return;
    const std::string written = formatIsoTime(*t);
    require(parseIsoTime(written) == t, "a time read from text does not write and read back to itself");
}

} // namespace corvane::fuzz
