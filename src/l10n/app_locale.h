#pragma once
// A locale as the text catalogue sees it: a language subtag with an optional script and
// country. Only the language chooses a table; script and country are carried so that a
// locale can be handed on (Chinese runs as zh with the script Hans) and shown in messages.

#include "core/base/errors.h"

#include <QString>
#include <QStringView>
#include <span>

namespace corvane {

struct AppLocale {
    QString language; // lower case: "pt", "mo", "zh"
    QString script;   // title case or empty: "Hans"
    QString country;  // upper case or empty: "BR"

    // Reads "pt-BR", "zh_Hant_TW", " de " or a POSIX name like "de_AT.UTF-8@euro". Subtags that
    // are neither a script (four letters) nor a region (two letters or three digits) are
    // ignored. A blank text gives an empty language.
    static AppLocale fromTag(QStringView tag);

    // "zh_Hans", "pt_BR", "de".
    QString name() const;

    friend bool operator==(const AppLocale &, const AppLocale &) = default;
};

// The language code of `locale` with deprecated subtags replaced by their preferred values
// ("iw" -> "he", "mo" -> "ro", "tnf" -> "prs"); any other code comes back lower-cased.
QString canonicalLanguageCode(const AppLocale &locale);

// The deprecated language subtags of the language subtag registry and their replacements.
struct DeprecatedSubtag {
    const char *deprecated;
    const char *preferred;
};
std::span<const DeprecatedSubtag> deprecatedLanguageSubtags();

// True exactly when one of the eleven tables serves the locale's canonical language code.
bool isSupportedLocale(const AppLocale &locale);

// Asked for a language that no table serves.
class UnsupportedLocaleError : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
    const char *typeName() const noexcept override { return "UnsupportedLocaleError"; }
};

} // namespace corvane
