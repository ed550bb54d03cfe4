#pragma once
// Writes small XLSX workbooks for the reader's tests: the parts a spreadsheet program writes
// (content types, relationships, workbook, shared strings, styles, sheets), or any raw set of
// zip entries for malformed and hostile archives.
#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <utility>
#include <vector>

namespace corvane::testing {

using ZipEntries = std::vector<std::pair<QString, QByteArray>>;

inline QByteArray zipOf(const ZipEntries &entries)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdCreate))
            return {};
        for (const auto &[name, content] : entries) {
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
                return {};
            file.write(content);
            file.close();
        }
        zip.close();
    }
    return bytes;
}

inline QByteArray xmlEscape(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

class XlsxBuilder {
public:
    // `cells` is the inner XML of <sheetData>.
    XlsxBuilder &sheet(const QString &name, const QByteArray &cells)
    {
        m_sheets.push_back({name, cells});
        return *this;
    }
    XlsxBuilder &sharedStrings(const QStringList &strings)
    {
        QByteArray xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        for (const QString &s : strings)
            xml += "<si><t xml:space=\"preserve\">" + xmlEscape(s) + "</t></si>";
        m_sharedStrings = xml + "</sst>";
        return *this;
    }
    XlsxBuilder &sharedStringsXml(const QByteArray &xml)
    {
        m_sharedStrings = xml;
        return *this;
    }
    // `numFmts` and `xfs` are the inner XML of <numFmts> and <cellXfs>.
    XlsxBuilder &styles(const QByteArray &numFmts, const QByteArray &xfs)
    {
        m_styles = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts>"
            + numFmts + "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>" + xfs
            + "</cellXfs></styleSheet>";
        return *this;
    }
    XlsxBuilder &date1904()
    {
        m_date1904 = true;
        return *this;
    }
    // Sheet files named in reverse: the order must come from the workbook, not the names.
    XlsxBuilder &reverseFileNames()
    {
        m_reverse = true;
        return *this;
    }
    XlsxBuilder &extra(const QString &name, const QByteArray &content)
    {
        m_extra.emplace_back(name, content);
        return *this;
    }

    ZipEntries entries() const
    {
        const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
        const QByteArray relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        ZipEntries e;
        e.emplace_back("[Content_Types].xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
        e.emplace_back("_rels/.rels",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"" + relNs + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
        QByteArray workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + ns + ">";
        if (m_date1904)
            workbook += "<workbookPr date1904=\"1\"/>";
        workbook += "<sheets>";
        QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        const int n = int(m_sheets.size());
        for (int i = 0; i < n; ++i) {
            const QByteArray id = "rIdSheet" + QByteArray::number(i + 1);
            const QByteArray file = "sheet" + QByteArray::number(m_reverse ? n - i : i + 1) + ".xml";
            workbook += "<sheet name=\"" + xmlEscape(m_sheets[i].first) + "\" sheetId=\"" + QByteArray::number(i + 1)
                + "\" r:id=\"" + id + "\"/>";
            rels += "<Relationship Id=\"" + id + "\" Type=\"" + relNs + "/worksheet\" Target=\"worksheets/" + file + "\"/>";
            e.emplace_back("xl/worksheets/" + file,
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet " + ns + "><sheetData>" + m_sheets[i].second
                               + "</sheetData></worksheet>");
        }
        if (!m_sharedStrings.isEmpty()) {
            rels += "<Relationship Id=\"rIdStrings\" Type=\"" + relNs + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
            e.emplace_back("xl/sharedStrings.xml", m_sharedStrings);
        }
        if (!m_styles.isEmpty()) {
            rels += "<Relationship Id=\"rIdStyles\" Type=\"" + relNs + "/styles\" Target=\"/xl/styles.xml\"/>";
            e.emplace_back("xl/styles.xml", m_styles);
        }
        e.emplace_back("xl/workbook.xml", workbook + "</sheets></workbook>");
        e.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
        for (const auto &x : m_extra)
            e.push_back(x);
        return e;
    }

    QByteArray build() const { return zipOf(entries()); }

private:
    std::vector<std::pair<QString, QByteArray>> m_sheets;
    QByteArray m_sharedStrings;
    QByteArray m_styles;
    bool m_date1904 = false;
    bool m_reverse = false;
    ZipEntries m_extra;
};

} // namespace corvane::testing
