#include "core/import/xlsx_shared_parts.h"

#include <QHash>

namespace corvane::xlsx {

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
            strings.push_back(fittedText(richText(xml, path)));
        }
    });
    return strings;
}

} // namespace corvane::xlsx
