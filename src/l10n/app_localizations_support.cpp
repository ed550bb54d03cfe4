// The hand-written half of the catalogue: the base class, the list of supported locales and
// the lookup of a table by language.
#include "l10n/generated/app_localizations.h"

#include <QList>

namespace corvane {

AppLocalizations::AppLocalizations(QString canonicalLocale)
    : m_canonicalLocale(std::move(canonicalLocale))
{
}

AppLocalizations::~AppLocalizations() = default;

const QList<AppLocale> &AppLocalizations::supportedLocales()
{
    static const QList<AppLocale> locales = [] {
        QList<AppLocale> out;
        for (const char *code : {"de", "en", "es", "fr", "it", "nb", "nl", "pt", "ro", "tr", "zh"})
            out.append(AppLocale{QString::fromLatin1(code), {}, {}});
        return out;
    }();
    return locales;
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale &locale)
{
    const QString code = canonicalLanguageCode(locale);
    if (code == u"de")
        return std::make_unique<AppLocalizationsDe>();
    if (code == u"en")
        return std::make_unique<AppLocalizationsEn>();
    if (code == u"es")
        return std::make_unique<AppLocalizationsEs>();
    if (code == u"fr")
        return std::make_unique<AppLocalizationsFr>();
    if (code == u"it")
        return std::make_unique<AppLocalizationsIt>();
    if (code == u"nb")
        return std::make_unique<AppLocalizationsNb>();
    if (code == u"nl")
        return std::make_unique<AppLocalizationsNl>();
    if (code == u"pt")
        return std::make_unique<AppLocalizationsPt>();
    if (code == u"ro")
        return std::make_unique<AppLocalizationsRo>();
    if (code == u"tr")
        return std::make_unique<AppLocalizationsTr>();
    if (code == u"zh")
        return std::make_unique<AppLocalizationsZh>();
    throw UnsupportedLocaleError("AppLocalizations.delegate failed to load unsupported locale \"" + locale.name().toStdString()
                                 + "\". The application asked for a language it does not ship; please report this fault "
                                   "to Corvane support.");
}

} // namespace corvane
