#include "core/import/csv_parser.h"
#include "core/import/import_mapper.h"
#include "core/import/text_decode.h"
#include "core/import/xlsx_reader.h"

#include <QDir>
#include <QFile>
#include "print_qt.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(ImportSamples, Dump)
{
    QDir dir(QStringLiteral(CORVANE_SHARED_DIR "/data/import-samples"));
    if (!dir.exists())
        GTEST_SKIP();
    for (const QString &name : dir.entryList({"*.csv", "*.xlsx"}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        ImportRows rows = name.endsWith(".xlsx") ? readXlsxRows(bytes) : parseCsv(decodeImportText(bytes));
        ImportResult r = mapRows(rows);
        printf("== %s rows=%lld format=%s cands=%zu skipped=%d\n", qPrintable(name), (long long)rows.size(),
               qPrintable(importFormatLabel(r.format)), r.candidates.size(), r.skipped);
        for (auto &c : r.candidates) {
            printf("  %s [%s] %s |", qPrintable(c.id), itemTypeText(c.type).c_str(), qPrintable(c.item.name));
            for (auto &[k, v] : c.item.fields)
                printf(" %s=%s;", qPrintable(k), qPrintable(QString(v).replace('\n', "\\n").replace('\r', "\\r").left(60)));
            printf("\n");
        }
    }
}
