/*
 * Opens a workbook's zip archive over the caller's bytes and refuses it before any entry is
 * inflated. It does so when the archive size, the entry count, any one declared uncompressed size,
 * or their sum exceeds the XlsxLimits given. Every entry name is recorded under a lower-cased key,
 * so contains and read find parts regardless of case. readRelationships locates a part's _rels
 * file, streams it through Package::read and resolves each internal target against the part's
 * folder. findByType then picks a relationship from that list by the end of its type.
 */
#include "core/import/xlsx_package.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdint>

namespace corvane::xlsx {

Package::Package(QByteArrayView bytes, const XlsxLimits &limits)
    : m_bytes(QByteArray::fromRawData(bytes.data(), bytes.size())), m_buffer(&m_bytes)
{
    // The archive size is checked before the zip directory is even opened.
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
        // A declared size above INT64_MAX would turn negative as a qint64. The clamp keeps it
        // positive, so it still meets the caps.
        const auto size = qint64(std::min<quint64>(info.uncompressedSize, quint64(INT64_MAX / 4)));
        if (size > limits.maxEntryBytes)
            tooLarge("workbook entry inflates to " + std::to_string(size) + " bytes, more than the "
                     + std::to_string(limits.maxEntryBytes) + " accepted");
        total += size;
        if (total > limits.maxTotalBytes)
            tooLarge("workbook inflates to more than " + std::to_string(limits.maxTotalBytes)
                     + " bytes");
        // When two names are equal but for case, the later entry's name replaces the earlier one.
        m_names.insert(info.name.toLower(), info.name);
    }
}

namespace {

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// A relationship target is relative to the folder of the part it belongs to, or absolute from
// the package root.
QString resolveTarget(const QString &sourceFolder, const QString &target)
{
    // Percent escapes are undone before the path is split, so "a%20b.xml" names "a b.xml".
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    QStringList segments;
    // From folder "xl", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml". An absolute
    // "/xl/styles.xml" becomes "xl/styles.xml".
    const QString joined = decoded.startsWith(u'/') ? decoded : sourceFolder + u'/' + decoded;
    for (const QString &segment : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        // A ".." that would go past the root is dropped instead of failing, so from folder "xl"
        // the target "../../a.xml" resolves to "a.xml".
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
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the package's own part "" gives
    // "_rels/.rels".
    const QString folder = folderOf(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + u'/') + QLatin1String("_rels/") + file
        + QLatin1String(".rels");
}

} // namespace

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
            // External targets point outside the archive, so they never become parts to read.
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
    // The search follows the order of the relationships part, so when several relationships share
    // a type suffix the first one wins.
    for (const auto &rel : rels)
        if (rel.type.endsWith(suffix))
            return &rel;
    return nullptr;
}

} // namespace corvane::xlsx
