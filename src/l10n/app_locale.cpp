#include "l10n/app_locale.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <cstring>

namespace corvane {

namespace {

// Every language subtag that the registry marks deprecated with a preferred value. Only "mo"
// reaches a language we ship; the others matter so that, say, "iw" is not taken for a table.
constexpr std::array<DeprecatedSubtag, 78> kDeprecated{{
    {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
    {"aam", "aas"}, {"adp", "dz"}, {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"},
    {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"},
    {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"},
    {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"},
    {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
    {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
    {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"},
    {"meg", "cir"}, {"mst", "mry"}, {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"},
    {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"}, {"pcr", "adx"},
    {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"},
    {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
    {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"},
    {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
    {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"},
    {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
}};

constexpr std::array<const char *, 11> kShipped{"de", "en", "es", "fr", "it", "nb", "nl", "pt", "ro", "tr", "zh"};

bool isAlpha(QStringView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isLetter() && c.unicode() < 0x80; });
}

bool isDigits(QStringView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
}

} // namespace

AppLocale AppLocale::fromTag(QStringView tag)
{
    QStringView t = tag.trimmed();
    // POSIX names carry a code set and a modifier: "de_AT.UTF-8@euro".
    const auto cut = std::find_if(t.begin(), t.end(), [](QChar c) { return c == u'.' || c == u'@'; });
    t = t.first(cut - t.begin());

    AppLocale locale;
    qsizetype index = 0;
    for (QStringView part : t.tokenize(u'-', Qt::KeepEmptyParts)) {
        for (QStringView sub : part.tokenize(u'_', Qt::KeepEmptyParts)) {
            if (index++ == 0) {
                locale.language = sub.toString().toLower();
            } else if (locale.script.isEmpty() && locale.country.isEmpty() && sub.size() == 4 && isAlpha(sub)) {
                locale.script = sub.first(1).toString().toUpper() + sub.sliced(1).toString().toLower();
            } else if (locale.country.isEmpty() && ((sub.size() == 2 && isAlpha(sub)) || (sub.size() == 3 && isDigits(sub)))) {
                locale.country = sub.toString().toUpper();
            }
        }
    }
    return locale;
}

QString AppLocale::name() const
{
    QString out = language;
    if (!script.isEmpty())
        out += u'_' + script;
    if (!country.isEmpty())
        out += u'_' + country;
    return out;
}

QString canonicalLanguageCode(const AppLocale &locale)
{
    const QString code = locale.language.trimmed().toLower();
    const QByteArray latin = code.toLatin1();
    for (const auto &entry : kDeprecated) {
        if (latin == entry.deprecated)
            return QString::fromLatin1(entry.preferred);
    }
    return code;
}

std::span<const DeprecatedSubtag> deprecatedLanguageSubtags()
{
    return kDeprecated;
}

bool isSupportedLocale(const AppLocale &locale)
{
    const QByteArray code = canonicalLanguageCode(locale).toLatin1();
    return std::any_of(kShipped.begin(), kShipped.end(), [&](const char *c) { return code == c; });
}

} // namespace corvane
