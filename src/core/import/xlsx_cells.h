#pragma once
// The cells of a sheet: where a cell reference points, and what value a cell's raw text has
// once its type and its number format are known.

#include "core/import/xlsx_reader.h"

#include <QString>
#include <QStringView>

namespace corvane::xlsx {

// The format's own limits (XFD1048576 is the last cell of a sheet).
inline constexpr quint32 kMaxColumns = 16384;
inline constexpr quint32 kMaxRows = 1048576;

struct CellRef {
    quint32 column = 0;  // 0-based
    quint32 row = 0;     // 1-based
};

// "B12" -> column 1, row 12. Anything past XFD or row 1048576 is not a cell of a workbook:
// XlsxException, naming `part`.
CellRef parseCellRef(QStringView ref, const QString &part);

// What a number format makes of a plain number.
enum class NumberStyle { plain, date, dateTime, time };

// A number cell's value: a whole number, a fraction, or, in a date or time format, the day or
// moment its serial stands for (in the 1900 or the 1904 date system). Text that is no number
// stays text.
detail::XlsxCell numberCell(QStringView raw, NumberStyle style, bool date1904);
// A "d" cell holds ISO-8601 text; a moment without an offset is taken as UTC.
detail::XlsxCell isoDateCell(const QString &v);

} // namespace corvane::xlsx
