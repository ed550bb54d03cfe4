/*
 * Turns the raw pieces of a sheet cell into values: parseCellRef splits an A1-style reference into
 * a 0-based column and a 1-based row, numberCell and isoDateCell build an XlsxCell from a cell's
 * text and its number style, and cellText renders any XlsxCell back into the text that import rows
 * carry. Dates and moments are held as milliseconds since 1970-01-01 UTC, and times of day as
 * seconds after midnight. So cellText prints them the same way whichever date system the workbook
 * used.
 */
#include "core/import/xlsx_cells.h"

#include "core/import/xlsx_xml.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <charconv>
#include <cmath>

namespace corvane {

using detail::XlsxCell;

namespace xlsx {

namespace {

constexpr qint64 kMsPerDay = 86'400'000;
// Serial 2958466 would be 10000-01-01, past the last day a workbook can hold.
constexpr double kSerialLimit = 2958466.0;

// Days from 1970-01-01 of a serial day number. The 1900 system counts a 29 February 1900
// that never was, so serials from 60 on are one day behind a plain count from 1899-12-31.
qint64 unixDayOfSerial(qint64 day, bool date1904)
{
    // In the 1904 system, serial 24107 gives day 0.
    if (date1904)
        return day - 24107;
    // Serial 25569 gives day 0, which is 1970-01-01. Below 60 the offset is one smaller, so serial
    // 60, the day that never was, lands on the same day as serial 59.
    return day < 60 ? day - 25568 : day - 25569;
}

} // namespace

CellRef parseCellRef(QStringView ref, const QString &part)
{
    qsizetype i = 0;
    quint64 column = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        // Letters count in base 26 with A as 1, so "AA" is 1*26+1 = 27, which becomes column index
        // 26 after the final minus one. Only ASCII letters are taken.
        column = column * 26 + quint64(ref[i].toUpper().unicode() - u'A' + 1);
        // This is checked after each letter, and the row is checked the same way after each digit,
        // so a long run fails before the value can overflow.
        if (column > kMaxColumns)
            fail(QLatin1String("cell reference past the last column in ") + part + QLatin1String(": ") + ref.left(16).toString());
        ++i;
    }
    quint64 row = 0;
    const qsizetype digits = i;
    while (i < ref.size() && ref[i] >= u'0' && ref[i] <= u'9') {
        row = row * 10 + quint64(ref[i].unicode() - u'0');
        if (row > kMaxRows)
            fail(QLatin1String("cell reference past the last row in ") + part + QLatin1String(": ") + ref.left(16).toString());
        ++i;
    }
    // A reference needs at least one letter, at least one digit and nothing after them, so "B",
    // "12", "A0" and "B1x" all fail. `digits` holds the index where the letters ended.
    if (column == 0 || row == 0 || i == digits || i != ref.size())
        fail(QLatin1String("malformed cell reference in ") + part + QLatin1String(": ") + ref.left(16).toString());
    return {quint32(column - 1), quint32(row)};
}

XlsxCell numberCell(QStringView raw, NumberStyle style, bool date1904)
{
    XlsxCell cell;
    const QStringView v = raw.trimmed();
    if (v.isEmpty())
        return cell;
    bool isInteger = false;
    // Whole numbers are parsed as integers first, so values beyond 2^53 keep every digit instead
    // of rounding through a double.
    const qint64 integer = v.toLongLong(&isInteger);
    bool ok = isInteger;
    const double number = isInteger ? double(integer) : v.toDouble(&ok);
    // Text that parses as no finite number, including "inf" or "nan", stays as text in its trimmed
    // form.
    if (!ok || !std::isfinite(number)) {
        cell.kind = XlsxCell::Kind::text;
        cell.text = v.toString();
        return cell;
    }
    // Negative serials, and serials from kSerialLimit on, fall through and keep their plain
    // number.
    if (style != NumberStyle::plain && number >= 0 && number < kSerialLimit) {
        if (style == NumberStyle::time) {
            cell.kind = XlsxCell::Kind::timeOfDay;
            // Whole days are dropped: 0.5 gives 43200 (12:00:00) and 1.75 gives 64800 (18:00:00).
            cell.integer = std::llround(number * 86400.0) % 86400;
            return cell;
        }
        // The number is not negative here, so the division takes the earlier day. For example,
        // 45000.75 gives day 45000 and 64800000 ms into it, which is 18:00.
        const qint64 ms = std::llround(number * double(kMsPerDay));
        const qint64 unixDay = unixDayOfSerial(ms / kMsPerDay, date1904);
        cell.kind = style == NumberStyle::date ? XlsxCell::Kind::date : XlsxCell::Kind::dateTime;
        cell.integer = unixDay * kMsPerDay + (style == NumberStyle::date ? 0 : ms % kMsPerDay);
        return cell;
    }
    if (isInteger) {
        cell.kind = XlsxCell::Kind::integer;
        cell.integer = integer;
    } else {
        cell.kind = XlsxCell::Kind::floating;
        cell.number = number;
    }
    return cell;
}

XlsxCell isoDateCell(const QString &v)
{
    XlsxCell cell;
    if (v.contains(u'T')) {
        QDateTime moment = QDateTime::fromString(v, Qt::ISODateWithMs);
        if (moment.isValid()) {
            // A moment with no offset is parsed as local time. Setting UTC keeps its date and
            // clock fields, so the written clock reading stands as UTC instead of shifting by the
            // local offset.
            if (moment.timeSpec() == Qt::LocalTime)
                moment.setTimeZone(QTimeZone::utc());
            cell.kind = XlsxCell::Kind::dateTime;
            cell.integer = moment.toMSecsSinceEpoch();
            return cell;
        }
    } else if (const QDate day = QDate::fromString(v, Qt::ISODate); day.isValid()) {
        cell.kind = XlsxCell::Kind::date;
        cell.integer = QDateTime(day, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        return cell;
    } else if (const QTime time = QTime::fromString(v, Qt::ISODateWithMs); time.isValid()) {
        cell.kind = XlsxCell::Kind::timeOfDay;
        // Milliseconds are dropped, because cellText prints whole seconds.
        cell.integer = time.msecsSinceStartOfDay() / 1000;
        return cell;
    }
    // Anything that does not parse keeps its text as given, and only empty input becomes no cell.
    cell.kind = v.isEmpty() ? XlsxCell::Kind::none : XlsxCell::Kind::text;
    cell.text = v;
    return cell;
}

} // namespace xlsx

namespace detail {

QString cellText(const XlsxCell &cell)
{
    switch (cell.kind) {
    case XlsxCell::Kind::none:
        return {};
    case XlsxCell::Kind::boolean:
        return cell.boolean ? QStringLiteral("true") : QStringLiteral("false");
    case XlsxCell::Kind::text:
    case XlsxCell::Kind::formula:
        return cell.text;
    case XlsxCell::Kind::integer:
        return QString::number(cell.integer);
    case XlsxCell::Kind::floating: {
        const double x = cell.number;
        // Whole floating values print with no exponent or point, so 1e15 prints as
        // "1000000000000000". Zero is tested on its own so that -0.0 prints "0" rather than "-0".
        if (std::isfinite(x) && std::trunc(x) == x)
            return x == 0 ? QStringLiteral("0") : QString::number(x, 'f', 0);
        char buffer[32];
        // With no format given, to_chars writes the shortest text that reads back to the same
        // double, so 0.1 prints as "0.1".
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
        return QString::fromLatin1(buffer, result.ptr - buffer);
    }
    case XlsxCell::Kind::date:
    case XlsxCell::Kind::dateTime:
        return QDateTime::fromMSecsSinceEpoch(cell.integer, Qt::UTC).toString(Qt::ISODateWithMs);
    case XlsxCell::Kind::timeOfDay: {
        // Brings values outside 0..86399 back into the day, so -1 prints "23:59:59".
        const qint64 s = ((cell.integer % 86400) + 86400) % 86400;
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600, 2, 10, QLatin1Char('0'))
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    }
    // Reached only for a kind value that none of the cases name.
    return {};
}

} // namespace detail

} // namespace corvane
