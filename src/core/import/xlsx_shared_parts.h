#pragma once
// The parts every sheet of a workbook refers to: the shared strings most text cells point to,
// and the cell styles, of which only the number format matters here (it makes a plain
// number a date or a time).

#include "core/import/xlsx_cells.h"
#include "core/import/xlsx_package.h"

#include <QString>
#include <QStringView>
#include <vector>

namespace corvane::xlsx {

// The style of a built-in number format id.
NumberStyle builtInStyle(int id);
// Whether a custom format code shows a date, a time or both.
NumberStyle customStyle(QStringView code);

// The number style of every cell format (<cellXfs>), by the index cells name in "s".
std::vector<NumberStyle> readStyles(Package &package, const QString &path);
// The shared strings in order; more than `limits.maxCells` raise ImportTooLargeException.
std::vector<QString> readSharedStrings(Package &package, const QString &path, const XlsxLimits &limits);

} // namespace corvane::xlsx
