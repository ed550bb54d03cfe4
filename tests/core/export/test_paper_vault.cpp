// The paper vault and recovery kit documents, read back with poppler and zbar.
#include "pdf_tools.h"

#include "support/async.h"
#include "support/fake_platform.h"

#include <QRegularExpression>

namespace corvane {
namespace {

using testing::english;
using testing::item;
using testing::kKit;
using testing::LogCapture;
using testing::PdfFile;
using testing::runTask;

const std::optional<QString> kNone;

TEST(RecoveryLink, QueryHoldsOnlyTheGivenValuesEncodedAsComponents)
{
    struct Case {
        std::optional<QString> email, kit;
        const char *link;
    } cases[] = {
        {kNone, kNone, "corvane://recover"},
        {QString(), QString(), "corvane://recover"},
        {QStringLiteral("ann@example.org"), kNone, "corvane://recover?email=ann%40example.org"},
        {kNone, QStringLiteral("ABCD-EFGH"), "corvane://recover?kit=ABCD-EFGH"},
        {QStringLiteral("ann@example.org"), QStringLiteral("ABCD-EFGH"), "corvane://recover?email=ann%40example.org&kit=ABCD-EFGH"},
        {QStringLiteral("zoë smith+x@a.b"), QString(), "corvane://recover?email=zo%C3%AB+smith%2Bx%40a.b"},
        {kNone, QStringLiteral("a~b_c.d&e=f/…"), "corvane://recover?kit=a~b_c.d%26e%3Df%2F%E2%80%A6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(recoveryLink(c.email, c.kit), QString::fromUtf8(c.link));
    }
}

TEST(PaperRow, CellsByType)
{
    const PaperTexts texts = paperTexts(english());
    const QString threeWords = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGq7aZ0bJk9 ann@laptop");
    struct Case {
        const char *what;
        ItemData item;
        PaperRow row;
    } cases[] = {
        {"ssh key without passphrase: key only, public key cut to two words and 40 characters",
         item(ItemType::sshKey, QStringLiteral("Deploy"), {{"public_key", threeWords}, {"private_key", QStringLiteral("-----BEGIN")}}),
         {QStringLiteral("Deploy"), QString(), QStringLiteral("(key)"), threeWords.left(40)}},
        {"ssh key with passphrase; three short words print their first two whole",
         item(ItemType::sshKey, QStringLiteral("K"), {{"public_key", QStringLiteral("ssh-rsa AAAA me@x")}, {"passphrase", QStringLiteral("pp")}}),
         {QStringLiteral("K"), QString(), QStringLiteral("pp"), QStringLiteral("ssh-rsa AAAA")}},
        {"ssh server on port 22 shows no port",
         item(ItemType::sshServer, QStringLiteral("Box"), {{"host", QStringLiteral("10.0.0.2")}, {"port", QStringLiteral("22")}, {"username", QStringLiteral("root")}, {"password", QStringLiteral("pw")}}),
         {QStringLiteral("Box"), QStringLiteral("root"), QStringLiteral("pw"), QStringLiteral("10.0.0.2")}},
        {"ssh server on another port and a one-time secret",
         item(ItemType::sshServer, QStringLiteral("Box"), {{"host", QStringLiteral("h")}, {"port", QStringLiteral("2222")}, {"totp", QStringLiteral("JBSW")}}),
         {QStringLiteral("Box"), QString(), QString(), QStringLiteral("h :2222 TOTP JBSW")}},
        {"wallet: PIN line, then the seed phrase",
         item(ItemType::cryptoWallet, QStringLiteral("W"), {{"address", QStringLiteral("bc1q")}, {"network", QStringLiteral("BTC")}, {"pin", QStringLiteral("1234")}, {"seed_phrase", QStringLiteral("abandon ability")}}),
         {QStringLiteral("W"), QStringLiteral("bc1q"), QStringLiteral("PIN 1234\nabandon ability"), QStringLiteral("BTC")}},
        {"wallet with a seed only",
         item(ItemType::cryptoWallet, QStringLiteral("W"), {{"seed_phrase", QStringLiteral("s")}}),
         {QStringLiteral("W"), QString(), QStringLiteral("s"), QString()}},
        {"api token: service identifies it",
         item(ItemType::apiToken, QStringLiteral("T"), {{"service", QStringLiteral("GitHub")}, {"token", QStringLiteral("ghp_x")}}),
         {QStringLiteral("T"), QStringLiteral("GitHub"), QStringLiteral("ghp_x"), QString()}},
        {"website: username before e-mail, url first in the detail",
         item(ItemType::website, QStringLiteral("Site"), {{"url", QStringLiteral("https://a.example")}, {"email", QStringLiteral("e@x")}, {"username", QStringLiteral("u")}, {"password", QStringLiteral("p")}}),
         {QStringLiteral("Site"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("https://a.example")}},
        {"mail account: incoming server in the detail",
         item(ItemType::emailAccount, QStringLiteral("Mail"), {{"email", QStringLiteral("a@b")}, {"server_in", QStringLiteral("imap.b")}, {"password", QStringLiteral("p")}}),
         {QStringLiteral("Mail"), QStringLiteral("a@b"), QStringLiteral("p"), QStringLiteral("imap.b")}},
        {"note without a name shows under its type",
         item(ItemType::secureNote, QString(), {{"body", QStringLiteral("line 1\nline 2")}}),
         {QStringLiteral("Secure note"), QString(), QStringLiteral("line 1\nline 2"), QString()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PaperRow row = paperRow(c.item, texts);
        EXPECT_EQ(row.name, c.row.name);
        EXPECT_EQ(row.identifier, c.row.identifier);
        EXPECT_EQ(row.secret, c.row.secret);
        EXPECT_EQ(row.detail, c.row.detail);
    }
}

TEST(PaperStamp, LanguageDatePatterns)
{
    PaperTexts texts = paperTexts(english());
    const QDateTime when(QDate(2024, 5, 1), QTime(14, 30), Qt::OffsetFromUTC, 7200);
    struct Case {
        const char *locale;
        bool withTime;
        const char *text;
    } cases[] = {
        {"en", true, "5/1/2024 14:30"},
        {"en", false, "May 1, 2024"},
        {"de", true, "1.5.2024 14:30"},
        {"de", false, "1. Mai 2024"},
        {"zh", false, "2024年5月1日"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        texts.localeName = QString::fromLatin1(c.locale);
        EXPECT_EQ(stamp(texts, when, c.withTime), QString::fromUtf8(c.text));
    }
}

// A vault of every kind of row, linked to an account, printed with a new kit.
std::vector<ItemData> sampleVault()
{
    return {
        item(ItemType::website, QStringLiteral("beta"), {{"url", QStringLiteral("https://beta.example")}, {"username", QStringLiteral("bob")}, {"password", QStringLiteral("b3ta-Secret!")}}),
        item(ItemType::sshServer, QStringLiteral("Build box"), {{"host", QStringLiteral("10.1.2.3")}, {"port", QStringLiteral("2222")}, {"username", QStringLiteral("ci")}, {"password", QStringLiteral("s5h-pass")}}),
        item(ItemType::website, QStringLiteral("Alpha"), {{"url", QStringLiteral("https://alpha.example")}, {"email", QStringLiteral("ann@example.org")}, {"password", QStringLiteral("alpha-pw")}}),
        item(ItemType::cryptoWallet, QStringLiteral("Cold wallet"), {{"pin", QStringLiteral("4711")}, {"seed_phrase", QStringLiteral("abandon ability able about")}}),
        item(ItemType::sshKey, QStringLiteral("Deploy key"), {{"public_key", QStringLiteral("ssh-ed25519 AAAAC3Nza ann@laptop")}, {"private_key", QStringLiteral("PRIVATE-KEY-MATERIAL")}}),
        item(ItemType::secureNote, QStringLiteral("密码 note"), {{"body", QStringLiteral("Locker 12, code 0815")}}),
        // Printed as typed, never read as markup.
        item(ItemType::apiToken, QStringLiteral("<b>Ops</b> &amp; co"), {{"service", QStringLiteral("<i>ci</i>")}, {"token", QStringLiteral("tok")}}),
    };
}

TEST(PaperVaultPdf, ListsEveryItemGroupedAndSortedWithRecoveryPage)
{
    const PaperTexts texts = paperTexts(english());
    const QString email = QStringLiteral("ann@example.org");
    const PdfFile pdf(runTask(buildPaperVaultPdf(email, sampleVault(), kKit, texts)), QStringLiteral("paper-vault"));

    EXPECT_EQ(pdf.info(QStringLiteral("Title")), texts.title);
    EXPECT_EQ(pdf.info(QStringLiteral("Author")), QStringLiteral("Corvane"));
    EXPECT_EQ(pdf.info(QStringLiteral("Page size")), QStringLiteral("595.28 x 841.89 pts (A4)"));
    EXPECT_FALSE(pdf.info(QStringLiteral("CreationDate")).isEmpty());
    ASSERT_EQ(pdf.pages(), 2);
    EXPECT_TRUE(pdf.fonts().contains(QStringLiteral("NotoSans-Regular")));
    EXPECT_TRUE(pdf.fonts().contains(QStringLiteral("NotoSansCJKsc")));

    const QString first = pdf.text(1);
    for (const ItemData &i : sampleVault())
        EXPECT_TRUE(first.contains(i.name)) << i.name.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("<i>ci</i>")));
    // Groups in type order, names sorted case-blind within a group.
    const auto at = [&](const char *s) { return first.indexOf(QString::fromUtf8(s)); };
    EXPECT_LT(at("SSH SERVER"), at("WEBSITE"));
    EXPECT_LT(at("Alpha"), at("beta"));
    EXPECT_LT(at("WEBSITE"), at("SSH KEY"));
    EXPECT_LT(at("SSH KEY"), at("CRYPTO WALLET"));
    for (const char *s : {"b3ta-Secret!", "PIN 4711", "abandon ability able about", "10.1.2.3 :2222", "(key)", "Generated on",
                          "ann@example.org", "Page 1 / 2", "Confidential document"})
        EXPECT_GE(at(s), 0) << s;
    EXPECT_LT(at("PRIVATE-KEY-MATERIAL"), 0);

    const QString recovery = pdf.text(2);
    EXPECT_TRUE(recovery.contains(texts.recoveryBody.left(40)));
    EXPECT_TRUE(recovery.contains(QStringLiteral("Page 2 / 2")));
    for (const QString &group : kKit.split(QLatin1Char('-')))
        EXPECT_TRUE(recovery.contains(group));
    // The printed link shows an ellipsis for the key; the QR holds the whole link.
    EXPECT_TRUE(recovery.contains(QStringLiteral("corvane://recover?email=ann%40example.org&kit=%E2%80%A6")));
    EXPECT_FALSE(recovery.contains(QStringLiteral("kit=ABCD")));
    EXPECT_EQ(pdf.qr(2), recoveryLink(email, kKit));
    pdf.png(1);
}

TEST(PaperVaultPdf, RowTallerThanAPageContinuesOnTheNextPages)
{
    QStringList lines;
    for (int i = 1; i <= 260; ++i)
        lines << QStringLiteral("note line %1").arg(i, 3, 10, QLatin1Char('0'));
    std::vector<ItemData> items = {
        item(ItemType::secureNote, QStringLiteral("Long note"), {{"body", lines.join(QLatin1Char('\n'))}}),
        item(ItemType::secureNote, QStringLiteral("Zed after"), {{"body", QStringLiteral("tail")}}),
    };
    const PdfFile pdf(runTask(buildPaperVaultPdf(kNone, items, kNone, paperTexts(english()))), QStringLiteral("tall-row"));
    const int pages = pdf.pages();
    ASSERT_GE(pages, 4); // the note takes more than two pages, then the recovery page

    // Every line is printed exactly once, in order, across the pages.
    const QString all = pdf.text();
    qsizetype last = -1;
    for (const QString &line : lines) {
        ASSERT_EQ(all.count(line), 1) << line.toStdString();
        const qsizetype at = all.indexOf(line);
        EXPECT_GT(at, last) << line.toStdString();
        last = at;
    }
    EXPECT_GT(all.indexOf(QStringLiteral("Zed after")), last);
    // The table header is repeated on the page the row runs onto.
    const QString second = pdf.text(2);
    EXPECT_TRUE(second.contains(QStringLiteral("Identifier")));
    EXPECT_TRUE(second.contains(QStringLiteral("note line")));
    EXPECT_TRUE(second.contains(QStringLiteral("Page 2 / %1").arg(pages)));
    pdf.png(2);
}

TEST(PaperVaultPdf, EmptyUnlinkedVaultWithoutKit)
{
    const PaperTexts texts = paperTexts(english());
    const PdfFile pdf(runTask(buildPaperVaultPdf(kNone, {}, kNone, texts)));
    ASSERT_EQ(pdf.pages(), 2);
    EXPECT_TRUE(pdf.text(1).contains(texts.subtitle.left(30)));
    const QString recovery = pdf.text(2);
    EXPECT_TRUE(recovery.contains(texts.recoveryNoKit.left(40)));
    EXPECT_FALSE(recovery.contains(texts.kitTitle));
    EXPECT_FALSE(pdf.text().contains(QStringLiteral("email")));
    EXPECT_EQ(pdf.qr(2), QStringLiteral("corvane://recover"));
}

TEST(PaperVaultPdf, LinkedVaultWithoutKitLinksTheEmailOnly)
{
    const PdfFile pdf(runTask(buildPaperVaultPdf(QStringLiteral("ann@example.org"), sampleVault(), kNone, paperTexts(english()))));
    EXPECT_EQ(pdf.qr(pdf.pages()), QStringLiteral("corvane://recover?email=ann%40example.org"));
}

TEST(RecoveryKitPdf, OnePageWithTheGroupsAndTheirQrCode)
{
    const PaperTexts texts = paperTexts(english());
    for (const std::optional<QString> &email : {kNone, std::optional<QString>(QStringLiteral("zoë@example.org"))}) {
        SCOPED_TRACE(email.value_or(QStringLiteral("unlinked")).toStdString());
        const PdfFile pdf(runTask(buildRecoveryKitPdf(email, kKit, texts)), QStringLiteral("recovery-kit"));
        EXPECT_EQ(pdf.pages(), 1);
        EXPECT_EQ(pdf.info(QStringLiteral("Title")), texts.kitTitle);
        EXPECT_EQ(pdf.info(QStringLiteral("Author")), QStringLiteral("Corvane"));
        EXPECT_EQ(pdf.info(QStringLiteral("Page size")), QStringLiteral("595.28 x 841.89 pts (A4)"));
        const QString text = pdf.text();
        for (const QString &group : kKit.split(QLatin1Char('-')))
            EXPECT_TRUE(text.contains(group)) << group.toStdString();
        EXPECT_TRUE(text.contains(texts.warning.left(30)));
        EXPECT_EQ(text.contains(QStringLiteral("zoë@example.org")), email.has_value());
        EXPECT_EQ(pdf.qr(1), recoveryLink(email, kKit));
    }
}

TEST(RecoveryKitPdf, ChineseTextsTakeTheSimplifiedChineseFaces)
{
    const auto zh = lookupAppLocalizations(AppLocale::fromTag(u"zh"));
    const PaperTexts texts = paperTexts(*zh);
    const PdfFile pdf(runTask(buildRecoveryKitPdf(std::nullopt, kKit, texts)), QStringLiteral("recovery-kit-zh"));
    EXPECT_TRUE(pdf.text().contains(texts.kitTitle));
    EXPECT_TRUE(pdf.fonts().contains(QStringLiteral("NotoSansCJKsc-Bold")));
    EXPECT_TRUE(pdf.fonts().contains(QStringLiteral("NotoSansCJKsc-Regular")));
    pdf.png(1);
}

const char *const kFaceNames[] = {"NotoSans-Regular", "NotoSans-Bold", "NotoSansSC-Regular",
                                  "NotoSansSC-Bold", "NotoSansMono-Regular", "NotoSansMono-Bold"};

QString faceFile(const QString &folder, const char *name)
{
    return folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".ttf");
}

TEST(PaperFonts, TheProgramCarriesItsFacesAndLoadsThemOnce)
{
    for (const char *name : kFaceNames)
        EXPECT_TRUE(QFile::exists(faceFile(PaperFonts::kAssetFolder, name))) << name;
    // The OFL asks for its text beside the fonts.
    EXPECT_FALSE(QDir(PaperFonts::kAssetFolder).entryList({QStringLiteral("OFL-*.txt")}).isEmpty());

    LogCapture log;
    auto first = runTask(PaperFonts::load());
    auto second = runTask(PaperFonts::load());
    EXPECT_FALSE(first->builtIn);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->regular, (QStringList{QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC")}));
    EXPECT_EQ(first->mono, (QStringList{QStringLiteral("Noto Sans Mono"), QStringLiteral("Noto Sans CJK SC")}));
    EXPECT_TRUE(log.lines().empty());
}

TEST(PaperFonts, AFaceThatCannotBeLoadedGivesTheBuiltInSetAndOneLogLine)
{
    enum class Fault { missing, notAFont, otherFamily };
    const struct Case {
        const char *face;
        Fault fault;
    } cases[] = {
        {"NotoSansSC-Bold", Fault::missing},
        {"NotoSansMono-Bold", Fault::notAFont},
        {"NotoSans-Regular", Fault::otherFamily}, // a mono face under the sans name
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.face);
        QTemporaryDir folder;
        for (const char *name : kFaceNames) {
            if (qstrcmp(name, c.face) != 0) {
                ASSERT_TRUE(QFile::copy(faceFile(PaperFonts::kAssetFolder, name), faceFile(folder.path(), name)));
            }
        }
        const QString broken = faceFile(folder.path(), c.face);
        if (c.fault == Fault::otherFamily) {
            ASSERT_TRUE(QFile::copy(faceFile(PaperFonts::kAssetFolder, "NotoSansMono-Regular"), broken));
        }
        if (c.fault == Fault::notAFont) {
            QFile f(broken);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a font");
        }
        LogCapture log;
        EXPECT_TRUE(PaperFonts::loadFrom(folder.path())->builtIn);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"corvane: paper: font " + broken.toStdString() + " unavailable; using the built-in fonts"});
    }
}

TEST(PaperFonts, BothDocumentsBuildWithTheBuiltInSet)
{
    QTemporaryDir empty;
    auto fallback = PaperFonts::loadFrom(empty.path());
    ASSERT_TRUE(fallback->builtIn);
    const PaperTexts texts = paperTexts(english());
    const PdfFile vault(runTask(buildPaperVaultPdf(kNone, sampleVault(), kKit, texts, fallback)));
    EXPECT_TRUE(vault.text(1).contains(QStringLiteral("Build box")));
    const PdfFile kit(runTask(buildRecoveryKitPdf(kNone, kKit, texts, fallback)));
    EXPECT_EQ(kit.qr(1), recoveryLink(kNone, kKit));
}

} // namespace
} // namespace corvane
