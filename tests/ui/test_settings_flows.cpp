// The key flows of the settings on the real root window: the master-password change with its
// messages, the renewal of the recovery kit, the paper vault with and without a new kit over
// every outcome of the document offer, and the rows that wait while a key operation runs.
#include "test_settings_rig.h"

#include "core/base/errors.h"
#include "core/export/pdf_tools.h"
#include "ui/screens/recovery_kit_screen.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>

namespace corvane {
namespace {

using testing::kEmail;
using testing::kOtherPassword;
using testing::kPassword;
using testing::LogCapture;
using testing::PdfFile;
using testing::runTask;
using testing::spinUntil;
using testing::SettingsTest;

// The kit inside a recovery link read from a QR code; "" when it has none.
QString kitOfLink(const QString &link)
{
    // Reading the query with FullyDecoded undoes percent-escapes, so the value checked against the
    // 64-character kit is the kit itself and not its escaped form.
    return QUrlQuery(QUrl(link)).queryItemValue(u"kit"_qs, QUrl::FullyDecoded);
}

// The fixture adds nothing; the tests rely on the window, row, dialog and kit helpers of
// SettingsTest.
class SettingsFlows : public SettingsTest {};

TEST_F(SettingsFlows, ChangingTheMasterPasswordSaysWhatHappened)
{
    // Each row is one attempt: whether the vault is linked to a fake cloud, the three typed
    // entries, an optional hook that changes the service, the expected message, and whether "weak"
    // ends up as the master password.
    struct Case {
        const char *name;
        bool linked;
        QString current;
        QString next;
        QString confirmation;
        // The hook takes the pointer by reference so the offline case can delete the fake cloud
        // and null the loop's pointer, which makes the later delete a no-op instead of a double
        // delete.
        std::function<void(testing::FakeCloud *&)> service; // before the change
        QString message;
        bool changed;
    };
    // The generic failure text carries the exception class name in parentheses, which the test
    // expects verbatim.
    const QString generic = u"Something went wrong. Try again. (ApiException)"_qs;
    // Two empty entries count as "do not match" like a real mismatch. "weak" is accepted whenever
    // the current password is right and the entries agree, so no strength rule blocks it.
    const Case cases[] = {
        {"empty", false, kPassword, {}, {}, nullptr, u"The two entries do not match."_qs, false},
        {"mismatch", false, kPassword, u"one"_qs, u"two"_qs, nullptr, u"The two entries do not match."_qs, false},
        {"wrong current", false, u"not it"_qs, u"weak"_qs, u"weak"_qs, nullptr, u"Incorrect master password."_qs, false},
        {"right, weak but matching", false, kPassword, u"weak"_qs, u"weak"_qs, nullptr, u"Master password changed."_qs, true},
        {"refused by the service", true, kPassword, u"weak"_qs, u"weak"_qs,
         [](testing::FakeCloud *&cloud) {
             // Only the next POST to the password endpoint gets the scripted 403; the expected
             // outcome is the generic message with the local password unchanged.
             cloud->scriptNext("POST", "/v1/account/password",
                               {403, R"({"error":{"code":"invalid_credentials","message":"no"}})"});
         },
         generic, false},
        {"offline", true, kPassword, u"weak"_qs, u"weak"_qs, [](testing::FakeCloud *&cloud) { delete cloud; cloud = nullptr; },
         u"Offline. Check your connection."_qs, false},
    };
    // Every case rebuilds the window and model and deletes the vault file, so a password changed
    // in an earlier case cannot carry into this one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        rig.model.reset();
        QFile::remove(rig.vaultPath()); // a new vault for each case
        // A fresh fake cloud per case; unlinked cases never hand it to linkedVault, and it is
        // deleted at the end either way.
        auto *cloud = new testing::FakeCloud;
        if (c.linked)
            kit = testing::linkedVault(rig, *cloud);
        open(900, 700);
        // The hook runs after the window opens, so only the password change meets the scripted
        // reply or the missing service.
        if (c.service)
            c.service(cloud);
        // Counts keyOperationsChanged signals, so the check below can show that a mismatch never
        // starts a key derivation.
        QSignalSpy keyOperations(rig.model.get(), &AppModel::keyOperationsChanged);

        FormDialog *d = press<FormDialog>(row("settingsChangeMaster"));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->titleLabel()->text(), u"Change the master password"_qs);
        EXPECT_EQ(QApplication::focusWidget(), d->field(0)) << "the current password is asked first";
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(d->field(i)->echoMode(), QLineEdit::Password);
        // Held weakly because the dialog may be destroyed after it answers; a null pointer counts
        // as cleared in the check below.
        QPointer<TextField> current = d->field(0);
        // Fills current, new and confirmation, then presses button 1, the confirming button
        // (button 0 cancels, as the next test shows).
        answer({c.current, c.next, c.confirmation}, 1);
        EXPECT_TRUE(spinUntil([&] { return !message().isEmpty(); }));
        EXPECT_EQ(message(), c.message);
        EXPECT_TRUE(!current || current->text().isEmpty()) << "the typed texts are gone";
        if (c.next.isEmpty() || c.next != c.confirmation) {
            EXPECT_EQ(keyOperations.count(), 0) << "refused before anything is derived";
        }
        // Exactly one of the two passwords must verify afterwards: for "refused by the service"
        // changed is false, so "weak" fails and kPassword still opens.
        EXPECT_EQ(runTask(rig.model->verifyMasterPassword(u"weak"_qs)), c.changed);
        EXPECT_EQ(runTask(rig.model->verifyMasterPassword(kPassword)), !c.changed);
        // Focus must return to the row that opened the dialog.
        EXPECT_EQ(QApplication::focusWidget(), row("settingsChangeMaster"));
        app->host().messages().hideMessage();
        // Torn down inside the loop as well, so the last case leaves no window, model or cloud
        // behind.
        app.reset();
        rig.model.reset();
        delete cloud;
    }
}

TEST_F(SettingsFlows, CancellingTheChangeChangesNothing)
{
    open();
    // Both ways of cancelling run on the same window, so the first round must leave no overlay or
    // message for the second.
    for (const bool escape : {false, true}) {
        FormDialog *d = press<FormDialog>(row("settingsChangeMaster"));
        ASSERT_TRUE(d);
        QTest::keyClicks(d->field(0), kPassword);
        QTest::keyClicks(d->field(1), u"new"_qs);
        QTest::keyClicks(d->field(2), u"new"_qs);
        QPointer<TextField> field = d->field(1);
        if (escape)
            QTest::keyClick(d->field(2), Qt::Key_Escape);
        else
            QTest::mouseClick(d->button(0), Qt::LeftButton);
        settle();
        EXPECT_TRUE(!field || field->text().isEmpty());
        EXPECT_EQ(overlays().count(), 0);
        EXPECT_EQ(message(), QString());
        // The typed "new" never took effect: the original password still verifies.
        EXPECT_TRUE(runTask(rig.model->verifyMasterPassword(kPassword)));
    }
}

TEST_F(SettingsFlows, ANewKitAfterTheRightPasswordOnlyAndOnItsOwnPage)
{
    open();
    // A wrong password: the message, no page, the old kit still works.
    FormDialog *d = press<FormDialog>(row("recoveryKitRegenerate"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->titleLabel()->text(), u"New recovery kit"_qs);
    EXPECT_EQ(d->findChild<QLabel *>(u"formDialogBody"_qs)->text(),
              u"The previous kit stops working immediately. Confirm with your master password."_qs);
    EXPECT_EQ(d->field(0)->label(), u"Master password"_qs);
    EXPECT_EQ(QApplication::focusWidget(), d->field(0));
    QTest::keyClicks(d->field(0), u"not it"_qs);
    QTest::keyClick(d->field(0), Qt::Key_Return); // Enter answers like the button
    settle();
    EXPECT_TRUE(spinUntil([&] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), u"Incorrect master password."_qs);
    // A depth of zero means no kit page was pushed after the refusal.
    EXPECT_EQ(pages().depth(), 0);

    // The right one: the kit page; the old kit fails, the new one opens; its confirmation
    // leads back to the settings.
    app->host().messages().hideMessage();
    press<FormDialog>(row("recoveryKitRegenerate"));
    // The right password this time; answer confirms with button 1.
    answer({kPassword}, 1);
    auto *page = qobject_cast<RecoveryKitScreen *>(pages().top());
    ASSERT_TRUE(page);
    // The page shows the kit in groups; joining them with '-' gives the same form as the fixture's
    // kit, which kitOpens accepts.
    const QString newKit = page->groups().join(u'-');
    EXPECT_NE(newKit, kit);
    EXPECT_EQ(message(), QString());
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(pages().depth(), 0);
    EXPECT_EQ(shell()->selectedIndex(), HomeShell::settings);
    // The renewal invalidated the old kit as the dialog warned.
    EXPECT_FALSE(kitOpens(kit));
    EXPECT_TRUE(kitOpens(newKit));
}

TEST_F(SettingsFlows, ANewKitReachesItsPageEvenWhenTheSettingsAreNoLongerShown)
{
    open();
    press<FormDialog>(row("recoveryKitRegenerate"));
    QTest::keyClicks(dialog()->field(0), kPassword);
    QTest::mouseClick(dialog()->button(1), Qt::LeftButton);
    // The tab is switched before settle, while the derivation still runs; the kit page must be
    // pushed all the same.
    shell()->select(HomeShell::vault); // while the keys are derived
    settle();
    auto *page = qobject_cast<RecoveryKitScreen *>(pages().top());
    ASSERT_TRUE(page);
    EXPECT_TRUE(kitOpens(page->groups().join(u'-')));
}

TEST_F(SettingsFlows, ALockDuringTheRenewalKeepsTheOldKitAndShowsNoKey)
{
    open();
    press<FormDialog>(row("recoveryKitRegenerate"));
    QTest::keyClicks(dialog()->field(0), kPassword);
    QTest::mouseClick(dialog()->button(1), Qt::LeftButton);
    // Locking right after confirming, before the renewal finishes, must leave no page and keep the
    // old kit working.
    rig.model->lock();
    settle();
    EXPECT_EQ(pages().depth(), 0);
    EXPECT_TRUE(kitOpens(kit));
}

TEST_F(SettingsFlows, TheKeyRowsWaitWhileAKeyOperationRuns)
{
    open();
    const char *keyRows[] = {"settingsChangeMaster", "paperVault", "recoveryKitRegenerate"};
    // The renewal is started on the model directly, not through the screen, and kept pending until
    // runTask; processEvents lets the rows react to the key-operation signal.
    auto renewing = rig.model->regenerateRecoveryKit(kPassword); // from elsewhere
    QCoreApplication::processEvents();
    for (const char *name : keyRows)
        EXPECT_FALSE(row(name)->isEnabled()) << name;
    // Auto-lock does not touch keys, so it stays usable during the renewal.
    EXPECT_TRUE(row("settingsAutoLock")->isEnabled());
    runTask(std::move(renewing));
    QCoreApplication::processEvents();
    for (const char *name : keyRows)
        EXPECT_TRUE(row(name)->isEnabled()) << name;

    // And while a flow of the screen runs (here: its dialog is open).
    press<FormDialog>(row("paperVault"));
    EXPECT_FALSE(row("recoveryKitRegenerate")->isEnabled());
    QTest::keyClick(dialog(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(row("recoveryKitRegenerate")->isEnabled());
    // Escape returns focus to the row that opened the dialog.
    EXPECT_EQ(QApplication::focusWidget(), row("paperVault"));
}

// ---- the paper vault ----

class PaperVault : public SettingsTest {
protected:
    // Items of every kind of state: one in the trash is printed too.
    void SetUp() override
    {
        // createVault returns the current kit; one item stays live and the second is deleted so it
        // sits in the trash, letting the tests check that trashed items are printed.
        SettingsTest::SetUp();
        kit = rig.createVault();
        rig.saveNew(u"Live item"_qs);
        const QString binned = rig.saveNew(u"Binned item"_qs);
        runTask(rig.model->deleteItem(binned));
        open(1000, 760);
    }

    // Runs the paper flow: the kit question answered with `button` (1 without, 2 with), the
    // master password when a kit is asked for.
    void run(int button, const QString &password = kPassword)
    {
        // ASSERT macros here return only from run, since it returns void; callers then check the
        // outcome on their own.
        FormDialog *question = press<FormDialog>(row("paperVault"));
        ASSERT_TRUE(question);
        EXPECT_EQ(question->titleLabel()->text(), u"Paper vault (PDF)"_qs);
        EXPECT_EQ(question->button(2)->text(), u"With a new kit"_qs);
        QTest::mouseClick(question->button(button), Qt::LeftButton);
        settle();
        // Only "with a new kit" asks for the master password, answered and confirmed with button
        // 1.
        if (button == 2) {
            ASSERT_TRUE(dialog());
            answer({password}, 1);
        }
        finish();
    }

    // Output PDFs go into a temporary directory removed with the fixture.
    QTemporaryDir out;
};

TEST_F(PaperVault, ADocumentWithANewKitCarriesTheKitThatNowOpensTheVault)
{
    struct Case {
        const char *name;
        std::optional<int> choice; // print, save, or dismissed
    };
    // Saving (1) and printing (0) are the two offer outcomes that put the kit on paper.
    for (const Case &c : {Case{"saved", 1}, Case{"printed", 0}}) {
        SCOPED_TRACE(c.name);
        app.reset(); // the check of the kits below locked the vault: a new window
        open(1000, 760);
        const QString path = out.filePath(QString::fromLatin1(c.name) + u".pdf"_qs);
        choice.answer = c.choice;
        save.answer = path;
        // Save and print both aim at the same path, so either outcome leaves the PDF where it is
        // read below.
        print.outputFile = path;
        const QString before = kit;
        run(2);
        EXPECT_EQ(save.suggestedName, u"corvane-paper-vault.pdf"_qs);
        EXPECT_EQ(pages().depth(), 0) << "the kit is on paper: no page shows it";
        EXPECT_EQ(message(), QString());
        const PdfFile pdf(path);
        const int last = pdf.pages();
        // The kit is read from the QR code on the last page and must be the full 64 characters.
        const QString printedKit = kitOfLink(pdf.qr(last));
        ASSERT_EQ(printedKit.size(), 64);
        if (!c.choice || *c.choice == 1) { // the printer gets pages drawn as pictures: no text
            // The link in the text layer shows a placeholder where the key would be, so the key
            // exists only in the QR code.
            EXPECT_TRUE(pdf.text(last).contains(u"corvane://recover?kit=%E2%80%A6"_qs)) << "the printed link hides the key";
            EXPECT_TRUE(pdf.text().contains(u"Binned item"_qs)) << "the trash is printed too";
        }
        EXPECT_FALSE(kitOpens(before));
        EXPECT_TRUE(kitOpens(printedKit));
        // The printed kit becomes the current one, so the next case's before is the kit now in
        // force.
        kit = printedKit;
    }
}

TEST_F(PaperVault, WithoutAKitTheCurrentKitStaysAndTheQrHoldsNoKey)
{
    const QString path = out.filePath(u"plain.pdf"_qs);
    choice.answer = 1;
    save.answer = path;
    // The recovery field of the stored document is kept so the check below can prove no renewal
    // happened.
    const VaultDocument before = rig.fileDocument();
    run(1);
    EXPECT_EQ(message(), QString());
    // The offer is shown exactly once.
    EXPECT_EQ(choice.calls, 1);
    ASSERT_TRUE(QFile::exists(path));
    const PdfFile pdf(path);
    // Without a kit the QR holds the bare recovery link with no kit query.
    EXPECT_EQ(pdf.qr(pdf.pages()), u"corvane://recover"_qs);
    EXPECT_EQ(rig.fileDocument().vaultKeyRecovery, before.vaultKeyRecovery);
    EXPECT_TRUE(kitOpens(kit));
}

TEST_F(PaperVault, AKitThatReachedNoPaperIsShownOrTakenBack)
{
    struct Case {
        const char *name;
        bool withKit;
        std::function<void(PaperVault &)> arrange;
        QString message;
        bool kitPage;      // the new kit on its own page
        bool newKitInForce;
    };
    const QString generic = u"Something went wrong. Try again."_qs;
    // The builder is replaced by one that throws before producing anything; the unreachable
    // co_return is what makes the lambda a coroutine returning a Task rather than an ordinary
    // function.
    const auto failingBuild = [](PaperVault &t) {
        t.screen()->setPaperVaultBuilder([](std::optional<QString>, std::vector<ItemData>, std::optional<QString>,
                                            PaperTexts) -> QCoro::Task<SecretBytes> {
            throw IoError("the PDF writer failed");
            co_return SecretBytes();
        });
    };
    // Dismissal or a cancelled print dialog keeps the new kit silently and shows no page. A failed
    // print or save shows the kit on its page with the generic message. A lock during the offer
    // undoes the renewal, so the old kit stays.
    const Case cases[] = {
        {"dismissed by the user", true, [](PaperVault &t) { t.choice.answer = std::nullopt; }, {}, false, true},
        {"print dialog cancelled", true, [](PaperVault &t) { t.choice.answer = 0; t.print.accept = false; }, {}, false, true},
        {"printing failed", true,
         [](PaperVault &t) {
             t.choice.answer = 0;
             t.print.outputFile = u"/nonexistent-folder/x.pdf"_qs;
         },
         generic, true, true},
        {"saving failed", true,
         [](PaperVault &t) {
             t.choice.answer = 1;
             t.save.answer = u"/nonexistent-folder/x.pdf"_qs;
         },
         generic, true, true},
        {"the document failed", true, failingBuild, generic, true, true},
        {"the document failed, no kit", false, failingBuild, generic, false, false},
        {"locked while the offer was open", true,
         [](PaperVault &t) {
             t.choice.answer = 1;
             t.choice.whileOpen = [&t] { t.rig.model->lock(); };
         },
         {}, false, false},
    };
    // A kit check or the lock case may leave the model locked, so each case unlocks first, then
    // rebuilds the window and resets every fake dialog.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (rig.model->state() != VaultState::unlocked)
            rig.unlock();
        app.reset();
        choice = {};
        print.accept = true;
        print.outputFile.clear();
        save.answer.reset();
        open(1000, 760);
        // Arranged after open so a replaced builder is set on the new window's screen.
        c.arrange(*this);
        const QString before = kit;
        // Captures the log of this run only; the undo line is searched below.
        LogCapture log;
        run(c.withKit ? 2 : 1);
        EXPECT_EQ(message(), c.message);
        auto *page = qobject_cast<RecoveryKitScreen *>(pages().top());
        EXPECT_EQ(page != nullptr, c.kitPage);
        const QString shown = page ? page->groups().join(u'-') : QString();
        // The kit page is popped so the next steps start from the settings.
        pages().popUntilFirst();
        app->host().messages().hideMessage();
        if (rig.model->state() != VaultState::unlocked)
            rig.unlock();
        // The old kit opens only when the new one did not stay in force.
        EXPECT_EQ(kitOpens(before), !c.newKitInForce);
        if (!shown.isEmpty()) {
            EXPECT_TRUE(kitOpens(shown));
            kit = shown;
        }
        if (!c.newKitInForce && c.withKit) {
            EXPECT_TRUE(log.containsText("recovery kit renewal undone"));
        }
        // A new kit that stayed in force but was printed nowhere leaves no known working kit,
        // which triggers the renewal below.
        if (c.newKitInForce && !page)
            kit = {}; // in force, but printed nowhere: the user renews again
        // Renewing through the settings gives a known kit, so the next case's before is
        // meaningful.
        if (kit.isEmpty()) {
            // The unlocks above made a new shell, which starts on the vault.
            shell()->select(HomeShell::settings);
            press<FormDialog>(row("recoveryKitRegenerate"));
            answer({kPassword}, 1);
            auto *renewed = qobject_cast<RecoveryKitScreen *>(pages().top());
            ASSERT_TRUE(renewed);
            kit = renewed->groups().join(u'-');
            pages().popUntilFirst();
        }
        settle();
    }
}

TEST_F(PaperVault, AWrongPasswordOrACancelledKitMakesNoDocument)
{
    choice.answer = 1;
    save.answer = out.filePath(u"never.pdf"_qs);
    run(2, u"not it"_qs);
    EXPECT_EQ(message(), u"Incorrect master password."_qs);
    // A wrong password stops the flow before the document offer is ever shown.
    EXPECT_EQ(choice.calls, 0);
    app->host().messages().hideMessage();

    press<FormDialog>(row("paperVault"));
    // Button 2 asks for a new kit, which opens the password dialog.
    QTest::mouseClick(dialog()->button(2), Qt::LeftButton);
    settle();
    QTest::mouseClick(dialog()->button(0), Qt::LeftButton); // the password dialog cancelled
    settle();
    EXPECT_EQ(choice.calls, 0);
    // Cancelling at the password step neither renews the kit nor offers a document.
    EXPECT_TRUE(kitOpens(kit));
}

} // namespace
} // namespace corvane
