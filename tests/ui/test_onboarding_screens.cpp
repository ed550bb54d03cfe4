// Welcome, vault creation, the recovery kit and the unlock screen, driven through their
// widgets against a model over a real vault file.
#include "test_onboarding_rig.h"

#include "core/base/errors.h"
#include "support/fake_dialogs.h"
#include "ui/framework/message_host.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/create_vault_screen.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/unlock_screen.h"
#include "ui/screens/welcome_screen.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/qr_view.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeChoiceDialog;
using testing::FakePrintDialog;
using testing::FakeSaveFileDialog;
using testing::kPassword;
using testing::kStrong;
using testing::LogCapture;
using testing::runTask;
using testing::spinUntil;
using testing::texts;

// ---- welcome and vault creation ----

class Onboarding : public testing::OnboardingTest {
protected:
    // Shows the window over the rig's model, which must be in the no-vault state so that the root
    // is the welcome screen, then presses its create button. It returns the creation form that is
    // pushed, or null if the top page is something else.
    CreateVaultScreen *openCreate()
    {
        show();
        QTest::mouseClick(rootAs<WelcomeScreen>()->createButton(), Qt::LeftButton);
        return topAs<CreateVaultScreen>();
    }
    // Note: the breach badge times its lookups on the rig's scheduler, which these tests
    // never advance while a form is open, so nothing leaves the machine.
    void fill(CreateVaultScreen *screen, const QString &password, const QString &confirm)
    {
        // Both fields are cleared first, so that a loop reusing one form starts each case from
        // empty rather than adding to the previous case's text. Typing key by key lets the form
        // react to each change, as the badge does.
        screen->passwordField()->clear();
        screen->confirmField()->clear();
        QTest::keyClicks(screen->passwordField(), password);
        QTest::keyClicks(screen->confirmField(), confirm);
    }
};

TEST_F(Onboarding, WelcomeLeadsToCreationAndToRestore)
{
    // A QPointer, so the test can tell whether the form object still exists after the page is
    // left.
    QPointer<CreateVaultScreen> create = openCreate();
    ASSERT_TRUE(create);
    EXPECT_TRUE(create->passwordField()->hasFocus());
    // What was typed goes with the page, at once, whichever way the page goes.
    fill(create, QStringLiteral("typed master password"), QStringLiteral("typed master"));
    // Going back pops the form. Depth 0 means nothing is left above the root route, the welcome
    // screen.
    QTest::mouseClick(create->findChild<TopBar *>()->backButton(), Qt::LeftButton);
    EXPECT_EQ(pages().depth(), 0);
    // The form is off the stack but its deletion is deferred, which is what lets the test check
    // that leaving emptied both fields.
    ASSERT_TRUE(create) << "removed, not yet deleted";
    EXPECT_TRUE(create->passwordField()->text().isEmpty());
    EXPECT_TRUE(create->confirmField()->text().isEmpty());

    // Restore pushes a page known here only by its object name.
    QTest::mouseClick(rootAs<WelcomeScreen>()->restoreButton(), Qt::LeftButton);
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->objectName(), u"adoptAccountScreen"_qs);
}

TEST_F(Onboarding, RefusedPasswordsCallNothing)
{
    struct Case {
        QString password;
        QString confirm;
        QString error;
    };
    CreateVaultScreen *create = openCreate();
    ASSERT_TRUE(create);
    // The second case is both mismatched and weak, so it shows that the mismatch is checked before
    // strength. The two twelve-letter cases and the thirteen-letter one in the next test mark the
    // edge of accepted strength.
    const Case cases[] = {
        {kStrong, kStrong + u"x"_qs, texts().createMasterMismatch()},
        {u"abc"_qs, u"abd"_qs, texts().createMasterMismatch()}, // the mismatch is told first
        {u"sunflower"_qs, u"sunflower"_qs, texts().createMasterTooWeak()},
        {u"qwhzmxvpbnfj"_qs, u"qwhzmxvpbnfj"_qs, texts().createMasterTooWeak()}, // 12 letters: 56 bits
        {QString(), QString(), texts().createMasterTooWeak()},
    };
    // One form is reused for every case. fill() clears it, and the error text is replaced on each
    // submit.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        fill(create, c.password, c.confirm);
        // Enter in the confirm field submits the form.
        QTest::keyClick(create->confirmField(), Qt::Key_Return);
        EXPECT_EQ(create->errorText(), c.error);
        EXPECT_FALSE(create->busy());
        EXPECT_EQ(rig.model->state(), VaultState::noVault);
    }
    // No case reached the store: the vault file is still empty after all five refusals.
    EXPECT_TRUE(rig.fileBytes().isEmpty());
}

TEST_F(Onboarding, OneCreationWhateverIsPressedWhileBusyAndTheKitOpensThatVault)
{
    CreateVaultScreen *create = openCreate();
    ASSERT_TRUE(create);
    // Thirteen random letters pass where twelve were refused, so this sits just over the strength
    // edge.
    fill(create, u"qwhzmxvpbnfjt"_qs, u"qwhzmxvpbnfjt"_qs); // 13 letters: 61 bits, accepted
    // The breach badge is given the typed password as it is entered.
    EXPECT_EQ(create->badge()->password(), u"qwhzmxvpbnfjt"_qs);
    // The first Enter starts the creation. Busy then disables the button and shows its spinner.
    QTest::keyClick(create->confirmField(), Qt::Key_Return);
    EXPECT_TRUE(create->busy());
    EXPECT_FALSE(create->createButton()->isEnabled());
    EXPECT_TRUE(create->createButton()->busy());
    // Two more Enters, on both fields, and a direct click while busy. None of them may start a
    // second creation.
    QTest::keyClick(create->confirmField(), Qt::Key_Return);
    QTest::keyClick(create->passwordField(), Qt::Key_Return);
    create->createButton()->click();

    // Creation runs asynchronously. The test waits until the kit page is on top.
    ASSERT_TRUE(spinUntil([&] { return topAs<RecoveryKitScreen>() != nullptr; }));
    auto *kit = topAs<RecoveryKitScreen>();
    // Depth 1: the kit took the form's place instead of stacking over it, so back cannot return to
    // the form.
    EXPECT_EQ(pages().depth(), 1); // the form is gone, no way back to it
    EXPECT_EQ(app->firstRoute()->objectName(), u"homeShell"_qs);
    const QStringList groups = kit->groups();
    // The key is shown as 13 groups of 4 characters, the same shape as the dashed key used in the
    // root tests.
    ASSERT_EQ(groups.size(), 13);
    for (const QString &g : groups)
        EXPECT_EQ(g.size(), 4);

    // The vault on disk opens with the key the page shows. The page overwrites its texts when
    // it goes, so the key is taken out of it first.
    const QString key = groups.join(u'-');
    // Destroying the window removes the kit page, which overwrites its texts as it goes. That is
    // why the key was joined into a string first.
    app.reset();
    // A fresh model over the same vault file, so the recovery below reads what creation wrote to
    // disk.
    rig.start();
    // Recovery with no email, the key the page showed and kPassword as the new master password.
    // Reaching the unlocked state proves that key opens the file.
    runTask(rig.model->recoverWithKit(std::nullopt, kPassword, key, std::nullopt));
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
}

TEST_F(Onboarding, AFailedCreationKeepsTheFormAndShowsTheGenericError)
{
    CreateVaultScreen *create = openCreate();
    ASSERT_TRUE(create);
    // Saves are broken before the submit, so creation's write fails.
    rig.breakSaves();
    fill(create, kStrong, kStrong);
    create->createButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !create->busy(); }));
    // The failure gives the generic error. Both fields keep their text and the button is enabled
    // again, so the user can retry on the same form.
    EXPECT_EQ(create->errorText(), texts().errorGeneric());
    EXPECT_EQ(create->passwordField()->text(), kStrong);
    EXPECT_EQ(create->confirmField()->text(), kStrong);
    EXPECT_TRUE(create->createButton()->isEnabled());
    EXPECT_EQ(topAs<CreateVaultScreen>(), create);
}

// ---- the recovery kit ----

class Kit : public testing::OnboardingTest {
protected:
    // Pushes a kit page over the fixture's key, with fake dialogs when a test passes them. The
    // window must already be shown, because pages() goes through app. It returns the top page as a
    // kit screen.
    RecoveryKitScreen *pushKit(const PdfOfferDialogs *dialogs = nullptr)
    {
        auto shown = pages().push(new RecoveryKitScreen(kit, dialogs));
        return topAs<RecoveryKitScreen>();
    }
    // The recovery key returned by rig.createVault(). It stays empty until a test sets it.
    QString kit;
};

TEST_F(Kit, ShowsTheKeyAndItsLinkWithTheEmailOnlyForALinkedVault)
{
    kit = rig.createVault();
    show();
    RecoveryKitScreen *page = pushKit();
    ASSERT_TRUE(page);
    // The page's groups are exactly the key split at its dashes.
    EXPECT_EQ(page->groups(), kit.split(u'-'));
    // A vault without a linked account yields a QR link with no email parameter.
    EXPECT_EQ(page->qrText(), recoveryLink(std::nullopt, kit));
    ASSERT_TRUE(page->qrView());
    EXPECT_TRUE(page->qrView()->valid());
    EXPECT_FALSE(page->qrText().contains(u"email="_qs));

    app.reset();
    // The account email is written into the vault file and the rig restarted. The same key now
    // gives a link that also carries the email.
    rig.editFileAndRestart([](VaultDocument &doc) { doc.accountEmail = u"ann@example.org"_qs; });
    show();
    page = pushKit();
    EXPECT_EQ(page->qrText(), recoveryLink(u"ann@example.org"_qs, kit));
}

TEST_F(Kit, ConfirmingLeadsToTheHomeShellWithNothingAbove)
{
    kit = rig.createVault();
    show();
    // A page below the kit, to show that confirming clears it too, not just the kit.
    auto below = pages().push(new QLabel(u"below"_qs));
    RecoveryKitScreen *page = pushKit();
    // Confirm pops every page and leaves the home shell alone as root.
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(pages().depth(), 0);
    EXPECT_EQ(app->firstRoute()->objectName(), u"homeShell"_qs);
}

// The key must not outlive the page: a label that lets its text be selected keeps a copy in a
// text document of its own, which the page cannot overwrite when it goes.
TEST_F(Kit, TheKeyGroupsHoldNoCopyThatCannotBeOverwritten)
{
    kit = rig.createVault();
    show();
    RecoveryKitScreen *page = pushKit();
    ASSERT_TRUE(page);
    auto *box = page->findChild<QWidget *>(u"recoveryKitKey"_qs);
    ASSERT_TRUE(box);
    const QList<QLabel *> labels = box->findChildren<QLabel *>();
    // One label per group of the key.
    ASSERT_EQ(labels.size(), 13);
    for (const QLabel *label : labels) {
        // A QLabel with selectable text gets a QTextDocument child holding its own copy. On
        // failure only the text's length is streamed, so the key never reaches the test log.
        EXPECT_EQ(label->findChild<QTextDocument *>(), nullptr) << label->text().size();
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

// The page opens with the focus on its first control (print), right after an Enter in the
// creation form: a held or repeated Enter, on print or on confirm, must neither take away the
// only sight of the key nor start a document. Space, the keyboard's press of a focused
// button, confirms.
TEST_F(Kit, AStrayEnterKeepsTheKeyInViewAndSpaceConfirms)
{
    kit = rig.createVault();
    show();
    RecoveryKitScreen *page = pushKit();
    ASSERT_TRUE(page);
    // The first control has the focus on open, so a held Enter from the creation form lands on
    // print.
    EXPECT_EQ(QApplication::focusWidget(), page->printButton());
    // Return and keypad Enter are sent to both buttons. The page stays on top and no document
    // offer starts.
    for (QPushButton *button : {page->printButton(), page->confirmButton()}) {
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Enter);
    }
    EXPECT_EQ(topAs<RecoveryKitScreen>(), page);
    EXPECT_FALSE(page->offering());
    // Space presses the focused confirm button, which clears the stack down to the home shell.
    QTest::keyClick(page->confirmButton(), Qt::Key_Space);
    EXPECT_EQ(pages().depth(), 0);
    EXPECT_EQ(app->firstRoute()->objectName(), u"homeShell"_qs);
}

TEST_F(Kit, ADocumentThatCannotBeWrittenIsReportedAndADismissalIsNot)
{
    kit = rig.createVault();
    show();
    FakeChoiceDialog choice;
    FakePrintDialog print;
    FakeSaveFileDialog save;
    // Fake choice, print and save dialogs injected into the page, so each answer and call count is
    // set and read by the test.
    const PdfOfferDialogs dialogs{choice, print, save};
    RecoveryKitScreen *page = pushKit(&dialogs);
    MessageHost &messages = app->host().messages();

    // No answer to the choice dialog stands for a dismissal. It must end the offer without any
    // message.
    choice.answer = std::nullopt;
    QTest::mouseClick(page->printButton(), Qt::LeftButton);
    // The offer is awaited for up to 30 s, since producing the document may take a while.
    ASSERT_TRUE(spinUntil([&] { return !page->offering(); }, 30s));
    EXPECT_EQ(choice.calls, 1);
    EXPECT_FALSE(messages.showing());

    // Choice 1 leads to the save dialog, as the suggested name checked below shows. The path is in
    // a folder that does not exist, so the write fails.
    choice.answer = 1;
    save.answer = rig.dir.filePath(u"no-such-folder/kit.pdf"_qs);
    QTest::mouseClick(page->printButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !page->offering(); }, 30s));
    EXPECT_EQ(save.suggestedName, texts().recoveryKitFileName() + u".pdf"_qs);
    EXPECT_TRUE(messages.showing());
    EXPECT_EQ(messages.text(), texts().errorGeneric());

    // The earlier error is hidden, so the check after the third press reflects only that press.
    messages.hideMessage();
    const QString target = rig.dir.filePath(u"kit.pdf"_qs);
    save.answer = target;
    QTest::mouseClick(page->printButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !page->offering(); }, 30s));
    // The counts add up over the three presses: three choices, but only two saves, because the
    // dismissal never reached the save dialog.
    EXPECT_EQ(choice.calls, 3);
    EXPECT_EQ(save.calls, 2);
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_FALSE(messages.showing());
}

// ---- the unlock screen ----

class Unlock : public testing::OnboardingTest {
protected:
    // Reuses the model when it is already locked, and otherwise builds a locked vault. EXPECT is
    // used rather than ASSERT because gtest allows fatal assertions only in functions returning
    // void.
    UnlockScreen *showLocked()
    {
        if (!rig.model || rig.model->state() != VaultState::locked)
            rig.lockedVault();
        show();
        UnlockScreen *screen = rootAs<UnlockScreen>();
        EXPECT_TRUE(screen);
        return screen;
    }
    // Replaces the field's text with the given password and submits it. It returns once the
    // attempt is over: either the unlock screen is no longer the root (success replaced it) or it
    // stopped being busy.
    void attempt(UnlockScreen *screen, const QString &password)
    {
        screen->passwordField()->clear();
        QTest::keyClicks(screen->passwordField(), password);
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return !rootAs<UnlockScreen>() || !screen->busy(); }));
    }
};

TEST_F(Unlock, AnEmptyFieldStartsNothingAndEnterDuringAnAttemptCountsOnce)
{
    UnlockScreen *screen = showLocked();
    // With an empty field, neither Enter nor a click starts an attempt, and the rig's notified
    // counter stays at zero.
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    screen->unlockButton()->click();
    EXPECT_FALSE(screen->busy());
    EXPECT_EQ(rig.notified, 0);

    QTest::keyClicks(screen->passwordField(), u"wrong password"_qs);
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(screen->unlockButton()->isEnabled());
    // A second Enter while the first attempt runs is swallowed, so exactly one failed unlock is
    // counted.
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(rig.model->failedUnlocks(), 1);
}

TEST_F(Unlock, AWrongPasswordKeepsTheTextAndTheFocusAndShakes)
{
    UnlockScreen *screen = showLocked();
    EXPECT_TRUE(screen->passwordField()->hasFocus());
    // Before any attempt, the status shows the auto-lock note for the rig's setting of 5, the 300
    // s used by the lifecycle test.
    EXPECT_EQ(screen->statusLabel()->text(), texts().unlockAutoLockNote(5));
    attempt(screen, u"wrong password"_qs);
    EXPECT_EQ(screen->passwordField()->text(), u"wrong password"_qs);
    EXPECT_TRUE(screen->passwordField()->hasFocus());
    EXPECT_TRUE(screen->shaking());
    EXPECT_EQ(screen->statusLabel()->text(), texts().unlockWrongPassword());
    // The wrong-password status is tagged with the danger tone through a dynamic property.
    EXPECT_EQ(screen->statusLabel()->property("tone").toString(), u"danger"_qs);

    // The right password replaces the unlock screen with the home shell.
    attempt(screen, kPassword);
    EXPECT_EQ(app->firstRoute()->objectName(), u"homeShell"_qs);
}

// A vault file whose derivation parameters would cost gigabytes or minutes (4 GiB, 64 passes,
// 64 lanes) is refused before any memory is taken: the screen says that the file asks for more
// than the program allows (no retry could open it), and the log names the refused parameter.
TEST_F(Unlock, DerivationParametersPastTheBoundsFailAtOnceAndAreLogged)
{
    rig.lockedVault();
    // Argon2id with 4194304 KiB of memory (4 GiB), 64 passes and 64 lanes. The log line shows
    // lanes as the parameter refused.
    rig.editFileAndRestart([](VaultDocument &d) { d.kdf = KdfParams{"argon2id", 4194304, 64, 64}; });
    UnlockScreen *screen = showLocked();
    LogCapture log;
    attempt(screen, kPassword);
    EXPECT_EQ(screen->statusLabel()->text(), texts().unlockKdfRefused());
    EXPECT_EQ(log.count("corvane: unlock failed: KdfException(kdf parameter p (lanes) out of range: 64"), 1);
    // The refusal leaves the vault locked.
    EXPECT_EQ(rig.model->state(), VaultState::locked);

}

TEST_F(Unlock, TheThirdFailureWaitsThirtySecondsCountingDown)
{
    UnlockScreen *screen = showLocked();
    // Three wrong attempts in a row start the wait, which disables both field and button.
    for (int i = 0; i < 3; ++i)
        attempt(screen, u"wrong password"_qs);
    EXPECT_FALSE(screen->passwordField()->isEnabled());
    EXPECT_FALSE(screen->unlockButton()->isEnabled());

    struct Step {
        std::chrono::milliseconds advance;
        qint64 shown;
    };
    // The advances add up, and the shown seconds round up. 0 ms gives 30. 1000 ms gives 29. 1500
    // ms leaves 28.5, still 29. 29000 ms leaves 1. 29999 ms leaves 1 ms, still shown as 1.
    const Step steps[] = {{0ms, 30}, {1000ms, 29}, {500ms, 29}, {27500ms, 1}, {999ms, 1}};
    for (const Step &s : steps) {
        rig.scheduler.advance(s.advance);
        EXPECT_EQ(screen->statusLabel()->text(), texts().unlockRetryIn(s.shown));
    }
    // Typing into the disabled field and pressing Enter during the wait starts nothing.
    QTest::keyClicks(screen->passwordField(), u"ignored"_qs);
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    EXPECT_FALSE(screen->busy());

    // 2 ms more brings the total to 30001 ms, past the 30 s wait. The controls come back, the
    // countdown stops and the status returns to the wrong-password message.
    rig.scheduler.advance(2ms); // the wait is over
    EXPECT_TRUE(screen->passwordField()->isEnabled());
    EXPECT_TRUE(screen->unlockButton()->isEnabled());
    EXPECT_FALSE(screen->ticking());
    EXPECT_EQ(screen->statusLabel()->text(), texts().unlockWrongPassword());
    // The ignored attempt is not counted: the tally stays at three.
    EXPECT_EQ(rig.model->failedUnlocks(), 3);
}

TEST_F(Unlock, BiometricUnlockIsOfferedAndPromptedOnlyWithACopyOfTheKey)
{
    struct Case {
        const char *what;
        bool enabled;
        bool keepCopy;
        bool answer;
        bool offered;
        int prompts;
        bool unlocks;
    };
    const Case cases[] = {
        {"off", false, true, true, false, 0, false},
        {"on without a copy", true, false, true, false, 0, false},
        {"on, prompt cancelled", true, true, false, true, 1, false},
        {"on, prompt accepted", true, true, true, true, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from scratch. The window, model, vault file and the secure store's
        // biometric key copy are all removed, and the preference and the prompt's answer and call
        // count are set anew.
        app.reset();
        rig.model.reset();
        QFile::remove(rig.vaultPath());
        runTask(rig.secure->remove(kBioVaultKey));
        rig.prefs.setValue(u"biometricsEnabled"_qs, c.enabled);
        rig.prompt = {c.answer, 0};
        rig.lockedVault();
        // For the case without a copy, the copy made with the locked vault is removed before the
        // window opens.
        if (!c.keepCopy)
            runTask(rig.secure->remove(kBioVaultKey));
        show(); // the prompt may open and unlock while the window comes up
        // A QPointer, because an accepted prompt unlocks the vault and the unlock screen goes
        // away.
        QPointer<UnlockScreen> screen = rootAs<UnlockScreen>();
        // The probe of biometric support is asynchronous. The test waits until it reports done, or
        // until the screen is already gone.
        ASSERT_TRUE(spinUntil([&] { return !screen || screen->biometricProbeDone(); }));
        ASSERT_TRUE(spinUntil([&] { return !c.unlocks || rig.model->state() == VaultState::unlocked; }));
        EXPECT_EQ(rig.prompt.asked, c.prompts);
        EXPECT_EQ(rig.model->state(), c.unlocks ? VaultState::unlocked : VaultState::locked);
        // When the vault stays locked, the button is visible exactly when biometrics are offered,
        // and the password field stays usable in every case.
        if (!c.unlocks) {
            ASSERT_TRUE(screen);
            EXPECT_EQ(screen->biometricOffered(), c.offered);
            EXPECT_EQ(screen->biometricButton()->isVisible(), c.offered);
            EXPECT_TRUE(screen->passwordField()->isEnabled());
        }
    }
}

TEST_F(Unlock, RecoveryIsOfferedOnlyWhenPossibleAndOpensWithTheAccountEmail)
{
    struct Case {
        const char *what;
        bool recoveryCopy;
        std::optional<QString> email;
        bool offered;
    };
    const Case cases[] = {
        {"local recovery copy", true, std::nullopt, true},
        {"linked account only", false, u"ann@example.org"_qs, true},
        {"neither", false, std::nullopt, false},
    };
    // One vault serves all cases. The edits add up on that one file, so the local-copy case must
    // come first: later cases delete the recovery copy.
    rig.createVault();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        app.reset();
        rig.editFileAndRestart([&](VaultDocument &doc) {
            if (!c.recoveryCopy)
                doc.vaultKeyRecovery.reset();
            doc.accountEmail = c.email;
        });
        UnlockScreen *screen = showLocked();
        // "Forgot" is shown only when recovery is possible. Pressing it opens the recovery page
        // with the account email, or none.
        EXPECT_EQ(screen->forgotButton()->isVisible(), c.offered);
        if (c.offered) {
            QTest::mouseClick(screen->forgotButton(), Qt::LeftButton);
            auto *page = topAs<RecoverScreen>();
            ASSERT_TRUE(page);
            EXPECT_EQ(page->givenEmail(), c.email);
        }
    }
}

TEST_F(Unlock, SubtitleCountsLiveItemsAndShowsTheEmailAsPlainText)
{
    rig.createVault();
    const QString keep = rig.saveNew(u"kept"_qs);
    // Two items are saved and then deleted, so the subtitle's count of 1 shows deleted items are
    // left out.
    for (const char *name : {"gone 1", "gone 2"})
        runTask(rig.model->deleteItem(rig.saveNew(QString::fromLatin1(name))));
    // The model is locked here, so showLocked() reuses it rather than building a new locked vault
    // without these items.
    rig.model->lock();
    UnlockScreen *screen = showLocked();
    EXPECT_EQ(screen->subtitleLabel()->text(), texts().unlockSubtitle(texts().appName(), 1));

    app.reset();
    // An email containing markup. The subtitle label is in plain text format, so the tags appear
    // literally instead of being rendered.
    const QString markup = u"<b>ann</b>@example.org"_qs;
    rig.editFileAndRestart([&](VaultDocument &doc) { doc.accountEmail = markup; });
    screen = showLocked();
    EXPECT_EQ(screen->subtitleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(screen->subtitleLabel()->text().startsWith(markup));
    (void)keep;
}

} // namespace
} // namespace corvane
