#pragma once
// Delimited text to rows of fields. Exports of password managers disagree on delimiter, line
// ends and quoting, and some write broken quoting; this reader accepts every text and never
// fails: malformed quoting yields the fields the scan reads.

#include "core/import/text_decode.h"

#include <QByteArrayView>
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
// `beforeRows` hears csvRowBound of the text first.
void readCsvRows(QStringView text, const ImportRowSink &onRow, const ImportRowCount &beforeRows = {});
// readCsvRows over decodeImportText(bytes), straight from the bytes of a UTF-8 or Latin-1
// file with each field decoded alone, so that the decoded file never exists as a whole. False,
// having read nothing, for text that needs decoding as a whole first (UTF-16, malformed UTF-8
// after a byte-order mark). `beforeRows` hears csvRowBound of the bytes once they are to be
// read.
bool readCsvBytes(QByteArrayView bytes, const ImportRowSink &onRow, const ImportRowCount &beforeRows = {});
// At least the number of rows parseCsv returns, without reading them: room to reserve. The
// bytes of a UTF-8 or Latin-1 file give the bound of its decoded text.
qsizetype csvRowBound(QStringView text);
qsizetype csvRowBound(QByteArrayView bytes);

} // namespace corvane
