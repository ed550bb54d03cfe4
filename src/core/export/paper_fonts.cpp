#include "core/export/paper_fonts.h"

#include "core/base/log.h"

#include <QCoroFuture>
#include <QFontDatabase>
#include <QFuture>
#include <QtConcurrent>

#include <optional>
#include <string>
#include <vector>

namespace corvane {

namespace {

struct FontFile {
    const char *path; // under the font root
    const char *family;
};

// Noto Sans as Debian installs it (fonts-noto-core, fonts-noto-mono, fonts-noto-cjk). The
// CJK collections carry the Simplified Chinese faces beside the others.
constexpr FontFile kFontFiles[] = {
    {"truetype/noto/NotoSans-Regular.ttf", "Noto Sans"},
    {"truetype/noto/NotoSans-Bold.ttf", "Noto Sans"},
    {"opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC"},
    {"opentype/noto/NotoSansCJK-Bold.ttc", "Noto Sans CJK SC"},
    {"truetype/noto/NotoSansMono-Regular.ttf", "Noto Sans Mono"},
    {"truetype/noto/NotoSansMono-Bold.ttf", "Noto Sans Mono"},
};

const char kSystemFontRoot[] = "/usr/share/fonts";

struct FontCache {
    std::shared_ptr<const PaperFonts> loaded;
    std::optional<QFuture<std::shared_ptr<const PaperFonts>>> pending;
};

FontCache &fontCache() // UI thread only
{
    static FontCache cache;
    return cache;
}

} // namespace

std::shared_ptr<const PaperFonts> PaperFonts::builtInSet()
{
    static const auto set = [] {
        auto fonts = std::make_shared<PaperFonts>();
        fonts->regular = fonts->bold = {QStringLiteral("Helvetica")};
        fonts->mono = fonts->monoBold = {QStringLiteral("Courier")};
        fonts->builtIn = true;
        return std::shared_ptr<const PaperFonts>(std::move(fonts));
    }();
    return set;
}

std::shared_ptr<const PaperFonts> PaperFonts::loadFrom(const QString &fontRoot)
{
    std::vector<int> ids;
    for (const FontFile &file : kFontFiles) {
        const QString path = fontRoot + QLatin1Char('/') + QLatin1String(file.path);
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(file.family))) {
            logLine(std::string("paper: font ") + file.path + " unavailable; using the built-in fonts");
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
            for (int loaded : ids)
                QFontDatabase::removeApplicationFont(loaded);
            return builtInSet();
        }
        ids.push_back(id);
    }
    auto fonts = std::make_shared<PaperFonts>();
    const QString sc = QStringLiteral("Noto Sans CJK SC");
    fonts->regular = fonts->bold = {QStringLiteral("Noto Sans"), sc};
    fonts->mono = fonts->monoBold = {QStringLiteral("Noto Sans Mono"), sc};
    return fonts;
}

QCoro::Task<std::shared_ptr<const PaperFonts>> PaperFonts::load()
{
    FontCache &cache = fontCache();
    if (cache.loaded) {
        // A copy: QCoro moves from any non-const lvalue handed to co_return.
        std::shared_ptr<const PaperFonts> shared = cache.loaded;
        co_return shared;
    }
    if (!cache.pending)
        cache.pending = QtConcurrent::run([] { return loadFrom(QLatin1String(kSystemFontRoot)); });
    QFuture<std::shared_ptr<const PaperFonts>> pending = *cache.pending;
    std::shared_ptr<const PaperFonts> fonts = co_await pending;
    // A failed load is not kept: the next call tries again.
    if (!fonts->builtIn && !cache.loaded)
        cache.loaded = fonts;
    cache.pending.reset();
    co_return fonts;
}

} // namespace corvane
