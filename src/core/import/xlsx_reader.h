#pragma once
// Rows of the first non-empty sheet of an XLSX workbook.
//
// A workbook is a zip archive of XML parts: workbook.xml and its relationships give the sheets
// in order, sharedStrings.xml the texts most cells point to, styles.xml the number formats
// that make a plain number a date or a time. The archive is untrusted input: its size, its
// entry count and the uncompressed size of every entry and of all entries together are capped
// before anything is inflated, XML with a DTD is refused (no entities of any kind), and a
// sheet is read sparsely so that two cells far apart never become a grid of billions.

#include "core/import/text_decode.h"

#include <QByteArrayView>
#include <QString>

namespace corvane {

// The bytes are no readable workbook: not a zip, no workbook part, malformed XML, a DTD, a
// cell reference past the format's 16384 columns or 1048576 rows, a missing part.
class XlsxException : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
    const char *typeName() const noexcept override { return "XlsxException"; }
};

// Caps on what one workbook may cost; exceeding one raises ImportTooLargeException. The
// defaults leave room for a six-figure number of items.
struct XlsxLimits {
    qint64 maxArchiveBytes = kMaxImportFileBytes;
    qint64 maxEntries = 10'000;
    qint64 maxEntryBytes = qint64(128) * 1024 * 1024;  // uncompressed, per entry
    qint64 maxTotalBytes = qint64(256) * 1024 * 1024;  // uncompressed, all entries
    qint64 maxCells = 2'000'000;                       // cells held and cells returned
};

// The rows of the first sheet, in workbook order, that keeps a row: each row spans column A to
// the sheet's last column holding text, missing cells are empty, rows whose every cell is blank
// are dropped. No sheet with rows gives an empty list.
ImportRows readXlsxRows(QByteArrayView bytes, const XlsxLimits &limits = {});
// Told how many rows are about to follow, so that their results can be reserved at once.
using XlsxRowCount = ImportRowCount;
// The same rows handed to `onRow` one at a time once the sheet is read, so that no table of
// them exists. A failure raises before the first row.
void readXlsxRows(QByteArrayView bytes, const ImportRowSink &onRow, const XlsxLimits &limits = {},
                  const XlsxRowCount &beforeRows = {});

namespace detail {

// One cell's value as the sheet holds it, after shared strings and number formats are applied.
struct XlsxCell {
    enum class Kind { none, boolean, text, floating, integer, formula, date, dateTime, timeOfDay };
    Kind kind = Kind::none;
    QString text;            // text, formula
    double number = 0;       // floating
    qint64 integer = 0;      // integer; date and dateTime: ms since 1970 UTC; timeOfDay: seconds
    bool boolean = false;
};

// The cell's text: "true"/"false", whole numbers without a fraction, the shortest round-trip
// form of other numbers, ISO-8601 UTC with milliseconds for dates, hh:mm:ss for times.
QString cellText(const XlsxCell &cell);

} // namespace detail

} // namespace corvane
