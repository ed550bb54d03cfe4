#include "ui/theme/fonts.h"

#include "core/base/log.h"

#include <QDir>
#include <QFontDatabase>
#include <QSet>

namespace corvane {

namespace {

struct Registry {
    int count = 0;
    QStringList families;
};

Registry &registry()
{
    static Registry r = [] {
        Registry reg;
        const QDir dir(QStringLiteral(":/corvane/fonts"));
        QSet<QString> seen;
        for (const QString &name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
            const int id = QFontDatabase::addApplicationFont(dir.filePath(name));
            if (id < 0) {
                logLine(QStringLiteral("font not loaded: ") + name);
                continue;
            }
            ++reg.count;
            for (const QString &family : QFontDatabase::applicationFontFamilies(id))
                if (!seen.contains(family)) {
                    seen.insert(family);
                    reg.families << family;
                }
        }
        if (reg.count == 0)
            logLine(std::string("shipped fonts missing: run scripts/fetch-assets and rebuild"));
        return reg;
    }();
    return r;
}

} // namespace

int registerShippedFonts()
{
    return registry().count;
}

QStringList shippedFontFamilies()
{
    return registry().families;
}

} // namespace corvane
