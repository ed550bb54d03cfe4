// Walks every language table: the data each table is generated from, and the compiled table.
#include "l10n/generated/app_localizations.h"
#include "table_data.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using corvane::AppLocale;
using corvane::AppLocalizations;
using corvane::Json;
using corvane::lookupAppLocalizations;
using namespace corvane::testing;

namespace {

// English texts that are the same word in many languages.
const std::set<std::string> kSameInManyLanguages = {
    "Corvane", "PIN", "Token", "Host", "Port", "Local", "Service", "Notes", "System", "Support",
    "Generator", "Data", "Privacy", "Account", "Website", "Secret", "Excellent", "Password",
    "Passphrase", "Name", "Version {version}", "{minutes} min", "{seconds} s", "Page {page} / {pages}",
    // A list of file formats and product names.
    "CSV, XLSX, Apple Passwords, Chrome/Edge, 1Password, Bitwarden, KeePass, LastPass, Corvane (.cvx), Dravolin (.dv)",
};
// Texts a table is given identical to English.
const std::set<std::pair<std::string, std::string>> kSameInLanguage = {
    {"nl", "updateLater"},
    {"nl", "unlockSubtitle"},
    {"zh", "recoveryKitFileName"},
    {"zh", "paperFileName"},
};
// Words and names that every table keeps as the English text writes them.
const char *const kKeptWords[] = {"Corvane", "Dravolin", ".cvx", ".dv", "corvane://", "corvane.app", "PDF", "CSV", "XLSX"};

std::vector<std::string> texts(const Json &value)
{
    std::vector<std::string> out;
    if (value.is_string()) {
        out.push_back(value.get<std::string>());
    } else if (value.is_object()) {
        for (const auto &[form, text] : value.items())
            out.push_back(text.is_string() ? text.get<std::string>() : std::string());
    }
    return out;
}

std::set<std::string> matches(const Json &value, const QRegularExpression &re, bool withoutPlaceholders)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z0-9]+\\}"));
    std::set<std::string> out;
    for (const std::string &t : texts(value)) {
        QString s = QString::fromStdString(t);
        if (withoutPlaceholders)
            s.remove(placeholder);
        for (const auto &m : re.globalMatch(s))
            out.insert(m.captured(m.lastCapturedIndex()).toStdString());
    }
    return out;
}

std::set<std::string> placeholders(const Json &value)
{
    static const QRegularExpression re(QStringLiteral("\\{([A-Za-z0-9]+)\\}"));
    return matches(value, re, false);
}

std::set<std::string> numbers(const Json &value)
{
    static const QRegularExpression re(QStringLiteral("(\\d+)"));
    return matches(value, re, true);
}

std::vector<std::string> formNames(const Json &value)
{
    std::vector<std::string> out;
    for (const auto &[form, text] : value.items())
        out.push_back(form);
    return out;
}

class TableWalk : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        m_code = GetParam();
        auto en = loadTableData("en");
        ASSERT_TRUE(en) << "the English table is missing";
        m_en = *en;
        auto table = loadTableData(m_code);
        if (!table)
            GTEST_SKIP() << m_code << ".json is not written yet";
        m_table = *table;
    }

    std::string m_code;
    Json m_en;
    Json m_table;
};

TEST_P(TableWalk, keysParametersFormsAndNumbersMatchEnglish)
{
    ASSERT_TRUE(m_table.is_object());
    std::vector<std::string> enKeys, keys;
    for (const auto &[k, v] : m_en.items())
        enKeys.push_back(k);
    for (const auto &[k, v] : m_table.items())
        keys.push_back(k);
    EXPECT_EQ(keys, enKeys) << "keys missing, extra or out of order";

    for (const auto &[key, enValue] : m_en.items()) {
        SCOPED_TRACE(m_code + ": " + key);
        auto it = m_table.find(key);
        if (it == m_table.end())
            continue;
        const Json &value = *it;

        if (enValue.is_object()) {
            // A text chosen by count: the forms the language's plural rules need.
            if (m_code == "zh")
                EXPECT_TRUE(value.is_string()) << "the Chinese table has one text for every count";
            else if (m_code == "ro")
                EXPECT_EQ(formNames(value), (std::vector<std::string>{"one", "few", "other"}));
            else
                EXPECT_EQ(formNames(value), (std::vector<std::string>{"one", "other"}));
        } else {
            EXPECT_TRUE(value.is_string());
        }
        for (const std::string &t : texts(value))
            EXPECT_FALSE(QString::fromStdString(t).trimmed().isEmpty()) << "empty text";

        EXPECT_EQ(placeholders(value), placeholders(enValue));

        const std::set<std::string> have = numbers(value);
        for (const std::string &n : numbers(enValue))
            EXPECT_TRUE(have.count(n)) << "the number " << n << " of the English text is missing";

        const std::string all = value.dump();
        for (const char *word : kKeptWords) {
            if (enValue.dump().find(word) == std::string::npos)
                continue;
            EXPECT_NE(all.find(word), std::string::npos) << "\"" << word << "\" must stay as written";
        }

        if (m_code != "en" && value == enValue) {
            const bool allowed = (enValue.is_string() && kSameInManyLanguages.count(enValue.get<std::string>()))
                || kSameInLanguage.count({m_code, key});
            EXPECT_TRUE(allowed) << "left in English: " << value.dump();
        }
    }
}

// The compiled table says exactly what its data file says.
TEST_P(TableWalk, compiledTableMatchesItsData)
{
    const auto table = lookupAppLocalizations(AppLocale{QString::fromStdString(m_code), {}, {}});
    EXPECT_EQ(table->canonicalLocale().toStdString(), m_code);

    std::vector<std::string> fixedInData, fixedCompiled;
    for (const auto &[key, value] : m_table.items()) {
        if (value.is_string() && placeholders(value).empty() && !m_en[key].is_object())
            fixedInData.push_back(key);
    }
    for (const auto &k : corvane::l10n::fixedTextKeys()) {
        fixedCompiled.push_back(k.key);
        auto it = m_table.find(k.key);
        ASSERT_NE(it, m_table.end()) << k.key;
        QString expected = QString::fromStdString(it->get<std::string>());
        if (std::string(k.key) == "updateFailedNotWritable")
            expected.replace(QStringLiteral("corvane.app"), QStringLiteral(CORVANE_SITE_DOMAIN));
        EXPECT_EQ(((*table).*(k.text))(), expected) << k.key;
        // A fixed text is a compiled-in constant: every call hands out the same storage.
        EXPECT_EQ(((*table).*(k.text))().constData(), ((*table).*(k.text))().constData()) << k.key;
    }
    EXPECT_EQ(fixedCompiled, fixedInData);

    // Texts with parameters, one form: the arguments land where the placeholders are.
    using Call = std::function<QString(const AppLocalizations &)>;
    const std::vector<std::tuple<const char *, Call, std::map<std::string, QString>>> calls = {
        {"copied", [](auto &t) { return t.copied(7); }, {{"seconds", "7"}}},
        {"unlockRetryIn", [](auto &t) { return t.unlockRetryIn(42); }, {{"seconds", "42"}}},
        {"unlockAutoLockNote", [](auto &t) { return t.unlockAutoLockNote(15); }, {{"minutes", "15"}}},
        {"deleteConfirmTitle", [](auto &t) { return t.deleteConfirmTitle("N\"a{me}"); }, {{"name", "N\"a{me}"}}},
        {"addedOn", [](auto &t) { return t.addedOn("3/4/25"); }, {{"date", "3/4/25"}}},
        {"entropyBits", [](auto &t) { return t.entropyBits(1234); }, {{"bits", "1234"}}},
        {"settingsAutoLockValue", [](auto &t) { return t.settingsAutoLockValue(60); }, {{"minutes", "60"}}},
        {"settingsClipboardValue", [](auto &t) { return t.settingsClipboardValue(120); }, {{"seconds", "120"}}},
        {"accountConnectedAs", [](auto &t) { return t.accountConnectedAs("a@b.c"); }, {{"email", "a@b.c"}}},
        {"aboutVersion", [](auto &t) { return t.aboutVersion("1.2.3 (45)"); }, {{"version", "1.2.3 (45)"}}},
        {"updateSettingsCheckSub", [](auto &t) { return t.updateSettingsCheckSub("%1"); }, {{"version", "%1"}}},
        {"importSelectedAction", [](auto &t) { return t.importSelectedAction(3); }, {{"count", "3"}}},
        {"importDoneCount", [](auto &t) { return t.importDoneCount(0, 12); }, {{"done", "0"}, {"total", "12"}}},
        {"paperPage", [](auto &t) { return t.paperPage(2, 9); }, {{"page", "2"}, {"pages", "9"}}},
        {"accountVerifyBody", [](auto &t) { return t.accountVerifyBody("v@x.y"); }, {{"email", "v@x.y"}}},
        {"accountLoginCodeBody", [](auto &t) { return t.accountLoginCodeBody("l@x.y"); }, {{"email", "l@x.y"}}},
        {"accountDeleteBody", [](auto &t) { return t.accountDeleteBody(""); }, {{"email", ""}}},
        {"updateAvailableBody", [](auto &t) { return t.updateAvailableBody("2.0", "1.9"); }, {{"latest", "2.0"}, {"current", "1.9"}}},
        {"updateDownloading", [](auto &t) { return t.updateDownloading(100); }, {{"percent", "100"}}},
        {"updateUpToDate", [](auto &t) { return t.updateUpToDate("1.0"); }, {{"version", "1.0"}}},
    };
    for (const auto &[key, call, args] : calls) {
        QString expected = QString::fromStdString(m_table.at(key).get<std::string>());
        for (const auto &[name, text] : args)
            expected.replace(QString::fromStdString("{" + name + "}"), text);
        EXPECT_EQ(call(*table), expected) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(AllTables, TableWalk, ::testing::ValuesIn(kAllLanguages),
                         [](const auto &info) { return std::string(info.param); });

// ---- texts the tables are given word for word -------------------------------------------

struct Given {
    const char *code;
    const char *key;
    qint64 count;
    const char16_t *text;
};

const Given kGivenPlurals[] = {
#include "given_plurals.inc"
};

QString callPlural(const AppLocalizations &t, const std::string &key, qint64 count)
{
    if (key == "seedWordCount")
        return t.seedWordCount(count);
    if (key == "unlockSubtitle")
        return t.unlockSubtitle(QStringLiteral("ana@example.com"), count);
    if (key == "importSelectedCount")
        return t.importSelectedCount(count);
    if (key == "importSkipped")
        return t.importSkipped(count);
    if (key == "importSummary")
        return t.importSummary(QStringLiteral("export.csv"), count, QStringLiteral("Bitwarden"));
    if (key == "breachCompromised")
        return t.breachCompromised(count);
    ADD_FAILURE() << "no such plural key " << key;
    return {};
}

TEST(GivenTexts, pluralFormsReadAsGiven)
{
    for (const Given &g : kGivenPlurals) {
        if (!loadTableData(g.code))
            continue;
        const auto table = lookupAppLocalizations(AppLocale{QString::fromLatin1(g.code), {}, {}});
        EXPECT_EQ(callPlural(*table, g.key, g.count), QString::fromUtf16(g.text)) << g.code << " " << g.key << "(" << g.count << ")";
    }
}

TEST(GivenTexts, fixedTextsReadAsGiven)
{
    struct Row {
        const char *code;
        QString (AppLocalizations::*text)() const;
        const char16_t *expected;
    };
    const Row rows[] = {
        {"en", &AppLocalizations::recoveryKitFileName, u"corvane-recovery-kit"},
        {"de", &AppLocalizations::recoveryKitFileName, u"corvane-wiederherstellungskit"},
        {"es", &AppLocalizations::recoveryKitFileName, u"corvane-kit-de-emergencia"},
        {"fr", &AppLocalizations::recoveryKitFileName, u"corvane-kit-de-secours"},
        {"it", &AppLocalizations::recoveryKitFileName, u"corvane-kit-di-emergenza"},
        {"nb", &AppLocalizations::recoveryKitFileName, u"corvane-gjenopprettingssett"},
        {"nl", &AppLocalizations::recoveryKitFileName, u"corvane-noodkit"},
        {"pt", &AppLocalizations::recoveryKitFileName, u"corvane-kit-de-recuperacao"},
        {"ro", &AppLocalizations::recoveryKitFileName, u"corvane-kit-recuperare"},
        {"tr", &AppLocalizations::recoveryKitFileName, u"corvane-kurtarma-kiti"},
        {"zh", &AppLocalizations::recoveryKitFileName, u"corvane-recovery-kit"},
        {"en", &AppLocalizations::paperFileName, u"corvane-paper-vault"},
        {"de", &AppLocalizations::paperFileName, u"corvane-papier-tresor"},
        {"es", &AppLocalizations::paperFileName, u"corvane-boveda-en-papel"},
        {"fr", &AppLocalizations::paperFileName, u"corvane-coffre-papier"},
        {"it", &AppLocalizations::paperFileName, u"corvane-cassaforte-cartacea"},
        {"nb", &AppLocalizations::paperFileName, u"corvane-papirhvelv"},
        {"nl", &AppLocalizations::paperFileName, u"corvane-papieren-kluis"},
        {"pt", &AppLocalizations::paperFileName, u"corvane-cofre-papel"},
        {"ro", &AppLocalizations::paperFileName, u"corvane-seif-hartie"},
        {"tr", &AppLocalizations::paperFileName, u"corvane-kagit-kasa"},
        {"zh", &AppLocalizations::paperFileName, u"corvane-paper-vault"},
        {"en", &AppLocalizations::updateLater, u"Later"},
        {"de", &AppLocalizations::updateLater, u"Später"},
        {"es", &AppLocalizations::updateLater, u"Más tarde"},
        {"fr", &AppLocalizations::updateLater, u"Plus tard"},
        {"it", &AppLocalizations::updateLater, u"Più tardi"},
        {"nb", &AppLocalizations::updateLater, u"Senere"},
        {"nl", &AppLocalizations::updateLater, u"Later"},
        {"pt", &AppLocalizations::updateLater, u"Mais tarde"},
        {"ro", &AppLocalizations::updateLater, u"Mai târziu"},
        {"tr", &AppLocalizations::updateLater, u"Sonra"},
        {"zh", &AppLocalizations::updateLater, u"稍后"},
        {"ro", &AppLocalizations::close, u"Închide"},
        {"ro", &AppLocalizations::deleteAction, u"Șterge"},
        {"ro", &AppLocalizations::copyAction, u"Copiază"},
        {"nb", &AppLocalizations::copyAction, u"Kopier"},
    };
    for (const Row &r : rows) {
        if (!loadTableData(r.code))
            continue;
        const auto table = lookupAppLocalizations(AppLocale{QString::fromLatin1(r.code), {}, {}});
        EXPECT_EQ(((*table).*(r.text))(), QString::fromUtf16(r.expected)) << r.code;
    }
}

// Keys that show the same texts as another key in every table, and texts every table shares.
TEST(GivenTexts, pairedKeysAgreeInEveryTable)
{
    using Getter = QString (AppLocalizations::*)() const;
    const std::pair<Getter, Getter> pairs[] = {
        {&AppLocalizations::continueButton, &AppLocalizations::accountDeleteContinue},
        {&AppLocalizations::createMasterLabel, &AppLocalizations::accountPassword},
        {&AppLocalizations::masterPasswordHint, &AppLocalizations::accountPassword},
        {&AppLocalizations::fieldPassword, &AppLocalizations::generatorPassword},
        {&AppLocalizations::fieldEmail, &AppLocalizations::accountEmail},
        {&AppLocalizations::generatorTitle, &AppLocalizations::tabGenerator},
        {&AppLocalizations::recoveryKitTitle, &AppLocalizations::recoverKitLabel},
        {&AppLocalizations::changeMasterNew, &AppLocalizations::recoverNewPassword},
        {&AppLocalizations::settingsImport, &AppLocalizations::importTitle},
        {&AppLocalizations::settingsTitle, &AppLocalizations::tabSettings},
        {&AppLocalizations::updateClose, &AppLocalizations::close},
    };
    for (const char *code : kAllLanguages) {
        if (!loadTableData(code))
            continue;
        SCOPED_TRACE(code);
        const auto t = lookupAppLocalizations(AppLocale{QString::fromLatin1(code), {}, {}});
        for (const auto &[a, b] : pairs)
            EXPECT_EQ(((*t).*a)(), ((*t).*b)());
        EXPECT_EQ(t->appName(), u"Corvane");
        EXPECT_EQ(t->paperPin(), u"PIN");
        EXPECT_TRUE(t->unlockSubtitle(t->appName(), 3).startsWith(u"Corvane"));
        EXPECT_EQ(t->entropyBits(1234).count(QStringLiteral("1234")), 1);
        // The hint names the welcome screen's button as that button reads.
        EXPECT_TRUE(t->accountVaultMismatch().contains(t->welcomeRestore()));
    }
}

} // namespace
