#pragma once
// The workbook as a package: the zip archive with its costs capped before anything is
// inflated, its parts streamed through an XML reader, and the relationships between parts.

#include "core/import/xlsx_xml.h"

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <vector>

namespace corvane::xlsx {

// The zip archive of a workbook, read in place from the caller's bytes.
class Package {
public:
    // Opens the archive; throws ImportTooLargeException when it is over a cap of `limits`,
    // XlsxException when it is no zip archive.
    Package(QByteArrayView bytes, const XlsxLimits &limits);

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

// The relationships of `part` ("" for the package's own), external targets left out; none
// when the part has no relationships part.
std::vector<Relationship> readRelationships(Package &package, const QString &part);
// The first relationship whose type ends with `suffix` ("/styles"), or null.
const Relationship *findByType(const std::vector<Relationship> &rels, QLatin1StringView suffix);

} // namespace corvane::xlsx
