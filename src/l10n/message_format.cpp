#include "l10n/message_format.h"

#include <QLocale>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

namespace corvane::l10n {

namespace {

// Rules and formatters are built once per locale; the catalogue asks for a handful of them.
std::mutex g_mutex;

const icu::PluralRules *rulesFor(const QString &locale)
{
    static std::map<QString, std::unique_ptr<icu::PluralRules>> cache;
    auto it = cache.find(locale);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> rules(
            icu::PluralRules::forLocale(icu::Locale(locale.toLatin1().constData()), status));
        if (U_FAILURE(status))
            rules.reset();
        it = cache.emplace(locale, std::move(rules)).first;
    }
    return it->second.get();
}

QString fromIcu(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

QString g_intlDefault;

} // namespace

QString pluralCategory(const QString &locale, qint64 count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const icu::PluralRules *rules = rulesFor(locale);
    if (!rules)
        return QStringLiteral("other");
    // Counts beyond 2^53 lose their last digits as a double; their category is "other" or
    // "many" in every language we ship, which the rules still give.
    return fromIcu(rules->select(static_cast<double>(count)));
}

PluralForm choosePluralForm(const QString &locale, qint64 count, bool hasFew)
{
    if (count == 1)
        return PluralForm::one;
    const QString category = pluralCategory(locale, count);
    if (category == u"one")
        return PluralForm::one;
    if (hasFew && category == u"few")
        return PluralForm::few;
    return PluralForm::other;
}

QString formatDecimal(const QString &locale, qint64 value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    static std::map<QString, std::optional<icu::number::LocalizedNumberFormatter>> cache;
    auto it = cache.find(locale);
    if (it == cache.end()) {
        const QByteArray id = locale.toLatin1() + "@numbers=latn";
        icu::Locale icuLocale(id.constData());
        std::optional<icu::number::LocalizedNumberFormatter> formatter;
        if (!icuLocale.isBogus())
            formatter = icu::number::NumberFormatter::withLocale(icuLocale).grouping(UNUM_GROUPING_THOUSANDS);
        it = cache.emplace(locale, std::move(formatter)).first;
    }
    if (it->second) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString text = it->second->formatInt(value, status).toString(status);
        if (U_SUCCESS(status))
            return fromIcu(text);
    }
    return QString::number(value);
}

QString intlDefaultLocale()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_intlDefault;
}

void setIntlDefaultLocale(const QString &locale)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_intlDefault == locale)
            return;
        g_intlDefault = locale;
    }
    QLocale::setDefault(QLocale(locale));
}

} // namespace corvane::l10n
