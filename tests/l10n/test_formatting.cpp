// Plural choice, number formatting, argument insertion and the lookup of a table by locale.
#include "l10n/generated/app_localizations.h"
#include "l10n/message_format.h"
#include "table_data.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

using corvane::AppLocale;
using corvane::canonicalLanguageCode;
using corvane::isSupportedLocale;
using corvane::lookupAppLocalizations;
using corvane::UnsupportedLocaleError;
using corvane::l10n::choosePluralForm;
using corvane::l10n::formatDecimal;
using corvane::l10n::PluralForm;

namespace {

std::unique_ptr<corvane::AppLocalizations> table(const char *code)
{
    return lookupAppLocalizations(AppLocale::fromTag(QString::fromLatin1(code)));
}

TEST(PluralChoice, countByLanguageGivesForm)
{
    constexpr auto one = PluralForm::one, few = PluralForm::few, other = PluralForm::other;
    struct Case {
        const char *locale;
        qint64 count;
        PluralForm form;
    };
    const Case cases[] = {
        {"ro", 0, few}, {"ro", 1, one}, {"ro", 2, few}, {"ro", 19, few}, {"ro", 20, other},
        {"ro", 100, other}, {"ro", 101, few}, {"ro", 119, few}, {"ro", 120, other},
        {"fr", 0, one}, {"fr", 1, one}, {"fr", 2, other}, {"fr", 19, other}, {"fr", 20, other},
        {"fr", 100, other}, {"fr", 1000000, other}, // CLDR "many": no such form, so "other"
        {"pt", 0, one}, {"pt", 1, one}, {"pt", 2, other}, {"pt", 19, other}, {"pt", 20, other}, {"pt", 100, other},
        {"en", 0, other}, {"en", 1, one}, {"en", 2, other},
        {"de", 0, other}, {"es", 0, other}, {"it", 0, other}, {"nb", 0, other}, {"nl", 0, other}, {"tr", 0, other},
        {"es", 1000000, other}, {"it", 1000000, other},
        {"zh", 1, one}, {"zh", 2, other},
    };
    for (const Case &c : cases) {
        const bool hasFew = std::string(c.locale) == "ro";
        EXPECT_EQ(choosePluralForm(QString::fromLatin1(c.locale), c.count, hasFew), c.form) << c.locale << " " << c.count;
    }
    // A table without a "few" form falls back to "other" where the rules say few.
    EXPECT_EQ(choosePluralForm(QStringLiteral("ro"), 2, false), PluralForm::other);
}

TEST(PluralChoice, seedWordsByCount)
{
    struct Case {
        const char *code;
        qint64 count;
        const char16_t *text;
    };
    const Case cases[] = {
        {"en", 0, u"0 words"}, {"en", 1, u"1 word"}, {"en", 2, u"2 words"},
        {"fr", 0, u"0 mot"}, {"fr", 2, u"2 mots"}, {"pt", 0, u"0 palavra"}, {"pt", 20, u"20 palavras"},
        {"ro", 0, u"0 cuvinte"}, {"ro", 1, u"1 cuvânt"}, {"ro", 2, u"2 cuvinte"}, {"ro", 19, u"19 cuvinte"},
        {"ro", 20, u"20 de cuvinte"}, {"ro", 100, u"100 de cuvinte"},
        {"zh", 1, u"1 个单词"}, {"zh", 24, u"24 个单词"},
        {"de", 0, u"0 Wörter"}, {"nb", 12, u"12 ord"},
    };
    for (const Case &c : cases) {
        if (!corvane::testing::loadTableData(c.code))
            continue;
        EXPECT_EQ(table(c.code)->seedWordCount(c.count), QString::fromUtf16(c.text)) << c.code << " " << c.count;
    }
}

TEST(NumberFormat, breachCountUsesTheLanguagesGrouping)
{
    struct Case {
        const char *locale;
        qint64 value;
        const char16_t *text;
    };
    // The grouping is pinned to every three digits from 1000 up, so Spanish groups 1234 too.
    const Case cases[] = {
        {"de", 999, u"999"}, {"de", 1234, u"1.234"}, {"de", 1234567, u"1.234.567"},
        {"es", 1234, u"1.234"}, {"it", 1234, u"1.234"}, {"nl", 1234, u"1.234"},
        {"pt", 1234, u"1.234"}, {"ro", 1234, u"1.234"}, {"tr", 1234, u"1.234"},
        {"zh", 1234, u"1,234"}, {"en", 1234, u"1,234"}, {"de", 0, u"0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatDecimal(QString::fromLatin1(c.locale), c.value), QString::fromUtf16(c.text)) << c.locale;
    // French and Norwegian group with a no-break space (which one depends on the CLDR edition).
    for (const char *locale : {"fr", "nb"}) {
        const QString s = formatDecimal(QString::fromLatin1(locale), 1234);
        ASSERT_EQ(s.size(), 5) << locale;
        EXPECT_TRUE(s[1] == QChar(0x00A0) || s[1] == QChar(0x202F)) << locale;
    }
}

TEST(NumberFormat, breachCompromisedWritesItsCount)
{
    EXPECT_EQ(table("en")->breachCompromised(1234), u"Compromised password: seen 1234 times in breaches. Change it on the account concerned.");
    EXPECT_EQ(table("en")->breachCompromised(1), u"Compromised password: seen once in breaches. Change it on the account concerned.");
    if (corvane::testing::loadTableData("de")) {
        const QString once = table("de")->breachCompromised(1);
        EXPECT_TRUE(once.contains(u"einmal"));
        EXPECT_FALSE(once.contains(QRegularExpression(QStringLiteral("\\d"))));
        EXPECT_TRUE(table("de")->breachCompromised(1234).contains(u"1.234-mal"));
    }
}

TEST(ArgumentInsertion, textsGoInUnchangedAndIntegersAsPlainDigits)
{
    const auto en = table("en");
    EXPECT_EQ(en->copied(30), u"Copied. Clipboard will clear in 30 s.");
    EXPECT_EQ(en->copied(120), u"Copied. Clipboard will clear in 120 s.");
    EXPECT_EQ(en->entropyBits(59), u"≈ 59 bits of entropy");
    EXPECT_EQ(en->entropyBits(1234), u"≈ 1234 bits of entropy");
    EXPECT_EQ(en->deleteConfirmTitle(QStringLiteral("My \"prod\" box %1 {name}")), u"Delete \"My \"prod\" box %1 {name}\"?");
    EXPECT_EQ(en->accountDeleteBody(QString()), u"The account  and all data synced to the server will be deleted for good. Your other devices will no longer sync.");
    EXPECT_EQ(en->importDoneCount(0, 12), u"0 of 12 imported");
    EXPECT_EQ(en->updateDownloading(0), u"Downloading… 0%");
    EXPECT_EQ(en->updateDownloading(100), u"Downloading… 100%");
    EXPECT_EQ(en->importSummary(QStringLiteral("a.csv"), 1, QStringLiteral("KeePass")), u"a.csv: 1 item detected (KeePass).");
    EXPECT_EQ(en->importSummary(QStringLiteral("a.csv"), 0, QStringLiteral("KeePass")), u"a.csv: 0 items detected (KeePass).");
    EXPECT_EQ(en->importSelectedCount(1), u"1 selected");
    EXPECT_EQ(en->importSelectedCount(2), u"2 selected");
    EXPECT_EQ(en->unlockSubtitle(en->appName(), 1), u"Corvane · 1 item");
    EXPECT_EQ(en->updateFailedNotWritable(), QStringLiteral("The installation folder cannot be changed. Download the new version from " CORVANE_SITE_DOMAIN "."));
}

TEST(Lookup, languageChoosesTheTableWhateverScriptOrCountry)
{
    struct Case {
        const char *tag;
        const char *table;
    };
    const Case cases[] = {
        {"mo", "ro"}, {"mo-MD", "ro"}, {"pt-BR", "pt"}, {"pt_PT", "pt"}, {"en-GB", "en"}, {"zh-TW", "zh"},
        {"zh-Hant", "zh"}, {"zh_Hans_CN", "zh"}, {"DE", "de"}, {"nb-NO", "nb"}, {"tr", "tr"},
    };
    for (const Case &c : cases) {
        const AppLocale locale = AppLocale::fromTag(QString::fromLatin1(c.tag));
        EXPECT_TRUE(isSupportedLocale(locale)) << c.tag;
        EXPECT_EQ(lookupAppLocalizations(locale)->canonicalLocale(), QString::fromLatin1(c.table)) << c.tag;
    }
}

TEST(Lookup, otherLanguagesRaise)
{
    for (const char *tag : {"iw", "he", "no", "nn", "ja", "in", "", "x"}) {
        const AppLocale locale = AppLocale::fromTag(QString::fromLatin1(tag));
        EXPECT_FALSE(isSupportedLocale(locale)) << tag;
        try {
            lookupAppLocalizations(locale);
            ADD_FAILURE() << tag << " found a table";
        } catch (const UnsupportedLocaleError &e) {
            const std::string expected = std::string("AppLocalizations.delegate failed to load unsupported locale \"") + tag + "\". ";
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
            EXPECT_STREQ(e.typeName(), "UnsupportedLocaleError");
        }
    }
}

TEST(Lookup, deprecatedSubtagsAreReplaced)
{
    const auto table = corvane::deprecatedLanguageSubtags();
    EXPECT_EQ(table.size(), 78u);
    std::set<std::string> seen;
    for (const auto &e : table) {
        EXPECT_TRUE(seen.insert(e.deprecated).second) << e.deprecated << " twice";
        EXPECT_STRNE(e.deprecated, e.preferred);
        EXPECT_EQ(canonicalLanguageCode(AppLocale{QString::fromLatin1(e.deprecated).toUpper(), {}, {}}), QString::fromLatin1(e.preferred));
    }
    for (const auto &[from, to] : std::vector<std::pair<const char *, const char *>>{
             {"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}, {"tnf", "prs"}, {"de", "de"}, {"nob", "nob"}})
        EXPECT_EQ(canonicalLanguageCode(AppLocale::fromTag(QString::fromLatin1(from))), QString::fromLatin1(to)) << from;
}

TEST(Lookup, supportedLocalesAreTheElevenLanguages)
{
    QStringList names;
    for (const AppLocale &l : corvane::AppLocalizations::supportedLocales())
        names << l.name();
    EXPECT_EQ(names.join(u','), u"de,en,es,fr,it,nb,nl,pt,ro,tr,zh");
}

TEST(LocaleTag, readsLanguageScriptAndCountry)
{
    struct Case {
        const char *tag;
        const char *language;
        const char *script;
        const char *country;
    };
    const Case cases[] = {
        {" pt_BR ", "pt", "", "BR"}, {"zh-Hant-TW", "zh", "Hant", "TW"}, {"zh_hans", "zh", "Hans", ""},
        {"de_AT.UTF-8@euro", "de", "", "AT"}, {"es-419", "es", "", "419"}, {"sr-Latn-RS-x-priv", "sr", "Latn", "RS"},
        {"", "", "", ""},
    };
    for (const Case &c : cases) {
        const AppLocale l = AppLocale::fromTag(QString::fromLatin1(c.tag));
        EXPECT_EQ(l.language, QString::fromLatin1(c.language)) << c.tag;
        EXPECT_EQ(l.script, QString::fromLatin1(c.script)) << c.tag;
        EXPECT_EQ(l.country, QString::fromLatin1(c.country)) << c.tag;
    }
}

} // namespace
