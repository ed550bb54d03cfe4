// The road the import flow takes maps each row as it is read; it must give exactly what the
// whole-input readers and mapRows give over the full table.
#include "core/import/csv_parser.h"
#include "core/import/import_stream.h"
#include "core/import/xlsx_builder.h"

#include "print_qt.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::testing::XlsxBuilder;

namespace {

// Everything of a result a reviewer sees, one line per candidate, in order.
QStringList describe(const ImportResult &result)
{
    QStringList lines{QStringLiteral("format %1, skipped %2").arg(importFormatLabel(result.format)).arg(result.skipped)};
    for (const ImportCandidate &c : result.candidates) {
        QString line = c.id + u' ' + QString::number(int(c.type)) + u'/' + QString::number(int(c.item.type)) + u' '
            + c.item.name;
        for (const auto &[key, value] : c.item.fields)
            line += u'|' + key + u'=' + value;
        lines.append(line);
    }
    return lines;
}

SecretBytes owned(const QByteArray &bytes)
{
    return SecretBytes(ByteSpan(reinterpret_cast<const std::uint8_t *>(bytes.data()), std::size_t(bytes.size())));
}

QByteArray utf16le(const char16_t *text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const char16_t *c = text; *c; ++c) {
        bytes.append(char(*c & 0xFF));
        bytes.append(char(*c >> 8));
    }
    return bytes;
}

TEST(ImportStream, CsvGivesWhatTheWholeTableGives)
{
    const std::pair<const char *, QByteArray> cases[] = {
        {"quoted line ends and quotes",
         "name,password,notes\r\nA,\"p,1\",\"line 1\r\nline 2\"\r\nB,,\"say \"\"hi\"\"\"\r\n\"C\nD\",x\"y\"z,\n"},
        {"header only", "name,url,password\r\n"},
        {"nothing", ""},
        {"byte-order mark, semicolons", "\xEF\xBB\xBFname;password;url\r\n\xC3\x84rger;pw;https://a.example:8443/x\r\n"},
        {"Latin-1", "name,password,notes\nM\xFCller,p\xE4ss,Gr\xFC\xDF" "e\n"},
        {"UTF-16", utf16le(u"title,url,username,notes\r\nMail,https://mail.example,ana@example.org,n\u00e9\r\n")},
        {"uneven rows and blank lines",
         "url,username,password,notes,type\n\nhttps://a.example,al,pw\nb.example,bo,pw2,n,ssh,extra,more\n,,\n  ,\t\nc\n"
         "host.example, root ,  secret  ,,server"},
        {"lone carriage returns", "name,password\rA,p\rB,q\r\rC,r"},
        {"no secret anywhere", "name,url\nA,https://a.example\nB,b.example\n"},
        // Read straight from the bytes unless the whole text must be decoded first.
        {"marks inside and after the first", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" "name,password\n\xEF\xBB\xBF" "A,\xEF\xBB\xBF\n"},
        {"malformed UTF-8 after a mark", "\xEF\xBB\xBF" "name,password\nA\xC3,p\xE2\x82\n"},
        {"Latin-1 blank lines and quotes", "\x85\xA0\n\xA0" "name|password\n\xE9\"\xE8|\"\"\xFF\"\xFF\"\n"},
        {"UTF-8 with a long run without ASCII",
         "name,password\n\"" + QString(70'000, QChar(0x4E2D)).toUtf8() + "\",\xF0\x9F\x94\x91\n"},
        {"a sequence cut by a quote", "name,password\nA,\xE2\"\x82\xAC\n"},
    };
    for (const auto &[what, bytes] : cases) {
        const QString text = decodeImportText(bytes);
        const ImportRows rows = parseCsv(text);
        EXPECT_GE(csvRowBound(text), rows.size()) << what;
        EXPECT_EQ(describe(importCsv(owned(bytes))), describe(mapRows(rows))) << what;
    }
}

QByteArray cell(const QByteArray &ref, const QByteArray &body, const char *attrs = "")
{
    return "<c r=\"" + ref + "\"" + attrs + ">" + body + "</c>";
}
QByteArray shared(const QByteArray &ref, int index)
{
    return cell(ref, "<v>" + QByteArray::number(index) + "</v>", " t=\"s\"");
}
QByteArray row(int r, const QByteArray &cells)
{
    return "<row r=\"" + QByteArray::number(r) + "\">" + cells + "</row>";
}

TEST(ImportStream, WorkbookGivesWhatTheWholeTableGives)
{
    const QStringList strings{"name", "url", "username", "password", "Bank", "https://bank.example", "ana", "pw 1",
                              "extra", "  ", "note"};
    const std::pair<const char *, QByteArray> cases[] = {
        // Four header cells, but a later row reaches column E: the header gets an empty fifth
        // cell before it is recognised, so the width must be known before the first row goes.
        {"wider later row",
         XlsxBuilder()
             .sharedStrings(strings)
             .sheet("S", row(1, shared("A1", 0) + shared("B1", 1) + shared("C1", 2) + shared("D1", 3))
                             + row(2, shared("A2", 4) + shared("B2", 5) + shared("C2", 6) + shared("D2", 7))
                             + row(4, shared("A4", 4) + shared("D4", 7) + shared("E4", 8)))
             .build()},
        {"rows out of order, blank row, shared text reused",
         XlsxBuilder()
             .sharedStrings(strings)
             .sheet("S", row(3, shared("A3", 4) + shared("D3", 7)) + row(1, shared("A1", 0) + shared("D1", 3))
                             + row(2, shared("A2", 9) + shared("B2", 9)) + row(5, cell("A5", "<v>42</v>") + shared("D5", 7)))
             .build()},
        {"header only", XlsxBuilder().sharedStrings(strings).sheet("S", row(1, shared("A1", 0) + shared("B1", 3))).build()},
        {"no rows", XlsxBuilder().sheet("Empty", {}).build()},
    };
    for (const auto &[what, bytes] : cases)
        EXPECT_EQ(describe(importXlsx(owned(bytes))), describe(mapRows(readXlsxRows(bytes)))) << what;

    const QByteArray broken = XlsxBuilder().sheet("S", row(1, shared("A1", 5))).build();  // no shared strings
    EXPECT_THROW(importXlsx(owned(broken)), XlsxException);
}

} // namespace
