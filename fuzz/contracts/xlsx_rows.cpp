// XLSX workbooks. The first input byte picks what the rest is:
//   0     the bytes of a workbook file as the user picked it;
//   else  the parts of a workbook, separated by a zero byte (no XML part holds one), in the
//         order of kParts; they are packed here into a zip archive, so that the XML readers
//         behind the archive are reached without the fuzzer having to forge checksums.
// Reading fails only with XlsxException or ImportTooLargeException (the import shows its
// unreadable-file text). Rows that come back are all as wide as the widest, each with a
// non-blank cell, and tighter limits give the same rows or ImportTooLargeException, never
// other rows.

#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/import/xlsx_reader.h"

#include <QBuffer>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <algorithm>
#include <optional>

namespace corvane::fuzz {

namespace {

constexpr const char *kParts[] = {
    "[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
    "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
};

// Stored, not deflated: the archive is only the way in.
QByteArray zipOf(ByteSpan parts)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    require(zip.open(QuaZip::mdCreate), "cannot make a zip archive");
    std::size_t begin = 0;
    for (const char *name : kParts) {
        if (begin > parts.size())
            break;
        std::size_t end = begin;
        while (end < parts.size() && parts[end] != 0)
            ++end;
        if (end > begin) {
            QuaZipFile file(&zip);
            require(file.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromLatin1(name)), nullptr, 0, 0, 0),
                    "cannot add a zip entry");
            file.write(reinterpret_cast<const char *>(parts.data() + begin), qint64(end - begin));
            file.close();
        }
        begin = end + 1;
    }
    zip.close();
    return bytes;
}

std::optional<ImportRows> rowsOf(QByteArrayView bytes, const XlsxLimits &limits)
{
    std::optional<ImportRows> rows;
    allowOnly<XlsxException, ImportTooLargeException>("readXlsxRows", [&] { rows = readXlsxRows(bytes, limits); });
    return rows;
}

void checkWorkbook(QByteArrayView bytes)
{
    const std::optional<ImportRows> rows = rowsOf(bytes, {});
    if (!rows)
        return;
    const qsizetype width = rows->isEmpty() ? 0 : rows->front().size();
    for (const QStringList &row : *rows) {
        require(row.size() == width, "rows of one sheet differ in width");
        require(std::any_of(row.begin(), row.end(), [](const QString &c) { return !isBlankCell(c); }),
                "a row without a non-blank cell");
    }

    XlsxLimits tight;
    tight.maxCells = 64;
    tight.maxEntryBytes = 4096;
    tight.maxTotalBytes = 16384;
    bool tooLarge = false;
    std::optional<ImportRows> limited;
    allowOnly<ImportTooLargeException>("readXlsxRows with tight limits", [&] {
        try {
            limited = readXlsxRows(bytes, tight);
        } catch (const ImportTooLargeException &) {
            tooLarge = true;
            throw;
        }
    });
    require(tooLarge || limited == rows, "tighter limits gave other rows");
}

} // namespace

void checkXlsxRows(ByteSpan input)
{
    InputReader in(input);
    const std::uint8_t mode = in.byte();
    const ByteSpan rest = in.rest();
    if (mode == 0) {
        checkWorkbook(QByteArrayView(reinterpret_cast<const char *>(rest.data()), qsizetype(rest.size())));
        return;
    }
    const QByteArray zip = zipOf(rest);
    checkWorkbook(QByteArrayView(zip));
}

} // namespace corvane::fuzz
