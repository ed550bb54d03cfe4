#include "core/base/timeutil.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdint>

namespace corvane {

using namespace std::chrono;

Timestamp nowUtc()
{
    return time_point_cast<microseconds>(system_clock::now());
}

namespace {
void put2(char *p, unsigned v)
{
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
}
void put3(char *p, unsigned v)
{
    p[0] = char('0' + v / 100);
    put2(p + 1, v % 100);
}
} // namespace

size_t formatIsoTimeTo(Timestamp t, char *buf)
{
    // Written by hand: vault files hold one or two times per item and are saved often.
    const long long total = t.time_since_epoch().count();
    long long dayNumber = total / 86'400'000'000LL;
    long long us = total % 86'400'000'000LL;
    if (us < 0) {
        us += 86'400'000'000LL;
        --dayNumber;
    }
    // Civil date from a day count (proleptic Gregorian), without table lookups.
    const long long z = dayNumber + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const unsigned d = unsigned(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = unsigned(mp < 10 ? mp + 3 : mp - 9);
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);

    const unsigned micros = unsigned(us % 1000);
    const unsigned millis = unsigned(us / 1000 % 1000);
    const long long secs = us / 1'000'000;
    char *p = buf;
    if (y >= 0 && y <= 9999) {
        put2(p, unsigned(y / 100));
        put2(p + 2, unsigned(y % 100));
        p += 4;
    } else {
        const unsigned long long ay = (unsigned long long)(y < 0 ? -y : y);
        *p++ = y < 0 ? '-' : '+';
        put2(p, unsigned(ay / 10000 % 100));
        put2(p + 2, unsigned(ay / 100 % 100));
        put2(p + 4, unsigned(ay % 100));
        p += 6;
    }
    p[0] = '-';
    put2(p + 1, m);
    p[3] = '-';
    put2(p + 4, d);
    p[6] = 'T';
    put2(p + 7, unsigned(secs / 3600));
    p[9] = ':';
    put2(p + 10, unsigned(secs / 60 % 60));
    p[12] = ':';
    put2(p + 13, unsigned(secs % 60));
    p[15] = '.';
    put3(p + 16, millis);
    p += 19;
    if (micros != 0) {
        put3(p, micros);
        p += 3;
    }
    *p++ = 'Z';
    return size_t(p - buf);
}

std::string formatIsoTime(Timestamp t)
{
    char buf[kIsoTimeMaxLength];
    return std::string(buf, formatIsoTimeTo(t, buf));
}

namespace {

struct Cursor {
    std::string_view s;
    size_t i = 0;
    bool atEnd() const { return i >= s.size(); }
    char peek() const { return atEnd() ? '\0' : s[i]; }
    bool digits(size_t count, long long &out)
    {
        if (i + count > s.size())
            return false;
        long long v = 0;
        for (size_t k = 0; k < count; ++k) {
            const char c = s[i + k];
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        i += count;
        return true;
    }
    bool accept(char c)
    {
        if (peek() == c) {
            ++i;
            return true;
        }
        return false;
    }
};

// Days from 1970-01-01 to the first day of a month (proleptic Gregorian), for any year.
long long daysFromCivil(long long y, unsigned m)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

long long daysInMonth(long long y, unsigned m)
{
    static constexpr unsigned char kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

size_t countDigits(std::string_view s, size_t from)
{
    size_t n = 0;
    while (from + n < s.size() && s[from + n] >= '0' && s[from + n] <= '9')
        ++n;
    return n;
}

} // namespace

std::optional<Timestamp> parseIsoTime(std::string_view text)
{
    Cursor c{text};
    // Year: optional sign, 4 to 6 digits. Without dashes the year is exactly as long as the
    // digits before the month and day allow.
    int sign = 1;
    if (c.peek() == '+' || c.peek() == '-') {
        sign = c.peek() == '-' ? -1 : 1;
        ++c.i;
    }
    const size_t run = countDigits(text, c.i);
    size_t yearLen;
    if (c.i + run < text.size() && text[c.i + run] == '-')
        yearLen = run;               // dashed form: the whole run is the year
    else
        yearLen = run >= 8 ? run - 4 : 0; // compact form: YYYYMMDD
    if (yearLen < 4 || yearLen > 6)
        return std::nullopt;
    long long year, month, day;
    if (!c.digits(yearLen, year))
        return std::nullopt;
    const bool dashed = c.accept('-');
    if (!c.digits(2, month))
        return std::nullopt;
    if (dashed && !c.accept('-'))
        return std::nullopt;
    if (!c.digits(2, day))
        return std::nullopt;
    year *= sign;

    long long hour = 0, minute = 0, second = 0, micros = 0;
    bool hasZone = false;
    long long offsetMinutes = 0;
    if (!c.atEnd()) {
        if (!(c.accept('T') || c.accept(' ')))
            return std::nullopt;
        if (!c.digits(2, hour))
            return std::nullopt;
        size_t save = c.i;
        c.accept(':');
        if (c.digits(2, minute)) {
            save = c.i;
            c.accept(':');
            if (c.digits(2, second)) {
                if (c.peek() == '.' || c.peek() == ',') {
                    ++c.i;
                    const size_t fd = countDigits(text, c.i);
                    if (fd == 0)
                        return std::nullopt;
                    long long frac = 0;
                    const size_t take = fd < 7 ? fd : 7;
                    for (size_t k = 0; k < take; ++k)
                        frac = frac * 10 + (text[c.i + k] - '0');
                    for (size_t k = take; k < 7; ++k)
                        frac *= 10;
                    // Seven digits kept: round the seventh away.
                    micros = (frac + 5) / 10;
                    c.i += fd;
                }
            } else {
                c.i = save;
            }
        } else {
            c.i = save;
        }
        // Zone: optional space, then Z or an offset.
        size_t zoneStart = c.i;
        c.accept(' ');
        if (c.accept('Z') || c.accept('z')) {
            hasZone = true;
        } else if (c.peek() == '+' || c.peek() == '-') {
            const int osign = c.peek() == '-' ? -1 : 1;
            ++c.i;
            long long oh = 0, om = 0;
            if (!c.digits(2, oh))
                return std::nullopt;
            const size_t before = c.i;
            c.accept(':');
            if (!c.digits(2, om))
                c.i = before;
            if (oh > 23 || om > 59)
                return std::nullopt;
            hasZone = true;
            offsetMinutes = osign * (oh * 60 + om);
        } else {
            c.i = zoneStart;
        }
        if (!c.atEnd())
            return std::nullopt;
    }
    // A field out of its range names no time: it counts as absent like any text that does not
    // parse, rather than rolling over into the next unit (2024-02-30 is not 1 March).
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, unsigned(month)) || hour > 23
        || minute > 59 || second > 59)
        return std::nullopt;
    if (micros >= 1000000) { // rounding carried into the next second
        micros -= 1000000;
        second += 1;
    }

    // The moment is summed in 128 bits from a day count of our own: std::chrono::year holds
    // only -32767..32767 (a six-digit year would wrap into another one), and a year past what
    // int64 microseconds hold names no time that can be kept.
    __int128 us = (__int128(daysFromCivil(year, unsigned(month))) + (day - 1)) * 86'400'000'000LL
        + (__int128(hour) * 3600 + minute * 60 + second) * 1'000'000 + micros;
    if (hasZone)
        us -= __int128(offsetMinutes) * 60'000'000;
    if (us > INT64_MAX || us < INT64_MIN)
        return std::nullopt;
    const Timestamp t{microseconds(std::int64_t(us))};
    if (hasZone)
        return t;
    // No zone: the fields are local wall-clock time.
    const auto localSecs = duration_cast<seconds>(t.time_since_epoch()).count();
    const auto subMicros = (t.time_since_epoch() - seconds(localSecs)).count();
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(localSecs, QTimeZone::utc());
    const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    const __int128 localUs = __int128(local.toSecsSinceEpoch()) * 1'000'000 + subMicros;
    if (localUs > INT64_MAX || localUs < INT64_MIN)
        return std::nullopt;
    return Timestamp(microseconds(std::int64_t(localUs)));
}

} // namespace corvane
