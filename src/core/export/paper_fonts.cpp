#include "core/export/paper_fonts.h"

#include "core/base/log.h"
#include "core/export/fonts/paper_font_data.h"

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
    const char *name; // "<name>.ttf" in the folder
    const char *family;
};

// The program's own copies, never the system's fonts: a document looks the same on every
// machine, whatever fonts it has installed.
constexpr FontFile kFontFiles[] = {
    {"NotoSans-Regular", "Noto Sans"},
    {"NotoSans-Bold", "Noto Sans"},
    {"NotoSansSC-Regular", "Noto Sans CJK SC"},
    {"NotoSansSC-Bold", "Noto Sans CJK SC"},
    {"NotoSansMono-Regular", "Noto Sans Mono"},
    {"NotoSansMono-Bold", "Noto Sans Mono"},
};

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

// The folder exists once the program's bundle is registered, which happens with this name's
// own initialisation: whoever can name the folder can read it.
const QString PaperFonts::kAssetFolder = [] {
    registerPaperFontBundle();
    return QStringLiteral(":/assets/fonts/noto");
}();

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

std::shared_ptr<const PaperFonts> PaperFonts::loadFrom(const QString &folder)
{
    std::vector<int> ids;
    for (const FontFile &file : kFontFiles) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(file.name) + QStringLiteral(".ttf");
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(file.family))) {
            logLine(QStringLiteral("paper: font %1 unavailable; using the built-in fonts").arg(path));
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
        cache.pending = QtConcurrent::run([] { return loadFrom(kAssetFolder); });
    QFuture<std::shared_ptr<const PaperFonts>> pending = *cache.pending;
    std::shared_ptr<const PaperFonts> fonts = co_await pending;
    // A failed load is not kept: the next call tries again.
    if (!fonts->builtIn && !cache.loaded)
        cache.loaded = fonts;
    cache.pending.reset();
    co_return fonts;
}

} // namespace corvane
