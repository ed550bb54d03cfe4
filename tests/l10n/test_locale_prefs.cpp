// Which language the application offers and runs in.
#include "core/app_model.h"
#include "core/locale_prefs.h"
#include "l10n/message_format.h"
#include "support/async.h"
#include "support/fake_platform.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

AppLocale tag(const char *t)
{
    return AppLocale::fromTag(QString::fromUtf8(t));
}

TEST(LocalePrefs, offeredLanguagesInTheirOrder)
{
    EXPECT_EQ(availableLanguageCodes().join(u','), u"fr,nl,en,de,es,it,pt,tr,ro,zh,nb");
    const QList<AppLocale> locales = appSupportedLocales();
    ASSERT_EQ(locales.size(), 11);
    EXPECT_EQ(locales.first(), (AppLocale{"fr", {}, {}}));
    EXPECT_EQ(locales[9], (AppLocale{"zh", "Hans", {}}));
}

TEST(LocalePrefs, normalizeAndShipped)
{
    const std::pair<const char *, const char *> normalized[] = {
        {"  pt_BR ", "pt"}, {"NO", "nb"}, {"nn-NO", "nb"}, {"nob", "nb"}, {"zh-Hant-TW", "zh"}, {"De-at", "de"}, {"", ""},
    };
    for (const auto &[in, out] : normalized)
        EXPECT_EQ(normalizeLanguageCode(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;

    const std::pair<std::optional<QString>, std::optional<QString>> shipped[] = {
        {QStringLiteral("de-AT"), QStringLiteral("de")}, {QStringLiteral("nn"), QStringLiteral("nb")},
        {QStringLiteral("ja"), std::nullopt}, {QStringLiteral("   "), std::nullopt}, {std::nullopt, std::nullopt},
        {QStringLiteral("iw"), std::nullopt},
    };
    for (const auto &[in, out] : shipped)
        EXPECT_EQ(shippedLanguageCode(in), out) << in.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(LocalePrefs, systemLanguagesResolve)
{
    struct Case {
        std::optional<QList<AppLocale>> list;
        AppLocale expected;
    };
    const AppLocale en{"en", {}, {}};
    const Case cases[] = {
        {QList<AppLocale>{tag("ja-JP"), tag("de-AT")}, AppLocale{"de", {}, {}}},
        {QList<AppLocale>{tag("ja")}, en},
        {QList<AppLocale>{}, en},
        {std::nullopt, en},
        {QList<AppLocale>{tag("mo")}, AppLocale{"ro", {}, {}}},
        {QList<AppLocale>{tag("zh-Hant-TW")}, AppLocale{"zh", "Hans", {}}},
        {QList<AppLocale>{tag("zh_CN")}, AppLocale{"zh", "Hans", {}}},
        {QList<AppLocale>{tag("no-NO")}, AppLocale{"nb", {}, {}}},
        {QList<AppLocale>{tag(" "), tag("iw"), tag("pt-BR")}, AppLocale{"pt", {}, {}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveSystemLocale(c.list).name(), c.expected.name());
}

TEST(LocalePrefs, savedChoiceWinsWhileItIsShipped)
{
    EXPECT_EQ(savedLocale(QStringLiteral("zh")), (AppLocale{"zh", "Hans", {}}));
    EXPECT_EQ(savedLocale(QStringLiteral("fr-CA")), (AppLocale{"fr", {}, {}}));
    EXPECT_EQ(savedLocale(QStringLiteral("ja")), std::nullopt);
    EXPECT_EQ(savedLocale(std::nullopt), std::nullopt);

    const QList<AppLocale> system{tag("it-IT")};
    EXPECT_EQ(resolveAppLocale(QStringLiteral("nl"), system).name(), u"nl");
    EXPECT_EQ(resolveAppLocale(QStringLiteral("ja"), system).name(), u"it");
    EXPECT_EQ(resolveAppLocale(std::nullopt, system).name(), u"it");
    EXPECT_EQ(resolveAppLocale(std::nullopt, {}).name(), u"en");
}

TEST(LocalePrefs, formatterLocaleFollowsTheLanguage)
{
    EXPECT_EQ(intlLocaleName(AppLocale{"zh", "Hans", {}}), u"zh");
    EXPECT_EQ(intlLocaleName(tag("pt-BR")), u"pt");
    EXPECT_EQ(intlLocaleName(tag("mo")), u"ro");

    const QLocale before;
    setIntlLocale(AppLocale{"zh", "Hans", {}});
    EXPECT_EQ(l10n::intlDefaultLocale(), u"zh");
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    setIntlLocale(tag("de-AT"));
    EXPECT_EQ(l10n::intlDefaultLocale(), u"de");
    EXPECT_EQ(QLocale().language(), QLocale::German);
    QLocale::setDefault(before);
}

TEST(LocalePrefs, systemListComesFromQt)
{
    const QList<AppLocale> list = systemPreferredLocales();
    EXPECT_EQ(list.size(), QLocale::system().uiLanguages().size());
}

// The user's choice goes through the model into the preferences and back on the next start.
class ModelRoundTrip : public ::testing::Test {
protected:
    std::unique_ptr<AppModel> makeModel()
    {
        m_secure.push_back(std::make_unique<SecureStore>(std::make_unique<corvane::testing::FakeSecretBackend>()));
        AppModelDeps deps;
        deps.preferences = &m_prefs;
        deps.secure = m_secure.back().get();
        auto model = std::make_unique<AppModel>(BiometricPromptFn{}, std::make_unique<LocalStore>(m_dir.filePath("vault.json")), deps);
        corvane::testing::runTask(model->init());
        return model;
    }

    QTemporaryDir m_dir;
    MemoryPreferences m_prefs;
    std::vector<std::unique_ptr<SecureStore>> m_secure;
};

TEST_F(ModelRoundTrip, choiceIsStoredAndReadBack)
{
    {
        auto model = makeModel();
        EXPECT_EQ(model->localeOverride(), std::nullopt);
        model->setLocaleOverride(QStringLiteral("de"));
        EXPECT_EQ(m_prefs.stringValue(QStringLiteral("locale")), QStringLiteral("de"));
    }
    {
        auto model = makeModel();
        EXPECT_EQ(model->localeOverride(), QStringLiteral("de"));
        EXPECT_EQ(resolveAppLocale(model->localeOverride(), {tag("fr")}).name(), u"de");
        model->setLocaleOverride(std::nullopt);
        EXPECT_FALSE(m_prefs.value(QStringLiteral("locale")));
    }
    {
        auto model = makeModel();
        EXPECT_EQ(model->localeOverride(), std::nullopt);
        EXPECT_EQ(resolveAppLocale(model->localeOverride(), {tag("fr")}).name(), u"fr");
    }
}

TEST_F(ModelRoundTrip, choiceNoLongerShippedFollowsTheSystemAndStaysStored)
{
    m_prefs.setValue(QStringLiteral("locale"), QStringLiteral("ja"));
    auto model = makeModel();
    EXPECT_EQ(savedLocale(model->localeOverride()), std::nullopt);
    EXPECT_EQ(resolveAppLocale(model->localeOverride(), {tag("es-MX")}).name(), u"es");
    EXPECT_EQ(m_prefs.stringValue(QStringLiteral("locale")), QStringLiteral("ja"));
}

} // namespace
