#pragma once
// Reading the documents back as a reader would: poppler's pdftotext, pdfinfo, pdffonts and
// pdftoppm (poppler-utils) and zbarimg (zbar-tools) for the QR codes. Set
// CORVANE_PAPER_OUT to a folder to keep the documents and rendered pages for a look.

#include "core/crypto/bytes.h"
#include "core/export/paper_vault.h"
#include "l10n/current_localizations.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane::testing {

inline QString runTool(const QString &tool, const QStringList &args)
{
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty()) {
        ADD_FAILURE() << tool.toStdString() << " not found (scripts/setup installs poppler-utils and zbar-tools)";
        return {};
    }
    QProcess p;
    p.start(exe, args);
    if (!p.waitForFinished(60000))
        ADD_FAILURE() << tool.toStdString() << " did not finish";
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A document written to a private folder, with the readers' views of it.
class PdfFile {
public:
    explicit PdfFile(const SecretBytes &bytes, const QString &name = QStringLiteral("doc"))
        : m_name(name), m_path(m_dir.filePath(name + QStringLiteral(".pdf")))
    {
        QFile f(m_path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        f.close();
        keep(m_path);
    }
    explicit PdfFile(const QString &existingPath) : m_name(QFileInfo(existingPath).baseName()), m_path(existingPath) {}

    const QString &path() const { return m_path; }
    // Page 0 means every page.
    QString text(int page = 0) const
    {
        QStringList args;
        if (page > 0)
            args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
        return runTool(QStringLiteral("pdftotext"), args << m_path << QStringLiteral("-"));
    }
    QString info(const QString &key) const
    {
        const QString out = runTool(QStringLiteral("pdfinfo"), {m_path});
        for (const QString &line : out.split(QLatin1Char('\n')))
            if (line.startsWith(key + QLatin1Char(':')))
                return line.mid(key.size() + 1).trimmed();
        return {};
    }
    int pages() const { return info(QStringLiteral("Pages")).toInt(); }
    QString fonts() const { return runTool(QStringLiteral("pdffonts"), {m_path}); }
    // The page as PNG at 150 dpi; kept in CORVANE_PAPER_OUT when that is set.
    QString png(int page) const
    {
        const QString prefix = m_dir.filePath(m_name + QStringLiteral("-p") + QString::number(page));
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                             QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), m_path, prefix});
        const QString file = prefix + QStringLiteral(".png");
        keep(file);
        return file;
    }
    // What a phone camera reads from the QR code on `page`.
    QString qr(int page) const
    {
        QString out = runTool(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sbinary"), png(page)});
        if (out.endsWith(QLatin1Char('\n')))
            out.chop(1);
        return out;
    }

private:
    static void keep(const QString &file)
    {
        const QString folder = qEnvironmentVariable("CORVANE_PAPER_OUT");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        const QString target = folder + QLatin1Char('/') + QFileInfo(file).fileName();
        QFile::remove(target);
        QFile::copy(file, target);
    }

    QTemporaryDir m_dir;
    QString m_name;
    QString m_path;
};

// The English catalogue, installed once for the screens' lookups and kept for the texts.
inline const AppLocalizations &english()
{
    static const AppLocalizations *table = [] {
        installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en")));
        return currentAppLocalizations();
    }();
    return *table;
}

inline ItemData item(ItemType type, const QString &name, std::initializer_list<std::pair<const char *, QString>> fields)
{
    ItemData d;
    d.type = type;
    d.name = name;
    for (const auto &f : fields)
        d.fields.set(QLatin1String(f.first), f.second);
    return d;
}

inline const QString kKit = QStringLiteral("ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789-ABCD-EFGH-JKMN-PQRS-TVW0");

} // namespace corvane::testing
