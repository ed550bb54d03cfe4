#include "core/import/xlsx_reader.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <QUrl>
#include <QXmlStreamReader>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace corvane {

using detail::XlsxCell;

namespace {

// The format's own limits (XFD1048576 is the last cell of a sheet).
constexpr quint32 kMaxColumns = 16384;
constexpr quint32 kMaxRows = 1048576;

constexpr qint64 kMsPerDay = 86'400'000;
// Serial 2958466 would be 10000-01-01, past the last day a workbook can hold.
constexpr double kSerialLimit = 2958466.0;

[[noreturn]] void fail(const QString &what)
{
    throw XlsxException(what.toStdString());
}

[[noreturn]] void tooLarge(const std::string &what)
{
    throw ImportTooLargeException(what);
}

bool isName(const QXmlStreamReader &xml, QLatin1StringView name)
{
    return xml.name() == name;
}

QString attribute(const QXmlStreamReader &xml, QLatin1StringView name)
{
    return xml.attributes().value(name).toString();
}

// Every token goes through here: no part of a workbook has a reason to carry a DTD, and
// refusing it refuses internal and external entities alike.
QXmlStreamReader::TokenType nextToken(QXmlStreamReader &xml, const QString &part)
{
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::DTD)
        fail(part + QLatin1String(" declares a DTD"));
    if (token == QXmlStreamReader::EntityReference)
        fail(part + QLatin1String(" uses an entity"));
    if (token == QXmlStreamReader::Invalid)
        fail(QLatin1String("malformed XML in ") + part + QLatin1String(": ") + xml.errorString());
    return token;
}

QString elementText(QXmlStreamReader &xml, const QString &part)
{
    QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
    if (xml.hasError())
        fail(QLatin1String("malformed XML in ") + part + QLatin1String(": ") + xml.errorString());
    return text;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Texts in workbooks escape characters XML cannot hold (a carriage return, control codes) as
// _xHHHH_; _x005F_ escapes the underscore itself.
QString unescapeXstring(QString text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            int value = 0;
            bool ok = true;
            for (int k = 2; k < 6 && ok; ++k) {
                const int d = hexDigit(text[i + k]);
                ok = d >= 0;
                value = value * 16 + d;
            }
            if (ok) {
                out.append(QChar(char16_t(value)));
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// The text of a shared string item or an inline string: plain <t>, or runs of <r><t>;
// phonetic hints (<rPh>) are not part of the text.
QString richText(QXmlStreamReader &xml, const QString &part)
{
    QString text;
    int depth = 1;
    while (depth > 0) {
        const auto token = nextToken(xml, part);
        if (token == QXmlStreamReader::StartElement) {
            if (isName(xml, QLatin1String("t")))
                text += unescapeXstring(elementText(xml, part));
            else if (isName(xml, QLatin1String("rPh")))
                xml.skipCurrentElement();
            else
                ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::EndDocument) {
            fail(QLatin1String("malformed XML in ") + part);
        }
    }
    return text;
}

// ---- the archive ----------------------------------------------------------------------

class Package {
public:
    Package(QByteArrayView bytes, const XlsxLimits &limits)
        : m_bytes(QByteArray::fromRawData(bytes.data(), bytes.size())), m_buffer(&m_bytes)
    {
        if (bytes.size() > limits.maxArchiveBytes)
            tooLarge("workbook is " + std::to_string(bytes.size()) + " bytes, more than the "
                     + std::to_string(limits.maxArchiveBytes) + " accepted");
        m_buffer.open(QIODevice::ReadOnly);
        m_zip.setIoDevice(&m_buffer);
        if (!m_zip.open(QuaZip::mdUnzip))
            fail(QStringLiteral("not an xlsx workbook (no zip archive)"));
        // The entry count comes from the archive's directory, before any entry is listed.
        const qint64 entries = m_zip.getEntriesCount();
        if (entries > limits.maxEntries)
            tooLarge("workbook has " + std::to_string(entries) + " entries, more than the "
                     + std::to_string(limits.maxEntries) + " accepted");
        // The zip reader never inflates more than an entry's declared size, so capping the
        // declared sizes caps what reading can cost.
        qint64 total = 0;
        const auto infos = m_zip.getFileInfoList64();
        for (const auto &info : infos) {
            const auto size = qint64(std::min<quint64>(info.uncompressedSize, quint64(INT64_MAX / 4)));
            if (size > limits.maxEntryBytes)
                tooLarge("workbook entry inflates to " + std::to_string(size) + " bytes, more than the "
                         + std::to_string(limits.maxEntryBytes) + " accepted");
            total += size;
            if (total > limits.maxTotalBytes)
                tooLarge("workbook inflates to more than " + std::to_string(limits.maxTotalBytes)
                         + " bytes");
            m_names.insert(info.name.toLower(), info.name);
        }
    }

    bool contains(const QString &path) const { return m_names.contains(path.toLower()); }

    // Streams one part through `parse(QXmlStreamReader &)`.
    template <typename F>
    void read(const QString &path, F &&parse)
    {
        const auto it = m_names.constFind(path.toLower());
        if (it == m_names.constEnd())
            fail(QLatin1String("workbook part missing: ") + path);
        if (!m_zip.setCurrentFile(*it, QuaZip::csSensitive))
            fail(QLatin1String("workbook part unreadable: ") + path);
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            fail(QLatin1String("workbook part unreadable: ") + path);
        QXmlStreamReader xml(&file);
        parse(xml);
        if (xml.hasError())
            fail(QLatin1String("malformed XML in ") + path + QLatin1String(": ") + xml.errorString());
        file.close();
        if (file.getZipError() != UNZ_OK)
            fail(QLatin1String("workbook part corrupt: ") + path);
    }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    QuaZip m_zip;
    QHash<QString, QString> m_names;  // lower-cased name -> name in the archive
};

// ---- relationships --------------------------------------------------------------------

struct Relationship {
    QString id;
    QString type;
    QString target;  // resolved to a path inside the archive
};

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// A relationship target is relative to the folder of the part it belongs to, or absolute from
// the package root.
QString resolveTarget(const QString &sourceFolder, const QString &target)
{
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    QStringList segments;
    const QString joined = decoded.startsWith(u'/') ? decoded : sourceFolder + u'/' + decoded;
    for (const QString &segment : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    return segments.join(u'/');
}

QString relsPathOf(const QString &part)
{
    const QString folder = folderOf(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + u'/') + QLatin1String("_rels/") + file
        + QLatin1String(".rels");
}

std::vector<Relationship> readRelationships(Package &package, const QString &part)
{
    std::vector<Relationship> rels;
    const QString path = relsPathOf(part);
    if (!package.contains(path))
        return rels;
    const QString folder = folderOf(part);
    package.read(path, [&](QXmlStreamReader &xml) {
        while (nextToken(xml, path) != QXmlStreamReader::EndDocument) {
            if (xml.tokenType() != QXmlStreamReader::StartElement || !isName(xml, QLatin1String("Relationship")))
                continue;
            if (attribute(xml, QLatin1String("TargetMode")).compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
                continue;
            rels.push_back({attribute(xml, QLatin1String("Id")), attribute(xml, QLatin1String("Type")),
                            resolveTarget(folder, attribute(xml, QLatin1String("Target")))});
        }
    });
    return rels;
}

const Relationship *findByType(const std::vector<Relationship> &rels, QLatin1StringView suffix)
{
    for (const auto &rel : rels)
        if (rel.type.endsWith(suffix))
            return &rel;
    return nullptr;
}

// ---- number formats -------------------------------------------------------------------

enum class NumberStyle { plain, date, dateTime, time };

NumberStyle builtInStyle(int id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return NumberStyle::date;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47))
        return NumberStyle::time;
    if (id == 22)
        return NumberStyle::dateTime;
    return NumberStyle::plain;
}

// Whether a custom format code shows a date, a time or both. Only the first section counts
// (the one for positive numbers); quoted text, escaped characters, padding and fill, colours,
// conditions and locale tags hold no format letters. An "m" group is minutes right after an
// hour group or right before a second group, and a month otherwise; [h], [m] and [s] are
// elapsed time.
NumberStyle customStyle(QStringView code)
{
    QString letters;  // the format letters y, m, d, h, s in order, one per group
    bool hasTime = false;
    const qsizetype n = code.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = code[i];
        if (c == u';')
            break;
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            i = close < 0 ? n : close;
            continue;
        }
        if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
            continue;
        }
        if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            const QStringView inner = code.sliced(i + 1, (close < 0 ? n : close) - i - 1);
            const QChar first = inner.isEmpty() ? QChar() : inner[0].toLower();
            if (first == u'h' || first == u'm' || first == u's') {
                bool elapsed = true;
                for (QChar k : inner)
                    elapsed = elapsed && k.toLower() == first;
                hasTime = hasTime || elapsed;
            }
            i = close < 0 ? n : close;
            continue;
        }
        const QStringView rest = code.sliced(i);
        if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)) {
            hasTime = true;
            i += 4;
            continue;
        }
        if (rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)) {
            hasTime = true;
            i += 2;
            continue;
        }
        const QChar l = c.toLower();
        if ((l == u'y' || l == u'm' || l == u'd' || l == u'h' || l == u's') && (letters.isEmpty() || letters.back() != l))
            letters.append(l);
    }

    bool hasDate = false;
    for (qsizetype i = 0; i < letters.size(); ++i) {
        const QChar l = letters[i];
        if (l == u'y' || l == u'd') {
            hasDate = true;
        } else if (l == u'h' || l == u's') {
            hasTime = true;
        } else {
            const bool minute = (i > 0 && letters[i - 1] == u'h') || (i + 1 < letters.size() && letters[i + 1] == u's');
            (minute ? hasTime : hasDate) = true;
        }
    }
    if (hasDate && hasTime)
        return NumberStyle::dateTime;
    if (hasDate)
        return NumberStyle::date;
    if (hasTime)
        return NumberStyle::time;
    return NumberStyle::plain;
}

std::vector<NumberStyle> readStyles(Package &package, const QString &path)
{
    QHash<int, QString> customCodes;
    std::vector<int> xfFormats;
    package.read(path, [&](QXmlStreamReader &xml) {
        // Only the formats of cells: differential formats (<dxfs>) also hold <numFmt> and <xf>.
        bool inNumFmts = false;
        bool inCellXfs = false;
        while (nextToken(xml, path) != QXmlStreamReader::EndDocument) {
            if (xml.tokenType() == QXmlStreamReader::EndElement) {
                if (isName(xml, QLatin1String("cellXfs")))
                    inCellXfs = false;
                else if (isName(xml, QLatin1String("numFmts")))
                    inNumFmts = false;
            }
            if (xml.tokenType() != QXmlStreamReader::StartElement)
                continue;
            if (isName(xml, QLatin1String("numFmts"))) {
                inNumFmts = true;
            } else if (inNumFmts && isName(xml, QLatin1String("numFmt"))) {
                bool ok = false;
                const int id = attribute(xml, QLatin1String("numFmtId")).toInt(&ok);
                if (ok)
                    customCodes.insert(id, attribute(xml, QLatin1String("formatCode")));
            } else if (isName(xml, QLatin1String("cellXfs"))) {
                inCellXfs = true;
            } else if (inCellXfs && isName(xml, QLatin1String("xf"))) {
                xfFormats.push_back(attribute(xml, QLatin1String("numFmtId")).toInt());
                xml.skipCurrentElement();
            }
        }
    });
    std::vector<NumberStyle> styles;
    styles.reserve(xfFormats.size());
    for (int id : xfFormats) {
        const auto custom = customCodes.constFind(id);
        styles.push_back(custom != customCodes.constEnd() ? customStyle(*custom) : builtInStyle(id));
    }
    return styles;
}

std::vector<QString> readSharedStrings(Package &package, const QString &path, const XlsxLimits &limits)
{
    std::vector<QString> strings;
    package.read(path, [&](QXmlStreamReader &xml) {
        while (nextToken(xml, path) != QXmlStreamReader::EndDocument) {
            if (xml.tokenType() != QXmlStreamReader::StartElement || !isName(xml, QLatin1String("si")))
                continue;
            if (qint64(strings.size()) >= limits.maxCells)
                tooLarge("workbook has more than " + std::to_string(limits.maxCells) + " shared strings");
            strings.push_back(richText(xml, path));
        }
    });
    return strings;
}

// ---- cells ----------------------------------------------------------------------------

struct CellRef {
    quint32 column = 0;  // 0-based
    quint32 row = 0;     // 1-based
};

// "B12" -> column 1, row 12. Anything past XFD or row 1048576 is not a cell of a workbook.
CellRef parseCellRef(QStringView ref, const QString &part)
{
    qsizetype i = 0;
    quint64 column = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        column = column * 26 + quint64(ref[i].toUpper().unicode() - u'A' + 1);
        if (column > kMaxColumns)
            fail(QLatin1String("cell reference past the last column in ") + part + QLatin1String(": ") + ref.left(16).toString());
        ++i;
    }
    quint64 row = 0;
    const qsizetype digits = i;
    while (i < ref.size() && ref[i] >= u'0' && ref[i] <= u'9') {
        row = row * 10 + quint64(ref[i].unicode() - u'0');
        if (row > kMaxRows)
            fail(QLatin1String("cell reference past the last row in ") + part + QLatin1String(": ") + ref.left(16).toString());
        ++i;
    }
    if (column == 0 || row == 0 || i == digits || i != ref.size())
        fail(QLatin1String("malformed cell reference in ") + part + QLatin1String(": ") + ref.left(16).toString());
    return {quint32(column - 1), quint32(row)};
}

// Days from 1970-01-01 of a serial day number. The 1900 system counts a 29 February 1900
// that never was, so serials from 60 on are one day behind a plain count from 1899-12-31.
qint64 unixDayOfSerial(qint64 day, bool date1904)
{
    if (date1904)
        return day - 24107;
    return day < 60 ? day - 25568 : day - 25569;
}

XlsxCell numberCell(QStringView raw, NumberStyle style, bool date1904)
{
    XlsxCell cell;
    const QStringView v = raw.trimmed();
    if (v.isEmpty())
        return cell;
    bool isInteger = false;
    const qint64 integer = v.toLongLong(&isInteger);
    bool ok = isInteger;
    const double number = isInteger ? double(integer) : v.toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        cell.kind = XlsxCell::Kind::text;
        cell.text = v.toString();
        return cell;
    }
    if (style != NumberStyle::plain && number >= 0 && number < kSerialLimit) {
        if (style == NumberStyle::time) {
            cell.kind = XlsxCell::Kind::timeOfDay;
            cell.integer = std::llround(number * 86400.0) % 86400;
            return cell;
        }
        const qint64 ms = std::llround(number * double(kMsPerDay));
        const qint64 unixDay = unixDayOfSerial(ms / kMsPerDay, date1904);
        cell.kind = style == NumberStyle::date ? XlsxCell::Kind::date : XlsxCell::Kind::dateTime;
        cell.integer = unixDay * kMsPerDay + (style == NumberStyle::date ? 0 : ms % kMsPerDay);
        return cell;
    }
    if (isInteger) {
        cell.kind = XlsxCell::Kind::integer;
        cell.integer = integer;
    } else {
        cell.kind = XlsxCell::Kind::floating;
        cell.number = number;
    }
    return cell;
}

// A "d" cell holds ISO-8601 text; a moment without an offset is taken as UTC.
XlsxCell isoDateCell(const QString &v)
{
    XlsxCell cell;
    if (v.contains(u'T')) {
        QDateTime moment = QDateTime::fromString(v, Qt::ISODateWithMs);
        if (moment.isValid()) {
            if (moment.timeSpec() == Qt::LocalTime)
                moment.setTimeZone(QTimeZone::utc());
            cell.kind = XlsxCell::Kind::dateTime;
            cell.integer = moment.toMSecsSinceEpoch();
            return cell;
        }
    } else if (const QDate day = QDate::fromString(v, Qt::ISODate); day.isValid()) {
        cell.kind = XlsxCell::Kind::date;
        cell.integer = QDateTime(day, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        return cell;
    } else if (const QTime time = QTime::fromString(v, Qt::ISODateWithMs); time.isValid()) {
        cell.kind = XlsxCell::Kind::timeOfDay;
        cell.integer = time.msecsSinceStartOfDay() / 1000;
        return cell;
    }
    cell.kind = v.isEmpty() ? XlsxCell::Kind::none : XlsxCell::Kind::text;
    cell.text = v;
    return cell;
}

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

ImportRows readSheet(Package &package, const QString &path, const WorkbookContext &context,
                     const XlsxLimits &limits)
{
    std::vector<SparseCell> sparse;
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
            sparse.push_back({ref.row, ref.column, std::move(text)});
        }
    });

    // Writers put cells in row and column order; a part that does not is sorted, and of two
    // cells at one place the later one wins.
    const auto before = [](const SparseCell &a, const SparseCell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(sparse.begin(), sparse.end(), before))
        std::stable_sort(sparse.begin(), sparse.end(), before);

    // Rows to keep: [begin, end) ranges of `sparse` with a non-blank cell.
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    for (std::size_t begin = 0; begin < sparse.size();) {
        std::size_t end = begin;
        bool blank = true;
        while (end < sparse.size() && sparse[end].row == sparse[begin].row) {
            blank = blank && isBlankCell(sparse[end].text);
            ++end;
        }
        if (!blank)
            kept.emplace_back(begin, end);
        begin = end;
    }
    if (!kept.empty() && qint64(kept.size()) * qint64(width) > limits.maxCells)
        tooLarge("sheet spans " + std::to_string(kept.size()) + " rows by " + std::to_string(width)
                 + " columns, more than " + std::to_string(limits.maxCells) + " cells");

    ImportRows rows;
    rows.reserve(qsizetype(kept.size()));
    for (const auto &[begin, end] : kept) {
        QStringList row(width);
        for (std::size_t i = begin; i < end; ++i)
            row[sparse[i].column] = std::move(sparse[i].text);
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace

namespace detail {

QString cellText(const XlsxCell &cell)
{
    switch (cell.kind) {
    case XlsxCell::Kind::none:
        return {};
    case XlsxCell::Kind::boolean:
        return cell.boolean ? QStringLiteral("true") : QStringLiteral("false");
    case XlsxCell::Kind::text:
    case XlsxCell::Kind::formula:
        return cell.text;
    case XlsxCell::Kind::integer:
        return QString::number(cell.integer);
    case XlsxCell::Kind::floating: {
        const double x = cell.number;
        if (std::isfinite(x) && std::trunc(x) == x)
            return x == 0 ? QStringLiteral("0") : QString::number(x, 'f', 0);
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
        return QString::fromLatin1(buffer, result.ptr - buffer);
    }
    case XlsxCell::Kind::date:
    case XlsxCell::Kind::dateTime:
        return QDateTime::fromMSecsSinceEpoch(cell.integer, Qt::UTC).toString(Qt::ISODateWithMs);
    case XlsxCell::Kind::timeOfDay: {
        const qint64 s = ((cell.integer % 86400) + 86400) % 86400;
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600, 2, 10, QLatin1Char('0'))
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    }
    return {};
}

} // namespace detail

ImportRows readXlsxRows(QByteArrayView bytes, const XlsxLimits &limits)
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
        ImportRows rows = readSheet(package, rel->target, context, limits);
        if (!rows.isEmpty())
            return rows;
    }
    return {};
}

} // namespace corvane
