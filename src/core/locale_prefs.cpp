#include "core/locale_prefs.h"

#include "l10n/generated/app_localizations.h"
#include "l10n/message_format.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

namespace corvane {

namespace {

const char *const kPreferredOrder[] = {"fr", "nl", "en", "de", "es", "it", "pt", "tr", "ro", "zh", "nb"};

} // namespace

QStringList availableLanguageCodes()
{
    QSet<QString> shipped;
    for (const AppLocale &locale : AppLocalizations::supportedLocales())
        shipped.insert(canonicalLanguageCode(locale));
    QStringList out;
    for (const char *code : kPreferredOrder) {
        const QString c = QString::fromLatin1(code);
        if (shipped.contains(c))
            out.append(c);
    }
    return out;
}

QString normalizeLanguageCode(const QString &code)
{
    QString c = code.trimmed();
    const qsizetype cut = c.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    if (cut >= 0)
        c.truncate(cut);
    c = c.toLower();
    if (c == u"no" || c == u"nn" || c == u"nob")
        return QStringLiteral("nb");
    return c;
}

std::optional<QString> shippedLanguageCode(const std::optional<QString> &code)
{
    if (!code || code->trimmed().isEmpty())
        return std::nullopt;
    const QString normalized = normalizeLanguageCode(*code);
    if (!availableLanguageCodes().contains(normalized))
        return std::nullopt;
    return normalized;
}

AppLocale localeForLanguageCode(const QString &code)
{
    if (code == u"zh")
        return AppLocale{code, QStringLiteral("Hans"), {}};
    return AppLocale{code, {}, {}};
}

QList<AppLocale> appSupportedLocales()
{
    QList<AppLocale> out;
    for (const QString &code : availableLanguageCodes())
        out.append(localeForLanguageCode(code));
    return out;
}

std::optional<AppLocale> savedLocale(const std::optional<QString> &code)
{
    const auto shipped = shippedLanguageCode(code);
    if (!shipped)
        return std::nullopt;
    return localeForLanguageCode(*shipped);
}

AppLocale resolveSystemLocale(const std::optional<QList<AppLocale>> &preferred)
{
    const QStringList shipped = availableLanguageCodes();
    if (preferred) {
        for (const AppLocale &locale : *preferred) {
            const QString code = canonicalLanguageCode(locale);
            if (code.trimmed().isEmpty())
                continue;
            const QString normalized = normalizeLanguageCode(code);
            if (shipped.contains(normalized))
                return localeForLanguageCode(normalized);
        }
    }
    return localeForLanguageCode(shipped.contains(QStringLiteral("en")) ? QStringLiteral("en") : QStringLiteral("de"));
}

QList<AppLocale> systemPreferredLocales()
{
    QList<AppLocale> out;
    for (const QString &tag : QLocale::system().uiLanguages())
        out.append(AppLocale::fromTag(tag));
    return out;
}

AppLocale resolveAppLocale(const std::optional<QString> &localeOverride, const QList<AppLocale> &systemLocales)
{
    if (const auto saved = savedLocale(localeOverride))
        return resolveSystemLocale(QList<AppLocale>{*saved});
    return resolveSystemLocale(systemLocales);
}

QString intlLocaleName(const AppLocale &locale)
{
    return normalizeLanguageCode(canonicalLanguageCode(locale));
}

void setIntlLocale(const AppLocale &locale)
{
    const QString name = intlLocaleName(locale);
    if (l10n::intlDefaultLocale() != name)
        l10n::setIntlDefaultLocale(name);
}

} // namespace corvane
