/*
 * Feeds rows from the CSV and workbook readers straight into an ImportRowMapper, through a sink
 * that overwrites each row's cells once the row is mapped, and returns the mapper's result.
 */
#include "core/import/import_stream.h"

#include "core/base/secret_string.h"
#include "core/import/csv_parser.h"
#include "core/import/text_decode.h"

namespace corvane {

namespace {

QByteArrayView viewOf(const SecretBytes &bytes)
{
    return QByteArrayView(bytes.view());
}

// Maps a row, then overwrites the cells the new candidate does not share.
ImportRowSink mapInto(ImportRowMapper &mapper)
{
    // Wiping runs after add, so only the cell texts a candidate shares survive.
    return [&mapper](QStringList &row) {
        mapper.add(row);
        for (QString &cell : row)
            wipeString(cell);
    };
}

} // namespace

ImportResult importCsv(SecretBytes bytes)
{
    ImportRowMapper mapper;
    const ImportRowSink sink = mapInto(mapper);
    const ImportRowCount reserve = [&mapper](qsizetype rows) { mapper.reserve(rows); };
    // When readCsvBytes does not take the bytes, they are decoded, cleared, and the decoded text
    // is read; WipeOnExit overwrites that text on return.
    if (!readCsvBytes(viewOf(bytes), sink, reserve)) {
        QString decoded = decodeImportText(viewOf(bytes));
        const WipeOnExit wipe(decoded);
        bytes.clear();
        readCsvRows(decoded, sink, reserve);
    }
    return mapper.take();
}

ImportResult importXlsx(SecretBytes bytes, const XlsxLimits &limits)
{
    ImportRowMapper mapper;
    readXlsxRows(viewOf(bytes), mapInto(mapper), limits, [&mapper](qsizetype rows) { mapper.reserve(rows); });
    return mapper.take();
}

} // namespace corvane
