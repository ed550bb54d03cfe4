#include "core/import/csv_parser.h"
#include "core/import/text_decode.h"

#include "print_qt.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

std::vector<char16_t> unitsOf(const QString &s)
{
    return {s.utf16(), s.utf16() + s.size()};
}

TEST(DecodeImportText, ByteOrderMarksStrictUtf8AndLatin1)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        std::vector<char16_t> units;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"utf-8 mark alone", bytesOf({0xEF, 0xBB, 0xBF}), {}},
        {"utf-8 mark then text", bytesOf({0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9}), {u'a', 0xE9}},
        {"utf-8 mark, malformed byte is replaced", bytesOf({0xEF, 0xBB, 0xBF, 'a', 0xE9, 'b'}), {u'a', 0xFFFD, u'b'}},
        {"utf-8 mark, a second mark is content", bytesOf({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 'a'}), {0xFEFF, u'a'}},
        {"utf-16 le, odd last byte dropped", bytesOf({0xFF, 0xFE, 'a', 0, 'b'}), {u'a'}},
        {"utf-16 be", bytesOf({0xFE, 0xFF, 0, 'a', 0x20, 0xAC}), {u'a', 0x20AC}},
        {"utf-16 le surrogate pair", bytesOf({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), {0xD83D, 0xDE00}},
        {"utf-16 le lone surrogate stays", bytesOf({0xFF, 0xFE, 0x3D, 0xD8, 'x', 0}), {0xD83D, u'x'}},
        {"utf-16 mark alone", bytesOf({0xFF, 0xFE}), {}},
        {"strict utf-8", bytesOf({'n', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}), {u'n', 0xE9, 0x20AC}},
        {"lone E9 is latin-1", bytesOf({0xE9}), {0xE9}},
        {"truncated sequence at the end is latin-1", bytesOf({'a', 0xC3}), {u'a', 0xC3}},
        {"overlong encoding is latin-1", bytesOf({0xC0, 0x80}), {0xC0, 0x80}},
        {"encoded surrogate is latin-1", bytesOf({0xED, 0xA0, 0x80}), {0xED, 0xA0, 0x80}},
        {"one bad byte makes the whole input latin-1", bytesOf({0xC3, 0xA9, 0xFF}), {0xC3, 0xA9, 0xFF}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unitsOf(decodeImportText(c.bytes)), c.units) << c.what;
}

TEST(DecodeImportText, NeverFailsOnAnyByteSequence)
{
    // Every byte value at every position relative to the marks.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    for (const QByteArray &prefix : {QByteArray(), bytesOf({0xEF, 0xBB, 0xBF}), bytesOf({0xFF, 0xFE}), bytesOf({0xFE, 0xFF})})
        for (qsizetype len = 0; len <= all.size(); len += 37)
            EXPECT_NO_THROW(decodeImportText(prefix + all.left(len)));
    EXPECT_EQ(decodeImportText(all).size(), 256);  // not UTF-8: latin-1, one character a byte
}

TEST(ImportFileSize, LargeFilesAreRefusedBeforeDecoding)
{
    EXPECT_NO_THROW(checkImportFileSize(0));
    EXPECT_NO_THROW(checkImportFileSize(kMaxImportFileBytes));
    EXPECT_THROW(checkImportFileSize(kMaxImportFileBytes + 1), ImportTooLargeException);
    EXPECT_THROW(checkImportFileSize(qint64(500) * 1024 * 1024), ImportTooLargeException);
    try {
        checkImportFileSize(qint64(300) * 1024 * 1024);
    } catch (const ImportTooLargeException &e) {
        EXPECT_STREQ(e.typeName(), "ImportTooLargeException");
        EXPECT_NE(std::string(e.what()).find("MiB"), std::string::npos);
    }
}

TEST(SniffDelimiter, MostPartsOnTheFirstNonBlankLineEarlierWinsTies)
{
    const std::pair<const char *, char16_t> cases[] = {
        {"", u','},
        {"abc", u','},
        {"a;b,c", u','},
        {"a;b;c,d", u';'},
        {"a\tb\tc;d", u'\t'},
        {"a|b|c", u'|'},
        {"a;b|c|d\tq", u'|'},
        {"\n  \r\n\t\na;b;c\nx,y,z,w,v", u';'},         // blank lines are passed over
        {"a,b\rc;d;e;f", u';'},                          // lone CRs: one line
        {"\"a;b;c\",d", u';'},                           // quotes do not hide delimiters here
        {"name;url\r\n", u';'},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(sniffDelimiter(QString::fromUtf8(text)), QChar(expected)) << text;
}

TEST(ParseCsv, ScanRules)
{
    struct Case {
        const char *what;
        const char *text;
        ImportRows rows;
    };
    const Case cases[] = {
        {"empty text", "", {}},
        {"only line ends", "\r\n\n\r", {}},
        {"final line end adds no row", "a,b\n", {{"a", "b"}}},
        {"CR LF, CR and LF each end a row", "x\r\ny\rz\n", {{"x"}, {"y"}, {"z"}}},
        {"blank lines before the header", "\n\n  \nname,pw\nn,p", {{"name", "pw"}, {"n", "p"}}},
        {"quoted line feed stays in the field", "a,\"l1\nl2\"\nb,c", {{"a", "l1\nl2"}, {"b", "c"}}},
        {"quoted CR LF stays", "\"l1\r\nl2\"", {{"l1\r\nl2"}}},
        {"doubled quote inside quotes", "\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"quote opens mid-field", "ab\"c,d\"e", {{"abc,de"}}},
        {"quote, a, b, quote, c, d", "\"ab\"cd", {{"abcd"}}},
        {"unterminated quote runs to the end", "a,\"b\nc,d", {{"a", "b\nc,d"}}},
        {"delimiters and spaces only: dropped", "h\n , ,\t,\nz", {{"h"}, {"z"}}},
        {"space, delimiter, letter: kept untrimmed", "h\n ,a", {{"h"}, {" ", "a"}}},
        {"empty cells and ragged rows", "a,b,c\n,,x\n1", {{"a", "b", "c"}, {"", "", "x"}, {"1"}}},
        {"leading U+FEFF dropped", "\xEF\xBB\xBFn,u", {{"n", "u"}}},
        {"semicolon file keeps commas", "a;b\n1,5;x", {{"a", "b"}, {"1,5", "x"}}},
        {"tab file", "a\tb\n\"q\tr\"\ts", {{"a", "b"}, {"q\tr", "s"}}},
        {"CR CR LF line ends", "a,b\r\r\nc,d\r\r\n", {{"a", "b"}, {"c", "d"}}},
        {"empty quoted field", "a,\"\",b", {{"a", "", "b"}}},
        {"quoted blank row is dropped", "h\n\"  \",\"\"\nx", {{"h"}, {"x"}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseCsv(QString::fromUtf8(c.text)), c.rows) << c.what;
}

TEST(ParseCsv, LongFieldsStayWhole)
{
    // A private key or a long note is one field, however long.
    const QString key = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") + QString(200'000, u'A')
        + QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----");
    const ImportRows rows = parseCsv(QStringLiteral("name,private key\nk,\"") + key + QStringLiteral("\"\n"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1][1], key);
}

TEST(ParseCsv, AcceptsArbitraryText)
{
    // Quotes, delimiters and line ends in every combination: never an exception, never a
    // blank row.
    const QString alphabet = QStringLiteral("\",;\t|\r\na ");
    QString text;
    quint32 state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        text.append(alphabet[(state >> 16) % alphabet.size()]);
    }
    ImportRows rows;
    ASSERT_NO_THROW(rows = parseCsv(text));
    for (const auto &row : rows)
        EXPECT_TRUE(std::any_of(row.begin(), row.end(), [](const QString &c) { return !isBlankCell(c); }));
}

} // namespace
