#include "core/import/xlsx_reader.h"

#include "core/base/secret_string.h"
#include "core/import/xlsx_cells.h"
#include "core/import/xlsx_package.h"
#include "core/import/xlsx_shared_parts.h"
#include "core/import/xlsx_xml.h"

#include <QStringList>

#include <algorithm>
#include <deque>
#include <vector>

namespace corvane {

using detail::XlsxCell;
using namespace xlsx;

namespace {

struct WorkbookContext {
    std::vector<QString> sharedStrings;
    std::vector<NumberStyle> styles;
    bool date1904 = false;
};

// A sheet as it is read: only the cells with text, in reading order. Blank rows never become
// rows of the result, and no grid exists before the rows to return are known.
struct SparseCell {
    quint32 row;
    quint32 column;
    QString text;
};
// A deque, so that the cells handed on as rows go back to the heap block by block while the
// results of those rows are built, and so that no doubled capacity is held while reading.
using SparseCells = std::deque<SparseCell>;

// How many cells the row that starts at `begin` has, and whether every one of them is blank.
std::pair<std::size_t, bool> rowAt(SparseCells::const_iterator begin, SparseCells::const_iterator end)
{
    bool blank = true;
    std::size_t count = 0;
    for (auto it = begin; it != end && it->row == begin->row; ++it, ++count)
        blank = blank && isBlankCell(it->text);
    return {count, blank};
}

// Hands the sheet's rows to `onRow`; false when it has none. Once it has rows, the shared
// strings are released (see below), as no other sheet is read after it.
bool readSheet(Package &package, const QString &path, WorkbookContext &context, const XlsxLimits &limits,
               const ImportRowSink &onRow, const XlsxRowCount &beforeRows)
{
    SparseCells sparse;
    quint32 width = 0;

    package.read(path, [&](QXmlStreamReader &xml) {
        bool inSheetData = false;
        quint32 rowIndex = 0;
        quint32 nextColumn = 0;
        while (nextToken(xml, path) != QXmlStreamReader::EndDocument) {
            const auto token = xml.tokenType();
            if (token == QXmlStreamReader::EndElement && isName(xml, QLatin1String("sheetData")))
                break;  // nothing after the cells matters here
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (isName(xml, QLatin1String("sheetData"))) {
                inSheetData = true;
                continue;
            }
            if (!inSheetData)
                continue;
            if (isName(xml, QLatin1String("row"))) {
                const QString r = attribute(xml, QLatin1String("r"));
                if (r.isEmpty()) {
                    ++rowIndex;
                } else {
                    bool ok = false;
                    const qulonglong value = r.toULongLong(&ok);
                    if (!ok || value == 0)
                        fail(QLatin1String("malformed row number in ") + path + QLatin1String(": ") + r.left(16));
                    if (value > kMaxRows)
                        fail(QLatin1String("row number past the last row in ") + path + QLatin1String(": ") + r.left(16));
                    rowIndex = quint32(value);
                }
                if (rowIndex > kMaxRows)
                    fail(QLatin1String("row past the last row in ") + path);
                nextColumn = 0;
                continue;
            }
            if (!isName(xml, QLatin1String("c")))
                continue;

            CellRef ref{nextColumn, rowIndex == 0 ? 1 : rowIndex};
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringView r = attributes.value(QLatin1String("r"));
            if (!r.isEmpty())
                ref = parseCellRef(r, path);
            else if (nextColumn >= kMaxColumns)
                fail(QLatin1String("cell past the last column in ") + path);
            nextColumn = ref.column + 1;
            const QStringView type = attributes.value(QLatin1String("t"));
            const QStringView styleText = attributes.value(QLatin1String("s"));

            QString value;
            QString formula;
            QString inlineText;
            bool hasInline = false;
            int depth = 1;
            while (depth > 0) {
                const auto t = nextToken(xml, path);
                if (t == QXmlStreamReader::StartElement) {
                    if (isName(xml, QLatin1String("v"))) {
                        value = elementText(xml, path);
                    } else if (isName(xml, QLatin1String("f"))) {
                        formula = elementText(xml, path);
                    } else if (isName(xml, QLatin1String("is"))) {
                        inlineText = richText(xml, path);
                        hasInline = true;
                    } else {
                        xml.skipCurrentElement();
                    }
                } else if (t == QXmlStreamReader::EndElement) {
                    --depth;
                } else if (t == QXmlStreamReader::EndDocument) {
                    fail(QLatin1String("malformed XML in ") + path);
                }
            }

            XlsxCell cell;
            if (!formula.isEmpty()) {
                cell.kind = XlsxCell::Kind::formula;
                cell.text = formula;
            } else if (type == QLatin1String("s")) {
                if (value.trimmed().isEmpty())
                    continue;
                bool ok = false;
                const qulonglong index = value.trimmed().toULongLong(&ok);
                if (!ok || index >= context.sharedStrings.size())
                    fail(QLatin1String("shared string index out of range in ") + path);
                cell.kind = XlsxCell::Kind::text;
                cell.text = context.sharedStrings[index];
            } else if (type == QLatin1String("inlineStr")) {
                cell.kind = XlsxCell::Kind::text;
                cell.text = hasInline ? inlineText : unescapeXstring(value);
            } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
                cell.kind = XlsxCell::Kind::text;
                cell.text = unescapeXstring(value);
            } else if (type == QLatin1String("b")) {
                const QString v = value.trimmed();
                if (!v.isEmpty()) {
                    cell.kind = XlsxCell::Kind::boolean;
                    cell.boolean = v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                }
            } else if (type == QLatin1String("d")) {
                cell = isoDateCell(value.trimmed());
            } else {
                bool ok = false;
                const qulonglong s = styleText.toULongLong(&ok);
                const NumberStyle style = ok && s < context.styles.size() ? context.styles[s] : NumberStyle::plain;
                cell = numberCell(value, style, context.date1904);
            }

            QString text = detail::cellText(cell);
            if (text.isEmpty())
                continue;
            if (qint64(sparse.size()) >= limits.maxCells)
                tooLarge("sheet has more than " + std::to_string(limits.maxCells) + " cells");
            width = std::max(width, ref.column + 1);
            sparse.push_back({ref.row, ref.column, fittedText(std::move(text))});
        }
    });

    // Writers put cells in row and column order; a part that does not is sorted, and of two
    // cells at one place the later one wins.
    const auto before = [](const SparseCell &a, const SparseCell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(sparse.begin(), sparse.end(), before))
        std::stable_sort(sparse.begin(), sparse.end(), before);

    // Rows to keep: those with a non-blank cell.
    qsizetype kept = 0;
    for (auto it = sparse.cbegin(); it != sparse.cend();) {
        const auto [count, blank] = rowAt(it, sparse.cend());
        kept += blank ? 0 : 1;
        it += qsizetype(count);
    }
    if (kept == 0)
        return false;
    if (qint64(kept) * qint64(width) > limits.maxCells)
        tooLarge("sheet spans " + std::to_string(kept) + " rows by " + std::to_string(width)
                 + " columns, more than " + std::to_string(limits.maxCells) + " cells");

    // The cells now hold every text the rows need: the table goes before the results are built,
    // and the texts no cell took, which only it holds, are overwritten first.
    for (QString &text : context.sharedStrings)
        wipeString(text);
    std::vector<QString>().swap(context.sharedStrings);

    if (beforeRows)
        beforeRows(kept);

    // One row list at a time: the texts move on to the sink, and what it does not keep is
    // freed before the next row is built, as are the cells of the rows already handed on.
    QStringList row;
    while (!sparse.empty()) {
        const auto [count, blank] = rowAt(sparse.cbegin(), sparse.cend());
        row.clear();
        if (!blank)
            row.resize(width);
        for (std::size_t i = 0; i < count; ++i) {
            if (!blank)
                row[sparse.front().column] = std::move(sparse.front().text);
            sparse.pop_front();
        }
        if (!blank)
            onRow(row);
    }
    return true;
}

} // namespace

ImportRows readXlsxRows(QByteArrayView bytes, const XlsxLimits &limits)
{
    ImportRows rows;
    readXlsxRows(bytes, [&rows](QStringList &row) { rows.append(std::move(row)); }, limits,
                 [&rows](qsizetype count) { rows.reserve(count); });
    return rows;
}

void readXlsxRows(QByteArrayView bytes, const ImportRowSink &onRow, const XlsxLimits &limits,
                  const XlsxRowCount &beforeRows)
{
    Package package(bytes, limits);

    // The package's own relationships name the workbook part.
    QString workbookPath = QStringLiteral("xl/workbook.xml");
    if (const auto rootRels = readRelationships(package, QString()); !rootRels.empty())
        if (const auto *office = findByType(rootRels, QLatin1String("/officeDocument")))
            workbookPath = office->target;
    if (!package.contains(workbookPath))
        fail(QStringLiteral("not an xlsx workbook (no workbook part)"));

    WorkbookContext context;
    std::vector<QString> sheetIds;
    package.read(workbookPath, [&](QXmlStreamReader &xml) {
        bool sawRoot = false;
        while (nextToken(xml, workbookPath) != QXmlStreamReader::EndDocument) {
            if (xml.tokenType() != QXmlStreamReader::StartElement)
                continue;
            if (!sawRoot) {
                if (!isName(xml, QLatin1String("workbook")))
                    fail(QStringLiteral("not an xlsx workbook (unexpected document)"));
                sawRoot = true;
            } else if (isName(xml, QLatin1String("workbookPr"))) {
                const QString v = attribute(xml, QLatin1String("date1904"));
                context.date1904 = v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            } else if (isName(xml, QLatin1String("sheet"))) {
                // The relationship id is the "id" attribute in the relationships namespace.
                QString id;
                for (const auto &a : xml.attributes())
                    if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                        id = a.value().toString();
                sheetIds.push_back(id);
            }
        }
    });

    const auto rels = readRelationships(package, workbookPath);
    if (const auto *styles = findByType(rels, QLatin1String("/styles")); styles && package.contains(styles->target))
        context.styles = readStyles(package, styles->target);
    if (const auto *shared = findByType(rels, QLatin1String("/sharedStrings")); shared && package.contains(shared->target))
        context.sharedStrings = readSharedStrings(package, shared->target, limits);

    for (const QString &id : sheetIds) {
        const auto rel = std::find_if(rels.begin(), rels.end(), [&](const Relationship &r) { return r.id == id; });
        if (rel == rels.end())
            fail(QStringLiteral("workbook names a sheet without a part"));
        // Chart sheets and dialog sheets hold no cells.
        if (!rel->type.endsWith(QLatin1String("/worksheet")))
            continue;
        if (readSheet(package, rel->target, context, limits, onRow, beforeRows))
            return;
    }
}

} // namespace corvane
