#pragma once
// The one place that holds the catalogue the screens read. A change of language installs the
// new table and sends QEvent::LanguageChange to every widget, whose changeEvent() calls its
// retranslate(); AppLocalizations::of() then answers the new table.

#include "l10n/generated/app_localizations.h"

#include <memory>

namespace corvane {

// Makes `table` the catalogue in force and sends QEvent::LanguageChange to every widget before
// it returns. Tables stay alive for the rest of the process, so a reference from of() never
// dangles across a change of language.
void installAppLocalizations(std::unique_ptr<AppLocalizations> table);

// Installs the table for `locale` unless the table in force already serves its language
// (nothing is sent then). Returns whether the table changed. Throws UnsupportedLocaleError for
// a language that no table serves; the table in force stays.
bool loadAppLocalizations(const AppLocale &locale);

// The table in force, or null before the first install.
const AppLocalizations *currentAppLocalizations();

} // namespace corvane
