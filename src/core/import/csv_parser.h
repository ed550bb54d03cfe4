#pragma once
// Delimited text to rows of fields. Exports of password managers disagree on delimiter, line
// ends and quoting, and some write broken quoting; this reader accepts every text and never
// fails: malformed quoting yields the fields the scan reads.

#include "core/import/text_decode.h"

#include <QChar>
#include <QStringView>

namespace corvane {

// One of "," ";" "\t" "|": the one that splits the first non-blank line into the most parts,
// the earlier one on a tie.
QChar sniffDelimiter(QStringView text);

// Drops a leading U+FEFF, cuts the text at the sniffed delimiter with double-quote quoting
// (a quote may open anywhere in a field; "" inside quotes is one quote; CR, LF or CR LF end a
// row outside quotes) and keeps only rows with a non-blank cell. Cells are not trimmed.
ImportRows parseCsv(QStringView text);

// The rows of parseCsv one at a time, so that a caller keeps only what it makes of them.
void readCsvRows(QStringView text, const ImportRowSink &onRow);
// At least the number of rows parseCsv returns, without reading them: room to reserve.
qsizetype csvRowBound(QStringView text);

} // namespace corvane
