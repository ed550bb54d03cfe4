#pragma once
// Which languages the application offers and which one it runs in: the user's saved choice
// (AppModel::localeOverride) when it names a shipped language, else the first of the system's
// preferred languages that a table serves, else English.

#include "l10n/app_locale.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The shipped codes in the order the language choice lists them: fr, nl, en, de, es, it, pt,
// tr, ro, zh, nb.
QStringList availableLanguageCodes();

// Trimmed, cut at the first "-" or "_", lower-cased; "no", "nn" and "nob" become "nb".
QString normalizeLanguageCode(const QString &code);

// The normalised code when a table ships for it; none for none, a blank text or another code.
std::optional<QString> shippedLanguageCode(const std::optional<QString> &code);

// The locale a code runs in: the language alone, except Chinese, which is zh with script Hans.
AppLocale localeForLanguageCode(const QString &code);

// The locales of availableLanguageCodes(), in that order.
QList<AppLocale> appSupportedLocales();

// The locale of the saved choice when it is still shipped; none means follow the system. The
// stored preference itself is never touched here.
std::optional<AppLocale> savedLocale(const std::optional<QString> &code);

// The locale to run in for a list of preferred locales (none counts as empty): the first one
// whose normalised canonical language is shipped, else English.
AppLocale resolveSystemLocale(const std::optional<QList<AppLocale>> &preferred);

// The system's preferred languages, most preferred first (QLocale::uiLanguages()).
QList<AppLocale> systemPreferredLocales();

// The whole choice: the saved choice when it is shipped, else the system's languages.
AppLocale resolveAppLocale(const std::optional<QString> &localeOverride, const QList<AppLocale> &systemLocales);

// The code the plural rules, numbers and dates are set to: the normalised canonical language
// ("zh" for Simplified Chinese).
QString intlLocaleName(const AppLocale &locale);

// Points the formatters' default locale at intlLocaleName(locale) when it differs.
void setIntlLocale(const AppLocale &locale);

} // namespace corvane
