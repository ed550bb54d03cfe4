// Deleting the cloud account from the account page, against the loopback test service: the
// two steps, the refusals and their texts, keeping or erasing the vault (the message both
// times, also when the erasure's lock takes the dialog away), a local failure after the
// service deleted the account, an answer lost after the service deleted it, and the dialog's
// keyboard rules.
#include "test_account_rig.h"

#include "platform/links.h"
#include "ui/framework/text_field.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/settings/delete_account.h"
#include "ui/screens/welcome_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

namespace corvane {
namespace {

using testing::AccountWorld;
using testing::countRequests;
using testing::kEmail;
using testing::kOtherPassword;
using testing::kPassword;
using testing::spinUntil;
using testing::texts;

class DeleteAccountTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ui(); }
};

// This device's vault linked to an account (with authenticator codes when asked), the
// account page open and the deletion dialog shown from its button.
struct Deleting {
    AccountWorld w;
    AccountScreen *screen = nullptr;
    DeleteAccountDialog *dialog = nullptr;

    explicit Deleting(bool totp, QSize window = {900, 760})
    {
        w.rig.createVault();
        testing::link(w.rig, w.cloud);
        if (totp) {
            testing::runTask(w.rig.model->api().totpSetup());
            testing::runTask(w.rig.model->api().totpEnable(QString::fromStdString(w.cloud.totpCode(kEmail))));
        }
        screen = w.open(window);
        QTest::mouseClick(screen->deleteButton(), Qt::LeftButton);
        dialog = w.dialog<DeleteAccountDialog>();
    }

    // Types `password` (and `code` when the field shows) and presses Enter in the field last
    // typed in; waits until the deletion has answered.
    void confirm(const QString &password, const QString &code = {})
    {
        dialog->passwordField()->setText(password);
        QLineEdit *last = dialog->passwordField();
        if (dialog->codeField()->isVisible()) {
            dialog->codeField()->setText(code);
            last = dialog->codeField();
        }
        QPointer<DeleteAccountDialog> shown = dialog;
        QTest::keyClick(last, Qt::Key_Return);
        spinUntil([&] { return !shown || !shown->busy(); });
    }
};

TEST_F(DeleteAccountTest, RefusalsKeepTheConfirmStepWithTheirTextsThenKeepingTheVaultSaysSo)
{
    Deleting d(false);
    DeleteAccountDialog *dialog = d.dialog;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->bodyLabel()->text(), texts().accountDeleteBody(kEmail));
    EXPECT_TRUE(dialog->keepOption()->isChecked());
    EXPECT_FALSE(dialog->passwordField()->isVisible());
    EXPECT_FALSE(dialog->confirmButton()->isVisible());
    const int firstHeight = dialog->parentWidget()->height();
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->confirmStep());
    EXPECT_TRUE(dialog->passwordField()->isVisible());
    EXPECT_TRUE(dialog->passwordField()->hasFocus());
    EXPECT_FALSE(dialog->codeField()->isVisible());
    EXPECT_FALSE(dialog->continueButton()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return dialog->parentWidget()->height() > firstHeight; })) << "the card grows with the step";

    // An empty password does nothing at all. (The page's own status and device reads may still
    // be arriving on a loaded machine, so only the deletion's requests are counted.)
    d.w.cloud.clearRequests();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->busy());
    EXPECT_EQ(dialog->errorText(), QString());
    EXPECT_EQ(countRequests(d.w.cloud, "POST", "/v1/auth/prelogin"), 0);
    EXPECT_EQ(countRequests(d.w.cloud, "DELETE", "/v1/account"), 0);

    struct Case {
        const char *what;
        std::function<void()> arrange;
        QString password;
        QString error;
    };
    const Case cases[] = {
        {"wrong password before any code field", [] {}, kOtherPassword, texts().unlockWrongPassword()},
        {"a refusal without a text of its own",
         [&] { d.w.cloud.scriptNext("DELETE", "/v1/account", {503, R"({"error": {"code": "http_503", "message": ""}})"}); },
         kPassword, texts().errorGeneric() + u" (http_503)"_qs},
        {"an answer of the wrong shape", [&] { d.w.cloud.scriptNext("POST", "/v1/auth/prelogin", {200, "{}"}); }, kPassword,
         texts().errorGeneric() + u" (TypeError)"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        d.confirm(c.password);
        ASSERT_TRUE(d.w.dialog<DeleteAccountDialog>() == dialog) << "a refusal keeps the dialog";
        EXPECT_EQ(dialog->errorText(), c.error);
        EXPECT_TRUE(dialog->errorLabel()->isVisible());
        EXPECT_TRUE(dialog->confirmStep());
        EXPECT_FALSE(dialog->codeField()->isVisible());
        EXPECT_TRUE(dialog->cancelButton()->isEnabled());
        EXPECT_TRUE(d.w.rig.model->linked());
    }

    d.confirm(kPassword);
    ASSERT_TRUE(spinUntil([&] { return !d.w.dialog<DeleteAccountDialog>() && d.w.pages().depth() == 0; }));
    EXPECT_TRUE(d.w.messages().showing());
    EXPECT_EQ(d.w.messages().text(), texts().accountDeleteDone());
    EXPECT_TRUE(d.w.cloud.snapshot(kEmail).is_null());
    EXPECT_EQ(d.w.rig.model->state(), VaultState::unlocked);
    EXPECT_FALSE(d.w.rig.model->linked());
}

TEST_F(DeleteAccountTest, AnAccountWithCodesAsksForOneAndErasingTheVaultStillSaysItIsDeleted)
{
    Deleting d(true);
    DeleteAccountDialog *dialog = d.dialog;
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->warningLabel()->isVisible());
    QTest::mouseClick(dialog->wipeOption(), Qt::LeftButton);
    EXPECT_TRUE(dialog->wipeLocal());
    EXPECT_TRUE(dialog->warningLabel()->isVisible()) << "the warning shows at once";
    EXPECT_EQ(d.w.dialog<DeleteAccountDialog>(), dialog) << "choosing never closes";
    QTest::mouseClick(dialog->keepOption(), Qt::LeftButton);
    EXPECT_FALSE(dialog->warningLabel()->isVisible());
    QTest::mouseClick(dialog->wipeOption(), Qt::LeftButton);
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);

    struct Case {
        const char *what;
        QString password;
        std::function<QString()> code;
        QString error;
    };
    const Case cases[] = {
        {"the first attempt asks for the code", kPassword, [] { return QString(); }, texts().totpRequired()},
        {"an empty code asks again", kPassword, [] { return QString(); }, texts().totpRequired()},
        {"a wrong code", kPassword, [] { return u"000000"_qs; }, texts().authInvalidCode()},
        {"a wrong password once the field shows", kOtherPassword, [&] { return QString::fromStdString(d.w.cloud.totpCode(kEmail)); },
         texts().authInvalidCredentials()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        d.confirm(c.password, c.code());
        EXPECT_EQ(dialog->errorText(), c.error);
        EXPECT_TRUE(dialog->codeField()->isVisible()) << "the code field stays once shown";
        EXPECT_TRUE(dialog->totpNeeded());
        EXPECT_EQ(d.w.rig.model->state(), VaultState::unlocked);
    }
    EXPECT_TRUE(dialog->codeField()->hasFocus() || dialog->passwordField()->hasFocus());

    // Erasing locks the vault, and the lock takes the dialog away before the deletion ends:
    // the message comes all the same, over the welcome screen.
    d.confirm(kPassword, QString::fromStdString(d.w.cloud.totpCode(kEmail)));
    ASSERT_TRUE(spinUntil([&] { return d.w.rig.model->state() == VaultState::noVault && d.w.messages().showing(); }));
    EXPECT_EQ(d.w.messages().text(), texts().accountDeleteDone());
    EXPECT_EQ(d.w.pages().depth(), 0);
    EXPECT_EQ(d.w.overlays().count(), 0);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<WelcomeScreen *>(d.w.app->firstRoute()) != nullptr; }));
    EXPECT_FALSE(QFile::exists(d.w.rig.vaultPath()));
    EXPECT_TRUE(d.w.cloud.snapshot(kEmail).is_null());
}

TEST_F(DeleteAccountTest, ALocalFailureAfterTheServiceDeletedTheAccountIsADeletionThatSaysSo)
{
    Deleting d(false);
    ASSERT_TRUE(d.dialog);
    QTest::mouseClick(d.dialog->continueButton(), Qt::LeftButton);
    d.w.rig.breakSaves();
    d.confirm(kPassword);
    ASSERT_TRUE(spinUntil([&] { return d.w.messages().showing(); }));
    EXPECT_EQ(d.w.messages().text(), texts().accountDeleteNotSaved());
    EXPECT_EQ(d.w.pages().depth(), 0);
    EXPECT_FALSE(d.w.rig.model->linked());
    d.w.rig.repairSaves();
}

// The service deletes the account but its answer is lost: the dialog says "offline" and
// stays. Then the deletion is finished by whatever meets the account's vanished session: a
// retry from the dialog (the usual message), or a synchronisation while the dialog waits
// (the window closes the dialog and says the same). A session refused without a deletion
// sent signs the vault out instead, and the dialog, having nothing left to delete, closes.
TEST_F(DeleteAccountTest, ALostAnswerEndsAsADeletionAndARefusedSessionAsASignOut)
{
    enum class Next { retry, sync, refusedWithoutDeletion };
    for (const Next next : {Next::retry, Next::sync, Next::refusedWithoutDeletion}) {
        SCOPED_TRACE(int(next));
        Deleting d(false);
        ASSERT_TRUE(d.dialog);
        d.w.settleRequests(); // the page's own reads are answered before the service is arranged
        QPointer<DeleteAccountDialog> dialog = d.dialog;
        QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
        ApiLimits limits;
        limits.headerTimeout = std::chrono::milliseconds(300);
        d.w.rig.model->api().setLimits(limits);
        if (next == Next::refusedWithoutDeletion) {
            d.w.cloud.expireAccessTokens();
            d.w.cloud.scriptNext("POST", "/v1/auth/refresh", {401, R"({"error":{"code":"invalid_token","message":""}})"});
        } else {
            d.w.cloud.scriptNext("DELETE", "/v1/account", {.mode = testing::FakeCloud::Mode::serveThenStall});
        }
        d.confirm(kPassword);
        if (next == Next::refusedWithoutDeletion) {
            ASSERT_TRUE(spinUntil([&] { return !d.w.dialog<DeleteAccountDialog>() && d.w.messages().showing(); }));
            EXPECT_EQ(d.w.messages().text(), texts().accountSessionEnded());
            EXPECT_FALSE(d.w.cloud.snapshot(kEmail).is_null());
            EXPECT_FALSE(d.w.rig.model->linked());
            EXPECT_TRUE(spinUntil([&] { return !d.screen->signedInLayout(); })) << "the page offers the sign-in";
            continue;
        }
        ASSERT_EQ(d.w.dialog<DeleteAccountDialog>(), dialog.data());
        EXPECT_EQ(dialog->errorText(), texts().errorOffline());
        EXPECT_TRUE(d.w.cloud.snapshot(kEmail).is_null());
        EXPECT_TRUE(d.w.rig.model->linked());
        d.w.cloud.releaseStalls();

        if (next == Next::retry)
            d.confirm(kPassword);
        else
            testing::runTask(d.w.rig.model->syncNow());
        ASSERT_TRUE(spinUntil([&] { return !d.w.dialog<DeleteAccountDialog>() && d.w.messages().showing(); }));
        EXPECT_EQ(d.w.messages().text(), texts().accountDeleteDone());
        EXPECT_FALSE(d.w.rig.model->linked());
        EXPECT_EQ(d.w.rig.model->state(), VaultState::unlocked);
        if (next == Next::retry) {
            EXPECT_EQ(d.w.pages().depth(), 0) << "back to the first page, as after any deletion";
        }
    }
}

TEST_F(DeleteAccountTest, EscapeCancelsButAClickBesideItDoesNotAndNothingWhileBusy)
{
    Deleting d(false);
    QPointer<DeleteAccountDialog> dialog = d.dialog;
    ASSERT_TRUE(dialog);
    // A click on the scrim outside the card.
    QWidget *layer = dialog->parentWidget()->parentWidget();
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(d.w.dialog<DeleteAccountDialog>(), dialog.data());

    QUrl opened;
    detail::resetLinkOpenerForTesting();
    installLinkOpener([&opened](QUrl link) -> QCoro::Task<bool> {
        opened = link;
        co_return true;
    });
    QTest::mouseClick(dialog->webButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, CorvaneLinks::get().deleteAccount);
    detail::resetLinkOpenerForTesting();

    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    // Hold the deletion's first request so that the dialog stays busy.
    d.w.cloud.scriptNext("POST", "/v1/auth/prelogin", {200, "", "", {}, testing::FakeCloud::Mode::holdThenServe});
    d.w.cloud.clearRequests();
    dialog->passwordField()->setText(kPassword);
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(dialog->busy());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(dialog->passwordField()->isEnabled());
    EXPECT_TRUE(dialog->confirmButton()->busy());
    QTest::keyClick(dialog->confirmButton(), Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(d.w.dialog<DeleteAccountDialog>(), dialog.data()) << "nothing while busy";
    d.w.cloud.scriptNext("DELETE", "/v1/account", {503, ""});
    ASSERT_TRUE(spinUntil([&] { return countRequests(d.w.cloud, "POST", "/v1/auth/prelogin") == 1; }));
    d.w.cloud.releaseStalls();
    ASSERT_TRUE(spinUntil([&] { return !dialog->busy(); }));
    EXPECT_EQ(dialog->errorText(), texts().errorGeneric() + u" (http_503)"_qs);

    QPointer<TextField> password = dialog->passwordField();
    QTest::keyClick(dialog->passwordField(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !d.w.dialog<DeleteAccountDialog>(); }));
    if (password) {
        EXPECT_EQ(password->text(), QString()) << "the password goes with the dialog";
    }
    EXPECT_TRUE(spinUntil([&] { return d.screen->deleteButton()->hasFocus(); })) << "focus back on the button that opened it";
    EXPECT_TRUE(d.w.rig.model->linked());
    EXPECT_EQ(d.w.pages().depth(), 1);
}

// The widgets Tab reaches from the focus in force, one lap round the card.
QList<QWidget *> tabLap(QWidget *start)
{
    QList<QWidget *> seen;
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        seen.append(now);
        if (now == start)
            break;
    }
    return seen;
}

TEST_F(DeleteAccountTest, TabGoesThroughTheControlsInOrderOnBothSteps)
{
    Deleting d(false);
    DeleteAccountDialog *dialog = d.dialog;
    ASSERT_TRUE(dialog->keepOption()->hasFocus());
    const QList<QWidget *> choice{dialog->webButton(), dialog->cancelButton(), dialog->continueButton(), dialog->keepOption()};
    EXPECT_EQ(tabLap(dialog->keepOption()), choice);
    // The other option is reached with the arrows, as in any radio group.
    QTest::keyClick(dialog->keepOption(), Qt::Key_Down);
    ASSERT_TRUE(dialog->wipeOption()->hasFocus());
    EXPECT_EQ(tabLap(dialog->wipeOption()),
              (QList<QWidget *>{dialog->webButton(), dialog->cancelButton(), dialog->continueButton(), dialog->wipeOption()}));

    QTest::keyClick(dialog->continueButton(), Qt::Key_Space);
    ASSERT_TRUE(dialog->passwordField()->hasFocus());
    EXPECT_EQ(tabLap(dialog->passwordField()), (QList<QWidget *>{dialog->webButton(), dialog->cancelButton(),
                                                                   dialog->confirmButton(), dialog->wipeOption(),
                                                                   dialog->passwordField()}));
}

TEST_F(DeleteAccountTest, TheCardTakesTheHeightItNeedsAndScrollsFromTheTitleOnlyWhenLower)
{
    for (const QSize window : {QSize(1280, 800), QSize(720, 560)}) {
        Deleting d(false, window);
        DeleteAccountDialog *dialog = d.dialog;
        auto *scroll = dialog->findChild<QScrollArea *>();
        ASSERT_TRUE(scroll);
        const bool roomy = window.height() == 800;
        for (const bool confirmStep : {false, true}) {
            if (confirmStep) {
                QTest::mouseClick(dialog->wipeOption(), Qt::LeftButton);
                QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
            }
            QCoreApplication::processEvents();
            const QString at = QStringLiteral("%1x%2 %3").arg(window.width()).arg(window.height()).arg(confirmStep ? "confirm" : "choice");
            // All of it in reach: in view, or behind a bar to scroll with.
            EXPECT_TRUE(scroll->verticalScrollBar()->isVisible() || scroll->widget()->height() <= scroll->viewport()->height())
                << at.toStdString();
            EXPECT_LE(dialog->parentWidget()->geometry().bottom(), window.height()) << at.toStdString();
            if (roomy) {
                EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << at.toStdString();
                EXPECT_GE(scroll->viewport()->height(), scroll->widget()->height()) << at.toStdString();
            }
            if (!confirmStep) {
                EXPECT_EQ(scroll->verticalScrollBar()->value(), 0) << at.toStdString();
            }
        }
    }
}

} // namespace
} // namespace corvane
