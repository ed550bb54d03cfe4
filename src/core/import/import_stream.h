#pragma once
// A picked CSV or workbook file to proposals in one go, each row mapped as soon as it is read:
// no table of every cell exists beside the candidates, which keep (and share) the cell texts
// they use. parseCsv, readXlsxRows and mapRows give the same result over a whole table.

#include "core/crypto/bytes.h"
#include "core/import/import_mapper.h"
#include "core/import/xlsx_reader.h"

namespace corvane {

// Reads and maps the rows of decodeImportText(bytes): straight from the bytes for UTF-8 and
// Latin-1 (readCsvBytes), else from the decoded text once the bytes are zero-filled. The bytes,
// a decoded text and every cell no candidate keeps are overwritten before they are freed.
// Never fails.
ImportResult importCsv(SecretBytes bytes);

// The rows of the workbook's first sheet with rows (readXlsxRows), mapped; the bytes are
// zero-filled once the sheet is read. Raises what readXlsxRows raises.
ImportResult importXlsx(SecretBytes bytes, const XlsxLimits &limits = {});

} // namespace corvane
