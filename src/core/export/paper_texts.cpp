/*
 * Gathers a document's texts from the localisation tables into one PaperTexts value and formats
 * the generation date with ICU. A date format is built from a skeleton through a pattern generator
 * for the locale, in the fixed offset of the given time. stamp tries the document's language
 * first, then the default language with the time, then a fixed numeric pattern.
 */
#include "core/export/paper_texts.h"

#include "l10n/generated/app_localizations.h"
#include "l10n/message_format.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include <memory>
#include <optional>

namespace corvane {

namespace {

// Any ICU failure, or a locale name ICU cannot parse, gives nullopt so that the caller can fall
// back.
std::optional<QString> formatDate(const QString &localeName, const char *skeleton, const QDateTime &when)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.toUtf8().constData());
    if (locale.isBogus())
        return std::nullopt;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return std::nullopt;
    // The skeleton names only the fields ("yMd", "Hm"). The generator orders them and adds
    // separators as the locale writes them.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The wall-clock time of `when`, whatever zone the process runs in.
    format.adoptTimeZone(new icu::SimpleTimeZone(when.offsetFromUtc() * 1000, icu::UnicodeString("local")));
    icu::UnicodeString out;
    format.format(UDate(when.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

std::optional<QString> formatStamp(const QString &localeName, const QDateTime &when, bool withTime)
{
    // Without the time, the long date is used; with the time, the numeric date and the 24-hour
    // time are joined by a space. Either part failing fails both.
    if (!withTime)
        return formatDate(localeName, "yMMMMd", when);
    const auto date = formatDate(localeName, "yMd", when);
    const auto time = formatDate(localeName, "Hm", when);
    if (!date || !time)
        return std::nullopt;
    return *date + QLatin1Char(' ') + *time;
}

} // namespace

PaperTexts paperTexts(const AppLocalizations &t)
{
    PaperTexts texts;
    texts.title = t.paperTitle();
    texts.subtitle = t.paperSubtitle();
    texts.warning = t.paperWarning();
    texts.generatedOn = t.paperGeneratedOn();
    texts.columns = {t.fieldName(), t.paperColIdentifier(), t.paperColSecret(), t.paperColDetail()};
    // The labels of the item screens (categoryLabel), in ItemType order.
    texts.typeLabels = {t.categorySsh(), t.categoryMail(), t.categoryWeb(), t.categoryKeys(),
                        t.categoryToken(), t.categoryCrypto(), t.categoryNote()};
    texts.recoveryTitle = t.paperRecoveryTitle();
    texts.recoveryBody = t.paperRecoveryBody();
    texts.recoveryNoKit = t.paperRecoveryNoKit();
    texts.kitTitle = t.recoveryKitTitle();
    texts.kitIntro = t.recoveryKitIntro();
    texts.qrHint = t.paperQrHint();
    const AppLocalizations *table = &t;
    // Only the pointer is captured, so each call asks the table for the label of that page and
    // count.
    texts.pageLabel = [table](int page, int count) { return table->paperPage(page, count); };
    texts.localeName = t.canonicalLocale();
    texts.keyOnly = t.paperKeyOnly();
    return texts;
}

QString stamp(const PaperTexts &texts, const QDateTime &localTime, bool withTime)
{
    if (auto text = formatStamp(texts.localeName, localTime, withTime))
        return *text;
    // The fallback always includes the time, even when only the date was requested.
    if (auto text = formatStamp(l10n::intlDefaultLocale(), localTime, true))
        return *text;
    // Used only when ICU fails for both locales: the result looks like "2000-01-31 13:05".
    return localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace corvane
