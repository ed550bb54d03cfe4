#pragma once
// Bytes of a picked import file to text, and what the text and workbook readers share.
//
// An import file comes from another program on another system: its encoding is whatever that
// program wrote. Decoding never fails; a byte-order mark decides UTF-8 or UTF-16, otherwise
// strict UTF-8 is tried and Latin-1 takes everything else.

#include "core/base/errors.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvane {

// Rows of cell texts as the CSV and workbook readers return them; the first row is the header.
// Rows may differ in length and every row holds at least one non-blank cell.
using ImportRows = QList<QStringList>;
// Receives such rows one at a time, in order, for callers that keep only what they make of
// them; it may move the row's cells (or the row) away.
using ImportRowSink = std::function<void(QStringList &row)>;
// Told, before the first row, at most how many rows follow, so that what is made of them can
// be reserved at once.
using ImportRowCount = std::function<void(qsizetype rows)>;

// The input is larger than the importer accepts (a whole file, a part inside a workbook, or a
// sheet with too many cells). Raised before the data is decoded or built, so a huge or
// malicious file costs neither the memory nor the time it asks for.
class ImportTooLargeException : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
    const char *typeName() const noexcept override { return "ImportTooLargeException"; }
};

// Exports of even very large vaults stay far below this; a file of hundreds of MiB is not a
// password export and decoding it would need several times its size in memory.
inline constexpr qint64 kMaxImportFileBytes = qint64(64) * 1024 * 1024;

// Raises ImportTooLargeException when a file of `size` bytes is over kMaxImportFileBytes.
// The import flow calls it with the file's size before reading or decoding anything.
void checkImportFileSize(qint64 size);

// UTF-8 after EF BB BF (lenient: malformed sequences become U+FFFD); UTF-16 after FF FE or
// FE FF (code units as they stand, an odd last byte dropped); else strict UTF-8, falling back
// to Latin-1. Never fails.
QString decodeImportText(QByteArrayView bytes);

// Whether decodeImportText takes `bytes` (without a mark) as UTF-8 rather than Latin-1: the
// one pass over every byte that choice needs, without building the text.
bool isWellFormedUtf8(QByteArrayView bytes);

// The text in a block of exactly its own size. A text built by appending (an XML element's
// characters, a decoded field) keeps the room it grew into, which over a six-figure number of
// kept cells adds up; its block is overwritten before it is freed, as it held file content.
// A text shared with other holders is returned as it is.
QString fittedText(QString &&text);

// Blank: empty or white space only. Both readers drop rows whose every cell is blank.
bool isBlankCell(QStringView text) noexcept;

} // namespace corvane
