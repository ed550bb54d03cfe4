// The import flow from the picked file to the review screen or its one message: how each kind
// of file is recognised and read, what each failure shows, the passphrase dialog, and what
// cancelling or leaving does.
#include "import_rig.h"

#include "core/crypto/seal.h"
#include "core/import/text_decode.h"
#include "core/import/xlsx_builder.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/top_bar.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::ImportRig;
using testing::XlsxBuilder;

// Builds sheet rows of inline-string cells, numbering rows from 1 and naming columns from 'A' by
// index, so cell (row 0, column 3) gets the reference "D1"; cell text goes through xmlEscape
// first.
QByteArray sheetXml(const std::vector<QStringList> &rows)
{
    QByteArray xml;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        xml += "<row r=\"" + QByteArray::number(qulonglong(r + 1)) + "\">";
        for (int c = 0; c < rows[r].size(); ++c) {
            const QByteArray ref = QByteArray(1, char('A' + c)) + QByteArray::number(qulonglong(r + 1));
            xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + testing::xmlEscape(rows[r][c]) + "</t></is></c>";
        }
        xml += "</row>";
    }
    return xml;
}

// One sheet with a header row and one data row, which is why the workbook case expects "1 item
// detected".
QByteArray workbook()
{
    return XlsxBuilder()
        .sheet("Passwords", sheetXml({{"name", "url", "username", "password"}, {"Forge", "https://forge.example", "ana", "s3cret"}}))
        .build();
}

// Two candidates of different types, so a review reached through the own-export path reports "2
// items detected".
ImportResult ownExportResult()
{
    ImportResult r;
    r.format = ImportFormat::corvane;
    r.candidates.push_back(testing::candidate("cvx-0", ItemType::website, "Forge", {{"password", "a"}}));
    r.candidates.push_back(testing::candidate("cvx-1", ItemType::secureNote, "Note", {{"body", "b"}}));
    return r;
}

// An empty message selects the review-screen checks in the loop below; summary and skippedShown
// are only read in that branch.
struct Expect {
    QString message;          // the transient message, or empty when a review screen opens
    QString summary = {};     // the review screen's summary
    bool skippedShown = false;
};

// With bytes null, no file is written, so the flow is started on a path that does not exist.
struct Case {
    const char *what;
    QString fileName;
    std::function<QByteArray()> bytes; // null: the file does not exist
    std::optional<QString> passphrase; // typed when the passphrase dialog opens
    Expect expect;
};

TEST(ImportFlow, RecognisesEachKindOfFileAndShowsOneOutcome)
{
    ImportRig rig;
    // Only "right" decrypts; any other text, including an empty one, throws SealException, which
    // the flow shows as "Incorrect export passphrase.".
    rig.own.answer = [](const QString &pass) {
        if (pass != QStringLiteral("right"))
            throw SealException(errc::kWrongKey);
        return ownExportResult();
    };
    // Every sibling read fails, so the sibling case ends in the unreadable message with the
    // exception's name in parentheses.
    rig.sibling.answer = [](const QString &) -> ImportResult { throw FormatException("not a sibling export"); };

    const QString unreadable = QStringLiteral("Unreadable file");
    const Case cases[] = {
        {"a CSV export", "chrome.csv", [] { return ImportRig::fixture("chrome.csv"); }, {},
         {{}, QStringLiteral("chrome.csv: 4 items detected (Chrome / Edge)."), true}},
        {"a workbook by its name, in any case", "DATA.XLSX", [] { return workbook(); }, {},
         {{}, QStringLiteral("DATA.XLSX: 1 item detected (Chrome / Edge)."), false}},
        {"a workbook under a text name is read as text", "data.csv", [] { return workbook(); }, {},
         {QStringLiteral("No password detected in this file.")}},
        {"an empty file", "empty.csv", [] { return QByteArray(); }, {}, {QStringLiteral("No password detected in this file.")}},
        {"a CSV without any secret", "plain.csv", [] { return QByteArray("name,url\nA,https://a.example\n"); }, {},
         {QStringLiteral("No password detected in this file.")}},
        {"a damaged workbook", "broken.xlsx", [] { return QByteArray("PK\x03\x04 not really a zip"); }, {},
         {unreadable + QStringLiteral(" (XlsxException)")}},
        {"a workbook of too many parts", "bomb.xlsx",
         [] {
             // One real sheet plus 10,001 empty padding entries: the archive stays small, so the
             // expected ImportTooLargeException comes from the number of entries, not their bytes.
             testing::ZipEntries entries = XlsxBuilder().sheet("S", sheetXml({{"password"}, {"x"}})).entries();
             for (int i = 0; i < 10'001; ++i)
                 entries.emplace_back(QStringLiteral("pad/%1").arg(i), QByteArray());
             return testing::zipOf(entries);
         },
         {}, {unreadable + QStringLiteral(" (ImportTooLargeException)")}},
        {"a file that vanished", "gone.csv", nullptr, {}, {unreadable}},
        {"an own export, right passphrase", "vault.cvx", [] { return QByteArray("OWN-EXPORT{}"); }, QStringLiteral("right"),
         {{}, QStringLiteral("vault.cvx: 2 items detected (Corvane (.cvx))."), false}},
        {"an own export, wrong passphrase", "vault.cvx", [] { return QByteArray("OWN-EXPORT{}"); }, QStringLiteral("wrong"),
         {QStringLiteral("Incorrect export passphrase.")}},
        {"an own export, empty passphrase, tried as typed", "vault.cvx", [] { return QByteArray("OWN-EXPORT{}"); }, QString(),
         {QStringLiteral("Incorrect export passphrase.")}},
        {"a sibling export that cannot be read", "hosts.dv", [] { return QByteArray("SIBLING-EXPORT{}"); }, QStringLiteral("x"),
         {unreadable + QStringLiteral(" (FormatException)")}},
    };
    // All cases share one rig, so each iteration clears the earlier message and removes its file
    // before the next case runs.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rig.host.messages().hideMessage();
        // A null bytes function still yields a path inside the rig's folder, but nothing is
        // written there.
        const QString path = c.bytes ? rig.write(c.fileName, c.bytes()) : rig.files.filePath(c.fileName);
        // The own reader's passphrase count is taken before starting, so the check after typing
        // requires exactly one new attempt.
        const int asked = int(rig.own.passphrases.size());
        rig.start(path);
        rig.settleFlow();
        // Cases without a passphrase never look for the dialog; the sibling case types one, but
        // its attempt is not recorded by rig.own.
        if (c.passphrase) {
            PassphraseDialog *dialog = rig.passphraseDialog();
            ASSERT_NE(dialog, nullptr);
            QTest::keyClicks(dialog->field(), *c.passphrase);
            QTest::keyClick(dialog->field(), Qt::Key_Return);
            rig.settleFlow();
            // Only .cvx files are handed to rig.own, so only they can be checked against the typed
            // passphrase.
            if (c.fileName.endsWith(QLatin1String(".cvx"))) {
                ASSERT_EQ(rig.own.passphrases.size(), asked + 1);
                // For the empty case nothing is typed and Return submits an empty string, which
                // reaches the reader as typed rather than being taken as a cancel.
                EXPECT_EQ(rig.own.passphrases.last(), *c.passphrase);
            }
        }
        if (!c.expect.message.isEmpty()) {
            EXPECT_EQ(rig.message(), c.expect.message);
            EXPECT_EQ(rig.screen(), nullptr);
            EXPECT_TRUE(*rig.finished);
        } else {
            ImportScreen *screen = rig.screen();
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(rig.message(), QString());
            EXPECT_EQ(screen->summaryLabel()->text(), c.expect.summary);
            EXPECT_EQ(screen->skippedLabel()->isVisibleTo(screen), c.expect.skippedShown);
            // Popping the review page ends the flow, but the finished flag is set later, so the
            // test spins until it turns true.
            EXPECT_FALSE(*rig.finished); // the flow completes when the review closes
            rig.host.pages().pop();
            testing::spinUntil([&] { return *rig.finished; });
            EXPECT_TRUE(*rig.finished);
        }
        // Removes this case's file so it does not remain in the folder for later cases, several of
        // which reuse the same names.
        QFile::remove(path);
    }
}

TEST(ImportFlow, RefusesAFileOverTheCapWithoutReadingIt)
{
    ImportRig rig;
    const QString path = rig.files.filePath(QStringLiteral("huge.csv"));
    {
        // The inner scope closes the file before the flow opens it; its size is one byte over
        // kMaxImportFileBytes.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxImportFileBytes + 1)); // sparse: costs no disk
    }
    rig.start(path);
    rig.settleFlow();
    EXPECT_EQ(rig.message(), QStringLiteral("Unreadable file (ImportTooLargeException)"));
    // Calling readImportFile directly raises the same exception whose name the flow showed.
    EXPECT_THROW(readImportFile(path), ImportTooLargeException);
    // A folder cannot be read as a file.
    EXPECT_THROW(readImportFile(rig.files.path()), IoError);
}

TEST(ImportFlow, CancellingOrLeavingShowsNothingAndGivesFocusBack)
{
    ImportRig rig;
    rig.showActive(900, 700);
    rig.own.answer = [](const QString &) { return ownExportResult(); };
    const QString cvx = rig.write(QStringLiteral("vault.cvx"), "OWN-EXPORT{}");

    // Focus is put on the opener before each scenario, so hasFocus afterwards shows the flow
    // handed focus back to it.
    const auto focusOpener = [&] {
        rig.opener->setFocus();
        EXPECT_TRUE(rig.opener->hasFocus());
    };

    // The file dialog cancelled.
    focusOpener();
    rig.start(std::nullopt);
    rig.settleFlow();
    EXPECT_TRUE(*rig.finished);
    EXPECT_EQ(rig.message(), QString());
    // The file dialog was asked exactly once even though it returned no path.
    EXPECT_EQ(rig.open.calls, 1);
    EXPECT_TRUE(rig.opener->hasFocus());

    // The passphrase dialog cancelled, then dismissed with Escape.
    for (bool escape : {false, true}) {
        focusOpener();
        rig.start(cvx);
        rig.settleFlow();
        PassphraseDialog *dialog = rig.passphraseDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->field()->hasFocus());
        // The dialog opens with focus already in the field, and the field masks what is typed.
        EXPECT_EQ(dialog->field()->echoMode(), QLineEdit::Password);
        QTest::keyClicks(dialog->field(), QStringLiteral("typed"));
        if (escape)
            QTest::keyClick(dialog->field(), Qt::Key_Escape);
        else
            dialog->cancelButton()->click();
        rig.settleFlow();
        EXPECT_TRUE(*rig.finished);
        EXPECT_EQ(rig.message(), QString());
        EXPECT_EQ(rig.screen(), nullptr);
        EXPECT_TRUE(rig.opener->hasFocus());
    }
    // Neither cancel path handed the typed text to the own reader.
    EXPECT_TRUE(rig.own.passphrases.isEmpty());

    // The review screen opened and closed: focus is back on the opener.
    focusOpener();
    rig.start(cvx);
    rig.settleFlow();
    // The field is left empty; the answer set above accepts any passphrase, so the review screen
    // opens.
    rig.passphraseDialog()->continueButton()->click();
    rig.settleFlow();
    ASSERT_NE(rig.screen(), nullptr);
    rig.screen()->topBar()->backButton()->click();
    testing::spinUntil([&] { return *rig.finished; });
    // Events pending after the flow finishes run before focus is checked.
    rig.settle();
    EXPECT_TRUE(rig.opener->hasFocus());

    // The settings screen went away while the file dialog was open: nothing more.
    rig.open.whileOpen = [&] { rig.host.pages().setRoot(new QWidget); };
    rig.start(rig.write(QStringLiteral("chrome.csv"), ImportRig::fixture("chrome.csv")));
    rig.settleFlow();
    EXPECT_TRUE(*rig.finished);
    EXPECT_EQ(rig.screen(), nullptr);
    EXPECT_EQ(rig.message(), QString());
}

TEST(ImportFlow, PassphraseFieldIsWipedWhenTheDialogCloses)
{
    ImportRig rig;
    // askPassphrase returns a task; its result is only collected by runTask after the dialog has
    // been answered.
    auto asking = askPassphrase(rig.view, QStringLiteral("prompt"));
    rig.settle();
    PassphraseDialog *shown = rig.passphraseDialog();
    ASSERT_NE(shown, nullptr);
    QTest::keyClicks(shown->field(), QStringLiteral("hunter2"));
    shown->continueButton()->click();
    // The field gave its text away at once.
    EXPECT_EQ(shown->field()->text(), QString());
    // The answer still carries the typed text, so the field handed it over before clearing itself.
    const std::optional<QString> answer = testing::runTask(std::move(asking));
    EXPECT_EQ(answer, QStringLiteral("hunter2"));
}

} // namespace
} // namespace corvane
