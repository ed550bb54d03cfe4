#include "core/import/xlsx_reader.h"
#include "core/import/xlsx_builder.h"

#include "print_qt.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::testing::XlsxBuilder;
using corvane::testing::ZipEntries;
using corvane::testing::zipOf;
using Kind = detail::XlsxCell::Kind;

namespace {

QByteArray cell(const char *ref, const QByteArray &body, const char *attrs = "")
{
    return QByteArray("<c r=\"") + ref + "\"" + attrs + ">" + body + "</c>";
}
QByteArray sharedCell(const char *ref, int index)
{
    return cell(ref, "<v>" + QByteArray::number(index) + "</v>", " t=\"s\"");
}
QByteArray inlineCell(const char *ref, const QByteArray &text)
{
    return cell(ref, "<is><t>" + text + "</t></is>", " t=\"inlineStr\"");
}
QByteArray row(int r, const QByteArray &cells)
{
    return "<row r=\"" + QByteArray::number(r) + "\">" + cells + "</row>";
}

TEST(XlsxCellText, EveryValueKind)
{
    auto make = [](Kind kind, QString text = {}, double number = 0, qint64 integer = 0, bool b = false) {
        detail::XlsxCell c;
        c.kind = kind;
        c.text = std::move(text);
        c.number = number;
        c.integer = integer;
        c.boolean = b;
        return c;
    };
    const std::pair<detail::XlsxCell, const char *> cases[] = {
        {make(Kind::none), ""},
        {make(Kind::boolean, {}, 0, 0, true), "true"},
        {make(Kind::boolean, {}, 0, 0, false), "false"},
        {make(Kind::text, QStringLiteral(" spaced ")), " spaced "},
        {make(Kind::text), ""},
        {make(Kind::floating, {}, 2.0), "2"},
        {make(Kind::floating, {}, 3.0), "3"},
        {make(Kind::floating, {}, -0.0), "0"},
        {make(Kind::floating, {}, 2.5), "2.5"},
        {make(Kind::floating, {}, 0.1), "0.1"},
        {make(Kind::floating, {}, 1e21), "1000000000000000000000"},
        {make(Kind::floating, {}, -1234.0625), "-1234.0625"},
        {make(Kind::integer, {}, 0, -42), "-42"},
        {make(Kind::formula, QStringLiteral("SUM(A1:A2)")), "SUM(A1:A2)"},
        {make(Kind::date, {}, 0, 1704153600000), "2024-01-02T00:00:00.000Z"},
        {make(Kind::dateTime, {}, 0, 1704198645123), "2024-01-02T12:30:45.123Z"},
        {make(Kind::timeOfDay, {}, 0, 8 * 3600 + 5 * 60), "08:05:00"},
        {make(Kind::timeOfDay, {}, 0, 23 * 3600 + 59 * 60 + 59), "23:59:59"},
    };
    for (const auto &[c, expected] : cases)
        EXPECT_EQ(detail::cellText(c), QString::fromUtf8(expected)) << expected;
    // Shortest text that reads back as the same number.
    for (double x : {0.1 + 0.2, 1.0 / 3.0, 6.02214076e23 + 0.5, 1e-7, 123456.789})
        EXPECT_EQ(detail::cellText(make(Kind::floating, {}, x)).toDouble(), x);
}

TEST(ReadXlsxRows, SharedInlineNumbersEmptyCellsAndSheets)
{
    const QByteArray bytes =
        XlsxBuilder()
            .sharedStrings({"name", "url", "password", "Mail & <Co>", " padded "})
            // An empty first sheet and one with only blank cells are passed over.
            .sheet("Empty", {})
            .sheet("Blank", row(1, inlineCell("A1", "   ") + cell("B1", "<v></v>", " t=\"s\"")) + row(2, cell("B2", "")))
            .sheet("Data",
                   row(1, sharedCell("A1", 0) + sharedCell("B1", 1) + sharedCell("D1", 2))
                       + row(2, inlineCell("A2", "inline") + cell("B2", "<v>3.0</v>") + cell("C2", "<v>2.5</v>")
                                    + cell("D2", "<v>1</v>", " t=\"b\""))
                       + row(3, inlineCell("A3", "  ") + inlineCell("B3", ""))  // blank: dropped
                       + row(5, cell("A5", "<f>SUM(B2:C2)</f><v>5.5</v>") + sharedCell("B5", 3) + cell("C5", "<v>42</v>")
                                    + sharedCell("D5", 4)))
            .sheet("Later", row(1, inlineCell("A1", "never read")))
            .build();
    const ImportRows rows = readXlsxRows(bytes);
    const ImportRows expected = {
        {"name", "url", "", "password"},
        {"inline", "3", "2.5", "true"},
        {"SUM(B2:C2)", "Mail & <Co>", "42", " padded "},
    };
    EXPECT_EQ(rows, expected);
}

TEST(ReadXlsxRows, SheetOrderComesFromTheWorkbook)
{
    const QByteArray bytes = XlsxBuilder()
                                 .reverseFileNames()
                                 .sheet("First", row(1, inlineCell("A1", "first")))
                                 .sheet("Second", row(1, inlineCell("A1", "second")))
                                 .build();
    EXPECT_EQ(readXlsxRows(bytes), (ImportRows{{"first"}}));
}

TEST(ReadXlsxRows, NumberFormatsMakeDatesAndTimes)
{
    struct Case {
        int numFmtId;
        const char *code;  // custom format code, or nullptr for a built-in id
        const char *value;
        const char *text;
    };
    const Case cases[] = {
        {0, nullptr, "45293", "45293"},
        {2, nullptr, "45293.5", "45293.5"},
        {14, nullptr, "45293", "2024-01-02T00:00:00.000Z"},
        {14, nullptr, "45293.75", "2024-01-02T00:00:00.000Z"},  // a date shows the day
        {15, nullptr, "1", "1900-01-01T00:00:00.000Z"},
        {14, nullptr, "61", "1900-03-01T00:00:00.000Z"},        // past the missing 29 February
        {22, nullptr, "45293.520833333336", "2024-01-02T12:30:00.000Z"},
        {18, nullptr, "0.336805555555556", "08:05:00"},
        {20, nullptr, "45293.25", "06:00:00"},
        {21, nullptr, "0.999994", "23:59:59"},
        {45, nullptr, "0.5", "12:00:00"},
        {164, "yyyy-mm-dd", "45293", "2024-01-02T00:00:00.000Z"},
        {165, "dd/mm/yyyy\\ hh:mm", "45293.5", "2024-01-02T12:00:00.000Z"},
        {166, "h:mm AM/PM", "0.75", "18:00:00"},
        {167, "[h]:mm:ss", "0.25", "06:00:00"},
        {168, "mm:ss", "0.000694444444444444", "00:01:00"},
        {169, "mmm-yy", "45293", "2024-01-02T00:00:00.000Z"},
        {170, "0.00", "45293.5", "45293.5"},
        {171, "\"day\" 0", "7", "7"},                         // quoted letters are not format letters
        {172, "[Red]#,##0.00;[Blue]-#,##0.00", "12.5", "12.5"},
        {173, "General", "3.0", "3"},
        {174, "[$-409]m/d/yy h:mm AM/PM;@", "45293.5", "2024-01-02T12:00:00.000Z"},
        {14, nullptr, "-1", "-1"},                             // no day before the first
        {14, nullptr, "not a number", "not a number"},
    };
    QByteArray numFmts;
    QByteArray xfs;
    QByteArray cells;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto &c = cases[i];
        if (c.code)
            numFmts += "<numFmt numFmtId=\"" + QByteArray::number(c.numFmtId) + "\" formatCode=\""
                + corvane::testing::xmlEscape(QString::fromUtf8(c.code)) + "\"/>";
        xfs += "<xf numFmtId=\"" + QByteArray::number(c.numFmtId) + "\"/>";
        const QByteArray ref = "A" + QByteArray::number(i + 1);
        cells += row(i + 1, "<c r=\"" + ref + "\" s=\"" + QByteArray::number(i) + "\"><v>" + c.value + "</v></c>");
    }
    const ImportRows rows = readXlsxRows(XlsxBuilder().styles(numFmts, xfs).sheet("S", cells).build());
    ASSERT_EQ(rows.size(), qsizetype(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(rows[i], QStringList{QString::fromUtf8(cases[i].text)}) << cases[i].numFmtId << " " << cases[i].value;
}

TEST(ReadXlsxRows, Date1904System)
{
    const QByteArray bytes = XlsxBuilder()
                                 .date1904()
                                 .styles({}, "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>")
                                 .sheet("S", row(1, cell("A1", "<v>0</v>", " s=\"1\"") + cell("B1", "<v>43831</v>", " s=\"1\"")))
                                 .build();
    EXPECT_EQ(readXlsxRows(bytes), (ImportRows{{"1904-01-01T00:00:00.000Z", "2024-01-02T00:00:00.000Z"}}));
}

TEST(ReadXlsxRows, RichTextEscapesAndCellsWithoutReferences)
{
    const QByteArray strings =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><r><rPr><b/></rPr><t>bold</t></r><r><t xml:space=\"preserve\"> plain</t></r><rPh><t>phonetic</t></rPh></si>"
        "<si><t>line1_x000D_&#10;line2 _x005F_x0041_</t></si>"
        "</sst>";
    const QByteArray bytes = XlsxBuilder()
                                 .sharedStringsXml(strings)
                                 // No r attributes: rows and cells follow one another.
                                 .sheet("S", "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>"
                                             "<row><c><v>7</v></c><c t=\"str\"><v>text</v></c><c t=\"e\"><v>#N/A</v></c></row>")
                                 .build();
    EXPECT_EQ(readXlsxRows(bytes), (ImportRows{{"bold plain", "line1\r\nline2 _x0041_", ""}, {"7", "text", "#N/A"}}));
}

TEST(ReadXlsxRows, FarApartCellsAreReadSparsely)
{
    // Two cells at the corners of the largest sheet: two rows, not a grid of 1.7e10 cells.
    const QByteArray bytes =
        XlsxBuilder().sheet("S", row(1, inlineCell("A1", "name")) + row(1048576, inlineCell("XFD1048576", "x"))).build();
    const ImportRows rows = readXlsxRows(bytes);
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(rows[0].size(), 16384);
    ASSERT_EQ(rows[1].size(), 16384);
    EXPECT_EQ(rows[0][0], "name");
    EXPECT_EQ(rows[1][16383], "x");
    EXPECT_TRUE(rows[1][0].isEmpty());
}

TEST(ReadXlsxRows, UnreadableWorkbooksRaiseXlsxException)
{
    auto sheetZip = [](const QByteArray &sheetXml) {
        auto entries = XlsxBuilder().sheet("S", {}).entries();
        for (auto &[name, content] : entries)
            if (name == "xl/worksheets/sheet1.xml")
                content = sheetXml;
        return zipOf(entries);
    };
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const std::pair<const char *, QByteArray> cases[] = {
        {"not a zip", "name,url\nx,y\n"},
        {"empty input", {}},
        {"zip without a workbook", zipOf({{"readme.txt", "hello"}})},
        {"malformed XML", sheetZip("<worksheet " + ns + "><sheetData><row><c>")},
        {"internal entity", sheetZip("<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaa\">]><worksheet " + ns
                                     + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&a;</t></is></c></row></sheetData></worksheet>")},
        {"external entity", sheetZip("<?xml version=\"1.0\"?><!DOCTYPE w SYSTEM \"file:///etc/passwd\"><worksheet " + ns
                                     + "><sheetData/></worksheet>")},
        {"column past XFD", sheetZip("<worksheet " + ns + "><sheetData>" + row(1, inlineCell("XFE1", "x")) + "</sheetData></worksheet>")},
        {"row past 1048576", sheetZip("<worksheet " + ns + "><sheetData>" + row(1, inlineCell("A1048577", "x")) + "</sheetData></worksheet>")},
        {"row element past 1048576", sheetZip("<worksheet " + ns + "><sheetData><row r=\"1048577\"><c t=\"inlineStr\"><is><t>x</t></is></c></row></sheetData></worksheet>")},
        {"huge column letters", sheetZip("<worksheet " + ns + "><sheetData>" + row(1, inlineCell("AAAAAAAAAAAAAAAAAAAAA1", "x")) + "</sheetData></worksheet>")},
        {"malformed reference", sheetZip("<worksheet " + ns + "><sheetData>" + row(1, inlineCell("1A", "x")) + "</sheetData></worksheet>")},
        {"shared string out of range", sheetZip("<worksheet " + ns + "><sheetData>" + row(1, sharedCell("A1", 9)) + "</sheetData></worksheet>")},
    };
    for (const auto &[what, bytes] : cases)
        EXPECT_THROW(readXlsxRows(bytes), XlsxException) << what;

    // Refused for the DTD itself, before any entity is declared or looked up.
    try {
        readXlsxRows(cases[5].second);
        ADD_FAILURE() << "external entity read";
    } catch (const XlsxException &e) {
        EXPECT_NE(std::string(e.what()).find("DTD"), std::string::npos) << e.what();
    }
}

TEST(ReadXlsxRows, CellsOutOfOrderAndRepeated)
{
    // Rows and cells in any order land where their references put them; of two cells at one
    // place the later wins.
    const QByteArray bytes = XlsxBuilder()
                                 .sheet("S", row(2, inlineCell("B2", "b2") + inlineCell("A2", "a2"))
                                                 + row(1, inlineCell("A1", "first") + inlineCell("A1", "a1")))
                                 .build();
    EXPECT_EQ(readXlsxRows(bytes), (ImportRows{{"a1", ""}, {"a2", "b2"}}));
}

TEST(ReadXlsxRows, LimitsStopZipBombsAndHugeSheets)
{
    const QByteArray wide = row(1, inlineCell("A1", "a") + inlineCell("CV1", "b")) + row(2, inlineCell("A2", "c"));
    // Highly compressible padding: a few KiB in the archive, 4 MiB once inflated.
    const QByteArray padding(4 * 1024 * 1024, ' ');
    const QByteArray bomb = XlsxBuilder().sheet("S", padding + row(1, inlineCell("A1", "x"))).build();
    ASSERT_LT(bomb.size(), 64 * 1024);

    auto limits = [](auto change) {
        XlsxLimits l;
        change(l);
        return l;
    };
    const std::tuple<const char *, QByteArray, XlsxLimits> cases[] = {
        {"archive size", bomb, limits([&](XlsxLimits &l) { l.maxArchiveBytes = bomb.size() - 1; })},
        {"entry count", bomb, limits([](XlsxLimits &l) { l.maxEntries = 3; })},
        {"one entry inflates too far", bomb, limits([](XlsxLimits &l) { l.maxEntryBytes = 1024 * 1024; })},
        {"all entries inflate too far", bomb, limits([](XlsxLimits &l) { l.maxTotalBytes = 2 * 1024 * 1024; })},
        {"cells held", XlsxBuilder().sheet("S", wide).build(), limits([](XlsxLimits &l) { l.maxCells = 2; })},
        // Three cells held, but two rows by 100 columns would be returned.
        {"cells returned", XlsxBuilder().sheet("S", wide).build(), limits([](XlsxLimits &l) { l.maxCells = 199; })},
        {"shared strings", XlsxBuilder().sharedStrings({"a", "b", "c"}).sheet("S", row(1, sharedCell("A1", 0))).build(),
         limits([](XlsxLimits &l) { l.maxCells = 2; })},
    };
    for (const auto &[what, bytes, l] : cases)
        EXPECT_THROW(readXlsxRows(bytes, l), ImportTooLargeException) << what;

    // Within the limits the same workbooks read normally.
    EXPECT_EQ(readXlsxRows(bomb), (ImportRows{{"x"}}));
    EXPECT_EQ(readXlsxRows(XlsxBuilder().sheet("S", wide).build(), limits([](XlsxLimits &l) { l.maxCells = 200; })).size(), 2);
}

TEST(ReadXlsxRows, DeclaredSizesCannotBeUnderstated)
{
    // An entry whose directory claims a small size inflates no further than that claim: the
    // data is cut short and the part is unreadable, never read past the limit.
    QByteArray bytes = XlsxBuilder().sheet("S", QByteArray(2 * 1024 * 1024, ' ') + row(1, inlineCell("A1", "x"))).build();
    const QByteArray central("PK\x01\x02", 4);
    for (qsizetype at = bytes.indexOf(central); at >= 0; at = bytes.indexOf(central, at + 4)) {
        const qsizetype nameLength = quint8(bytes[at + 28]) | (quint8(bytes[at + 29]) << 8);
        if (bytes.mid(at + 46, nameLength) == "xl/worksheets/sheet1.xml")
            for (int k = 0; k < 4; ++k)
                bytes[at + 24 + k] = k == 1 ? char(1) : char(0);  // claims 256 bytes
    }
    EXPECT_THROW(readXlsxRows(bytes), XlsxException);
}

} // namespace
