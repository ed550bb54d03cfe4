// The encrypted export driven through its dialog against an unlocked model and the fake save
// dialog, and the two encrypted exports imported through the real readers: a round trip of
// the vault, wrong passphrases, a sibling file, a damaged file.
#include "import_rig.h"

#include "core/import/cvx_file.h"
#include "support/export_fixtures.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::ImportRig;
using testing::ItemSample;
using testing::spinUntil;

class ExportRig : public ImportRig {
public:
    testing::FakeSaveFileDialog save;
    std::shared_ptr<bool> exported = std::make_shared<bool>(false);
    std::unique_ptr<QCoro::Task<void>> running;

    ExportServices exportServices() { return ExportServices{save, testing::tinyExportKdf()}; }

    // Starts the export; `exported` turns true when it completes.
    void startExport()
    {
        exported = std::make_shared<bool>(false);
        running = std::make_unique<QCoro::Task<void>>(done(exportCvx(view, exportServices()), exported));
        settle();
    }
    NewPassphraseDialog *dialog() { return qobject_cast<NewPassphraseDialog *>(host.overlays().topContent()); }

    void type(const QString &pass, const QString &confirm)
    {
        NewPassphraseDialog *d = dialog();
        ASSERT_NE(d, nullptr);
        // As typed, one edit at a time (the test keyboard knows no characters past ASCII).
        d->passphrase()->clear();
        d->confirmation()->clear();
        for (QChar ch : pass)
            d->passphrase()->insert(QString(ch));
        for (QChar ch : confirm)
            d->confirmation()->insert(QString(ch));
    }

    // The real readers of both exports behind the fake open dialog.
    ImportServices realReaders()
    {
        ImportServices app = appImportServices();
        return ImportServices{open, app.ownExport, app.siblingExport};
    }
    void startRealImport(const QString &path)
    {
        open.answer = path;
        finished = std::make_shared<bool>(false);
        flow = std::make_unique<QCoro::Task<void>>(done(startImport(view, realReaders()), finished));
    }

private:
    static QCoro::Task<void> done(QCoro::Task<void> task, std::shared_ptr<bool> flag)
    {
        co_await std::move(task);
        *flag = true;
    }
};

TEST(ExportDialog, ExportNeedsEightEqualCharactersAndShowsTheMismatch)
{
    ExportRig rig;
    rig.showActive(900, 700);
    rig.startExport();
    NewPassphraseDialog *d = rig.dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->passphrase()->hasFocus());
    EXPECT_EQ(d->passphrase()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->confirmation()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->passphrase()->label(), QStringLiteral("Export passphrase"));
    EXPECT_EQ(d->exportButton()->text(), QStringLiteral("Export"));

    const struct {
        const char *pass;
        const char *confirm;
        bool enabled;
        bool mismatch;
    } cases[] = {
        {"", "", false, false},
        {"1234567", "1234567", false, false},   // 7 characters
        {"12345678", "12345678", true, false},  // 8
        {"12345678", "12345679", false, true},  // one character differs
        {"12345678", "", false, false},         // nothing confirmed yet: no complaint
        {"12345678", "1234", false, true},
        {"ééééééé€", "ééééééé€", true, false},  // counted in UTF-16 units
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pass) + " / " + c.confirm);
        rig.type(QString::fromUtf8(c.pass), QString::fromUtf8(c.confirm));
        EXPECT_EQ(d->exportButton()->isEnabled(), c.enabled);
        EXPECT_EQ(d->mismatch()->text(), c.mismatch ? QStringLiteral("The two entries do not match.") : QString());
    }
    // Enter submits nothing, even when the button is enabled.
    rig.type(QStringLiteral("12345678"), QStringLiteral("12345678"));
    QTest::keyClick(d->confirmation(), Qt::Key_Return);
    rig.settle();
    EXPECT_EQ(rig.dialog(), d);
    EXPECT_EQ(rig.save.calls, 0);
    // Cancel: nothing more, focus back where it was.
    d->cancelButton()->click();
    ASSERT_TRUE(spinUntil([&] { return *rig.exported; }));
    EXPECT_EQ(rig.save.calls, 0);
    EXPECT_EQ(rig.message(), QString());
}

TEST(ExportFlow, WritesEveryItemOnlyAfterTheSaveAndReportsFailures)
{
    ExportRig rig;
    rig.add(ItemSample{ItemType::website, "Forge", {{"url", "https://forge.example"}, {"password", "pw"}}, true});
    rig.add(ItemSample{ItemType::secureNote, "Old note", {{"body", "gone soon"}}, false, true});
    const Timestamp now = rig.rig.clock.now();
    const QString today =
        QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())
            .toLocalTime()
            .date()
            .toString(QStringLiteral("yyyy-MM-dd"));

    // The save dialog cancelled: nothing shown, nothing written.
    rig.startExport();
    rig.type(QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    rig.dialog()->exportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return *rig.exported; }));
    EXPECT_EQ(rig.save.calls, 1);
    EXPECT_EQ(rig.save.title, QStringLiteral("Export the vault (.cvx)"));
    EXPECT_EQ(rig.save.suggestedName, QStringLiteral("corvane-") + today + QStringLiteral(".cvx"));
    EXPECT_EQ(rig.message(), QString());

    // A folder where nothing can be written: the error, and no file, not even a partial one.
    rig.save.answer = QStringLiteral("/proc/corvane-export.cvx");
    rig.startExport();
    rig.type(QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    rig.dialog()->exportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return *rig.exported; }));
    EXPECT_EQ(rig.message(), QStringLiteral("Something went wrong. Try again. (IoError)"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/corvane-export.cvx")));

    // A path: the file is on disk, owner-only, before "Vault exported." shows.
    const QString path = rig.files.filePath(QStringLiteral("vault.cvx"));
    rig.save.answer = path;
    rig.startExport();
    rig.type(QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    rig.dialog()->exportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return *rig.exported; }));
    EXPECT_EQ(rig.message(), QStringLiteral("Vault exported."));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const QByteArray bytes = file.readAll();
    const std::vector<ItemData> items = testing::runTask(CvxFile::read(testing::secretOf(bytes), QStringLiteral("correct horse")));
    ASSERT_EQ(items.size(), 2u); // the trashed note too, in the vault's order
    EXPECT_EQ(items[0].name, QStringLiteral("Forge"));
    EXPECT_TRUE(items[0].favorite);
    EXPECT_EQ(items[1].name, QStringLiteral("Old note"));
    EXPECT_EQ(Json::parse(bytes.toStdString())["count"], 2);
}

TEST(ExportFlow, ALockDuringTheDerivationOffersNothing)
{
    ExportRig rig;
    rig.add(ItemSample{ItemType::website, "Forge", {{"password", "pw"}}});
    rig.save.answer = rig.files.filePath(QStringLiteral("never.cvx"));
    rig.startExport();
    rig.type(QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    rig.dialog()->exportButton()->click();
    // The derivation runs on its worker; the vault locks before it is back, and the root
    // replaces the settings screen.
    rig.model().lock();
    rig.host.pages().setRoot(new QWidget);
    ASSERT_TRUE(spinUntil([&] { return *rig.exported; }));
    EXPECT_EQ(rig.save.calls, 0);
    EXPECT_FALSE(QFileInfo::exists(*rig.save.answer));
    EXPECT_EQ(rig.message(), QString());
}

TEST(ImportOfExports, RoundTripOfTheVaultAndTheSiblingFile)
{
    ExportRig rig;
    rig.add(ItemSample{ItemType::website, "Forge", {{"url", "https://forge.example"}, {"password", "pw"}}, true});
    rig.add(ItemSample{ItemType::secureNote, "Old note", {{"body", "gone soon"}}, false, true});
    const QString path = rig.files.filePath(QStringLiteral("vault.cvx"));
    rig.save.answer = path;
    rig.startExport();
    rig.type(QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    rig.dialog()->exportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return *rig.exported; }));
    std::vector<Timestamp> created;
    for (const ItemData &item : rig.model().items())
        created.push_back(*item.createdAt);

    // A wrong passphrase, then the right one.
    for (const QString &pass : {QStringLiteral("wrong horse"), QStringLiteral("correct horse")}) {
        rig.host.messages().hideMessage();
        rig.startRealImport(path);
        rig.settleFlow();
        ASSERT_NE(rig.passphraseDialog(), nullptr);
        EXPECT_EQ(rig.passphraseDialog()->findChildren<QLabel *>()[1]->text(),
                  QStringLiteral("Enter the export passphrase of this Corvane file (.cvx)."));
        QTest::keyClicks(rig.passphraseDialog()->field(), pass);
        rig.passphraseDialog()->continueButton()->click();
        ASSERT_TRUE(spinUntil([&] { return rig.screen() || !rig.message().isEmpty(); }));
        if (pass.startsWith(QLatin1String("wrong"))) {
            EXPECT_EQ(rig.message(), QStringLiteral("Incorrect export passphrase."));
            EXPECT_EQ(rig.screen(), nullptr);
        }
    }
    ImportScreen *s = rig.screen();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->summaryLabel()->text(), QStringLiteral("vault.cvx: 2 items detected (Corvane (.cvx))."));
    EXPECT_FALSE(s->skippedLabel()->isVisibleTo(s));
    s->actionButton()->click();
    for (int i = 0; i < 4 && s->review()->bulkBusy(); ++i) {
        rig.rig.scheduler.advance(std::chrono::milliseconds(60));
        spinUntil([&] { return !s->review()->bulkBusy(); }, std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(s->review()->allDone());
    // Every item twice now (nothing is compared), the imported ones with their creation times.
    EXPECT_EQ(rig.model().items().size(), 4);
    int sameCreation = 0;
    for (const ItemData &item : rig.model().items())
        sameCreation += int(std::find(created.begin(), created.end(), *item.createdAt) != created.end());
    EXPECT_EQ(sameCreation, 4);
    rig.host.pages().pop();
    spinUntil([&] { return *rig.finished; });

    // A sibling export through the same flow.
    const Json records = Json::parse(R"([
      {"id": "h", "type": "host", "data": {"label": "Build", "address": "build.internal", "username": "ci", "password": "pw"}},
      {"id": "x", "type": "printer", "data": {}}
    ])");
    rig.startRealImport(rig.write(QStringLiteral("hosts.dv"), testing::dvFile(records, QStringLiteral("dv pass"))));
    rig.settleFlow();
    ASSERT_NE(rig.passphraseDialog(), nullptr);
    QTest::keyClicks(rig.passphraseDialog()->field(), QStringLiteral("dv pass"));
    QTest::keyClick(rig.passphraseDialog()->field(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return rig.screen() != nullptr; }));
    EXPECT_EQ(rig.screen()->summaryLabel()->text(), QStringLiteral("hosts.dv: 1 item detected (Dravolin (.dv))."));
    EXPECT_EQ(rig.screen()->skippedLabel()->text(), QStringLiteral("1 row skipped (no secret)."));
    rig.host.pages().pop();
    spinUntil([&] { return *rig.finished; });

    // An export damaged so that it no longer parses is read as text, and holds no password.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    rig.host.messages().hideMessage();
    rig.startRealImport(rig.write(QStringLiteral("cut.cvx"), whole.left(whole.size() - 10)));
    rig.settleFlow();
    EXPECT_EQ(rig.passphraseDialog(), nullptr);
    EXPECT_EQ(rig.message(), QStringLiteral("No password detected in this file."));
}

// The system's file dialog is a window of its own: when it closes, the main window is not
// active again until something asks for it. The passphrase field must have the keyboard
// then, for both encrypted exports, without a click.
TEST(ImportOfExports, ThePassphraseFieldHasTheKeyboardOnceTheFileDialogCloses)
{
    for (const char *marker : {"OWN-EXPORT", "SIBLING-EXPORT"}) {
        SCOPED_TRACE(marker);
        ImportRig rig;
        rig.showActive(900, 700);
        rig.opener->setFocus();
        testing::FakeExportReader &reader = QByteArray(marker) == rig.own.marker ? rig.own : rig.sibling;
        reader.answer = [](const QString &) {
            ImportResult r;
            r.candidates.push_back(testing::candidate(QStringLiteral("a"), ItemType::website, QStringLiteral("Forge")));
            return r;
        };
        rig.open.whileOpen = [&rig] {
            // A window-modal dialog over the main window takes the activation, and goes.
            auto *files = new QDialog(&rig.host);
            files->setWindowModality(Qt::WindowModal);
            files->show();
            files->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(files));
            files->hide();
            files->deleteLater();
        };
        rig.start(rig.write(QStringLiteral("export.bin"), QByteArray(marker) + "{}"));
        rig.settleFlow();
        PassphraseDialog *d = rig.passphraseDialog();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == d->field(); }));
        EXPECT_TRUE(rig.host.isActiveWindow());

        // Typed from the keyboard alone, to whatever has the focus.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed pass"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return rig.screen() != nullptr; }));
        EXPECT_EQ(reader.passphrases, QStringList{QStringLiteral("typed pass")});
        rig.host.pages().pop();
        spinUntil([&] { return *rig.finished; });
    }
}

} // namespace
} // namespace corvane
