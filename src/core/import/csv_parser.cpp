#include "core/import/csv_parser.h"

#include <array>

namespace corvane {

namespace {

constexpr std::array<char16_t, 4> kDelimiters = {u',', u';', u'\t', u'|'};

// Builds one field from the characters the scan appends. Almost every field is one unbroken
// run of the input (unquoted, or quoted without doubled quotes), so the run is only remembered
// and copied once at the end, at its exact size; a field made of several runs (a doubled
// quote, text after a closing quote) collects them in a buffer.
class FieldBuilder {
public:
    explicit FieldBuilder(QStringView text) : m_text(text) {}

    void append(qsizetype i)
    {
        if (m_runEnd == i && m_runStart >= 0) {
            ++m_runEnd;
            return;
        }
        flushRun();
        m_runStart = i;
        m_runEnd = i + 1;
    }

    QString take()
    {
        QString field;
        if (m_buffered) {
            flushRun();
            field = std::move(m_buffer);
            m_buffer = QString();
            m_buffered = false;
        } else if (m_runStart >= 0) {
            field = m_text.sliced(m_runStart, m_runEnd - m_runStart).toString();
        }
        m_runStart = m_runEnd = -1;
        return field;
    }

private:
    void flushRun()
    {
        if (m_runStart < 0)
            return;
        m_buffer.append(m_text.sliced(m_runStart, m_runEnd - m_runStart));
        m_buffered = true;
        m_runStart = m_runEnd = -1;
    }

    QStringView m_text;
    qsizetype m_runStart = -1;
    qsizetype m_runEnd = -1;
    QString m_buffer;
    bool m_buffered = false;
};

} // namespace

QChar sniffDelimiter(QStringView text)
{
    // The first line that is not blank; lines end at LF, a CR right before it is not part of
    // the line (a text with lone CRs is one line here).
    QStringView sample;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        QStringView line = text.sliced(start, end - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!isBlankCell(line)) {
            sample = line;
            break;
        }
        start = end + 1;
    }

    char16_t best = u',';
    qsizetype bestCount = -1;
    for (char16_t d : kDelimiters) {
        const qsizetype parts = sample.count(QChar(d)) + 1;
        if (parts > bestCount) {
            best = d;
            bestCount = parts;
        }
    }
    return QChar(best);
}

void readCsvRows(QStringView text, const ImportRowSink &onRow)
{
    if (text.startsWith(u'\uFEFF'))
        text = text.sliced(1);
    const char16_t delimiter = sniffDelimiter(text).unicode();
    const char16_t *data = text.utf16();
    const qsizetype n = text.size();

    QStringList row;
    bool rowHasContent = false;
    FieldBuilder field(text);

    auto endField = [&] {
        QString value = field.take();
        if (!rowHasContent && !isBlankCell(value))
            rowHasContent = true;
        row.append(std::move(value));
    };
    auto endRow = [&] {
        endField();
        if (rowHasContent) {
            const qsizetype size = row.size();
            onRow(row);
            row.clear();
            // Rows of one file usually have the same length: no regrowth per cell, also when
            // the sink took the row away.
            row.reserve(size);
        } else {
            row.clear();
        }
        rowHasContent = false;
    };

    bool inQuotes = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i];
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < n && data[i + 1] == u'"') {
                    field.append(i);
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.append(i);
            }
        } else if (c == u'"') {
            inQuotes = true;
        } else if (c == delimiter) {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            endRow();
            if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
                ++i;
        } else {
            field.append(i);
        }
    }
    endRow();
}

ImportRows parseCsv(QStringView text)
{
    ImportRows rows;
    readCsvRows(text, [&rows](QStringList &row) { rows.append(std::move(row)); });
    return rows;
}

qsizetype csvRowBound(QStringView text)
{
    // Every row but the last ends at a line end (LF, CR LF or a lone CR); quoted line ends
    // and blank lines only make the bound larger.
    qsizetype ends = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || (c == u'\r' && (i + 1 == n || text[i + 1] != u'\n')))
            ++ends;
    }
    return ends + 1;
}

} // namespace corvane
