#pragma once
// Plural choice and number formatting for the text catalogue, on ICU's CLDR data.

#include <QString>

namespace corvane::l10n {

enum class PluralForm { one, few, other };

// The CLDR cardinal plural category of `count` in `locale` ("one", "few", "many", "other", ...).
QString pluralCategory(const QString &locale, qint64 count);

// The form a table uses for `count`: exactly 1 always takes "one"; any other count takes its
// CLDR category when the table has that form ("few" only when `hasFew`), else "other".
PluralForm choosePluralForm(const QString &locale, qint64 count, bool hasFew);

// `value` in the decimal pattern of `locale`: the language's grouping separator every three
// digits from 1000 up, Latin digits. The grouping is fixed here rather than taken from the
// locale data's minimum-grouping rule, so the same count reads the same on every machine.
QString formatDecimal(const QString &locale, qint64 value);

// The locale the formatters default to when a caller has none of its own (dates of the paper
// documents, for one). Setting it also makes it QLocale's default.
QString intlDefaultLocale();
void setIntlDefaultLocale(const QString &locale);

} // namespace corvane::l10n
