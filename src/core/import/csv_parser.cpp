#include "core/import/csv_parser.h"

#include "core/base/secret_string.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <string>

namespace corvane {

namespace {

constexpr std::array<char16_t, 4> kDelimiters = {u',', u';', u'\t', u'|'};

// Builds one field from the code units the scan appends. Almost every field is one unbroken
// run of the input (unquoted, or quoted without doubled quotes), so the run is only remembered
// and turned into text once at the end; a field made of several runs (a doubled quote, text
// after a closing quote) collects them in a buffer first. `MakeText(const Char *, qsizetype)`
// gives the field's text: a copy of UTF-16 units, or the decoding of bytes.
template <typename Char, typename MakeText>
class FieldBuilder {
public:
    FieldBuilder(const Char *data, MakeText makeText) : m_data(data), m_makeText(makeText) {}
    ~FieldBuilder() { wipeBuffer(); }
    FieldBuilder(const FieldBuilder &) = delete;
    FieldBuilder &operator=(const FieldBuilder &) = delete;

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
            field = m_makeText(m_buffer.data(), qsizetype(m_buffer.size()));
            wipeBuffer();
            m_buffered = false;
        } else if (m_runStart >= 0) {
            field = m_makeText(m_data + m_runStart, m_runEnd - m_runStart);
        }
        m_runStart = m_runEnd = -1;
        return field;
    }

private:
    void flushRun()
    {
        if (m_runStart < 0)
            return;
        m_buffer.append(m_data + m_runStart, std::size_t(m_runEnd - m_runStart));
        m_buffered = true;
        m_runStart = m_runEnd = -1;
    }

    // The buffer is reused for the next field; what it held is part of the file.
    void wipeBuffer()
    {
        std::fill(m_buffer.begin(), m_buffer.end(), Char(0));
        m_buffer.clear();
    }

    const Char *m_data;
    MakeText m_makeText;
    qsizetype m_runStart = -1;
    qsizetype m_runEnd = -1;
    std::basic_string<Char> m_buffer;
    bool m_buffered = false;
};

// The scan itself, over UTF-16 units or over the bytes of a text whose structure (quotes,
// delimiters, line ends: all ASCII) reads the same in its bytes as in its characters.
template <typename Char, typename MakeText>
void scanCsv(const Char *data, qsizetype n, char16_t delimiter, MakeText makeText, const ImportRowSink &onRow)
{
    QStringList row;
    bool rowHasContent = false;
    FieldBuilder<Char, MakeText> field(data, makeText);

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
        const char16_t c = char16_t(data[i]);
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < n && data[i + 1] == Char('"')) {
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
            if (c == u'\r' && i + 1 < n && data[i + 1] == Char('\n'))
                ++i;
        } else {
            field.append(i);
        }
    }
    endRow();
}

template <typename Char>
qsizetype rowBound(const Char *data, qsizetype n)
{
    // Every row but the last ends at a line end (LF, CR LF or a lone CR) outside quotes; blank
    // lines only make the bound larger. Whether the scan is inside quotes is the parity of the
    // quotes before: a quote outside opens, a lone one inside closes, and a doubled one inside
    // flips twice. Quoted line ends (multi-line notes) would otherwise each reserve a row.
    qsizetype ends = 0;
    bool inQuotes = false;
    for (qsizetype i = 0; i < n; ++i) {
        if (data[i] == Char('"'))
            inQuotes = !inQuotes;
        else if (!inQuotes && (data[i] == Char('\n') || (data[i] == Char('\r') && (i + 1 == n || data[i + 1] != Char('\n')))))
            ++ends;
    }
    return ends + 1;
}

bool startsWithMark(QByteArrayView bytes)
{
    return bytes.startsWith(QByteArrayView("\xEF\xBB\xBF", 3));
}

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

void readCsvRows(QStringView text, const ImportRowSink &onRow, const ImportRowCount &beforeRows)
{
    if (text.startsWith(u'\uFEFF'))
        text = text.sliced(1);
    if (beforeRows)
        beforeRows(csvRowBound(text));
    const char16_t delimiter = sniffDelimiter(text).unicode();
    const auto copy = [](const char16_t *units, qsizetype size) { return QString(reinterpret_cast<const QChar *>(units), size); };
    scanCsv(text.utf16(), text.size(), delimiter, copy, onRow);
}

ImportRows parseCsv(QStringView text)
{
    ImportRows rows;
    readCsvRows(text, [&rows](QStringList &row) { rows.append(std::move(row)); });
    return rows;
}

bool readCsvBytes(QByteArrayView bytes, const ImportRowSink &onRow, const ImportRowCount &beforeRows)
{
    // decodeImportText reads the bytes as UTF-8 (after a mark, or when they are well-formed) or
    // as Latin-1. Either way every quote, delimiter and line end is one ASCII byte that never
    // occurs inside a longer sequence, so the scan can run over the bytes and decode each
    // field alone; a well-formed text decodes field by field exactly as it does as a whole.
    bool utf8 = true;
    if (startsWithMark(bytes)) {
        bytes = bytes.sliced(3);
        // Malformed bytes after a mark read as U+FFFD, which depends on the whole sequence.
        if (!isWellFormedUtf8(bytes))
            return false;
        // readCsvRows drops one U+FEFF at the start of the decoded text: a second mark.
        if (startsWithMark(bytes))
            bytes = bytes.sliced(3);
    } else if (bytes.startsWith(QByteArrayView("\xFF\xFE", 2)) || bytes.startsWith(QByteArrayView("\xFE\xFF", 2))) {
        return false;
    } else {
        utf8 = isWellFormedUtf8(bytes);
    }

    // As decodeImportText decodes: a U+FEFF inside the text is content, never dropped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const auto decode = [utf8, &decoder](const char *raw, qsizetype size) {
        const QByteArrayView part(raw, size);
        if (!utf8 || std::all_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return QString::fromLatin1(part);
        // The decoder sizes its text for one unit a byte; the room the multi-byte sequences
        // saved would stay with every kept cell.
        return fittedText(decoder(part));
    };

    // The delimiter depends only on the lines up to the first non-blank one.
    qsizetype sampleEnd = 0;
    while (sampleEnd < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', sampleEnd);
        if (end < 0)
            end = bytes.size();
        QString line = decode(bytes.data() + sampleEnd, end - sampleEnd);
        sampleEnd = end + 1;
        const bool blank = isBlankCell(line);
        wipeString(line);
        if (!blank)
            break;
    }
    sampleEnd = std::min(sampleEnd, bytes.size());
    QString sample = decode(bytes.data(), sampleEnd);
    const char16_t delimiter = sniffDelimiter(sample).unicode();
    wipeString(sample);

    if (beforeRows)
        beforeRows(csvRowBound(bytes));
    scanCsv(bytes.data(), bytes.size(), delimiter, decode, onRow);
    return true;
}

qsizetype csvRowBound(QStringView text)
{
    return rowBound(text.utf16(), text.size());
}

qsizetype csvRowBound(QByteArrayView bytes)
{
    return rowBound(bytes.data(), bytes.size());
}

} // namespace corvane
