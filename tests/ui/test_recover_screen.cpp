// The recovery screen driven through its widgets: from the unlock screen of a local vault,
// from a recovery link, and through the account of the loopback test service with its
// second-factor round; typed secrets are gone once the page is.
#include "core/test_cloud_rig.h"
#include "test_onboarding_rig.h"

#include "core/crypto/recovery_key.h"
#include "ui/framework/message_host.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/unlock_screen.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/strength_gauge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

namespace corvane {
namespace {

using testing::accountSeedOf;
using testing::attach;
using testing::countRequests;
using testing::FakeCloud;
using testing::kEmail;
using testing::kPassword;
using testing::kStrong;
using testing::runTask;
using testing::spinUntil;
using testing::texts;

class Recover : public testing::OnboardingTest {
protected:
    // The unlock screen of the rig's locked vault, then its "Forgot password".
    RecoverScreen *openFromUnlock()
    {
        show();
        auto *unlock = rootAs<UnlockScreen>();
        // gtest's ASSERT macros only work in functions returning void, so this helper uses EXPECT
        // and returns null by hand; each caller then ASSERTs on the returned screen.
        EXPECT_TRUE(unlock && unlock->forgotButton()->isVisible());
        if (!unlock)
            return nullptr;
        // The click pushes the recovery page over the unlock screen, so the caller gets it from
        // the top of the page stack, not from the root.
        QTest::mouseClick(unlock->forgotButton(), Qt::LeftButton);
        return topAs<RecoverScreen>();
    }

    // Empties all three fields before typing, so a loop can refill the same screen between cases.
    // Typing key by key, rather than setting the text, sends the edit signals the gauge, the badge
    // and the error handling react to.
    static void fill(RecoverScreen *s, const QString &kit, const QString &password, const QString &confirm)
    {
        s->kitField()->clear();
        s->passwordField()->setText(QString());
        s->confirmField()->setText(QString());
        QTest::keyClicks(s->kitField(), kit);
        QTest::keyClicks(s->passwordField(), password);
        QTest::keyClicks(s->confirmField(), confirm);
    }

    // Runs the model's password check to completion. A recovery test calls it twice: the new
    // password must open the vault and the old one must not.
    bool opensWith(const QString &password)
    {
        return runTask(rig.model->verifyMasterPassword(password));
    }
};

TEST_F(Recover, ALocalVaultRecoversFromItsOwnCopyWithoutAnEmail)
{
    // The rig locks a fresh local vault and hands back its recovery key, which is the kit typed
    // below.
    const QString kit = rig.lockedVault();
    RecoverScreen *screen = openFromUnlock();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->emailShown()) << "a vault of no account has nothing to do with an e-mail";
    EXPECT_FALSE(screen->emailField()->isVisible());
    EXPECT_TRUE(screen->kitField()->hasFocus());
    EXPECT_FALSE(screen->codeField()->isVisible());

    // What the fields last held, seen from outside, whenever the page is deleted.
    QString lastPassword = u"unset"_qs;
    // A non-empty start value, so an empty string at the end shows the field was really emptied
    // and not just left untouched.
    QString lastKit = u"unset"_qs;
    QObject::connect(screen->passwordField(), &QLineEdit::textChanged, [&](const QString &t) { lastPassword = t; });
    // The plain-text edit's textChanged carries no text, so the lambda reads the field itself. The
    // field is also the context, so the connection ends when the field is deleted.
    QObject::connect(screen->kitField(), &QPlainTextEdit::textChanged, screen->kitField(),
                     [&, f = screen->kitField()] { lastKit = f->toPlainText(); });

    // The kit goes in lower case, so the screen must accept the key whatever its case.
    fill(screen, kit.toLower(), kStrong, kStrong);
    // The gauge and the breach badge follow the password field as it is typed.
    EXPECT_EQ(screen->gauge()->estimate().bits, estimateEntropy(kStrong).bits);
    EXPECT_EQ(screen->badge()->password(), kStrong);
    // Return in the last field submits, like the button. While the task runs, the screen is busy
    // and the button stays disabled.
    QTest::keyClick(screen->confirmField(), Qt::Key_Return);
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(screen->recoverButton()->isEnabled());

    // Success unlocks the vault and empties the page stack, so neither the unlock screen nor the
    // recovery page stays shown.
    ASSERT_TRUE(spinUntil([&] { return rig.model->state() == VaultState::unlocked && pages().depth() == 0; }));
    EXPECT_EQ(app->host().messages().text(), texts().recoverDone());
    // Both fields sent an empty text before the page went away, so the typed secrets did not stay
    // in the widgets.
    EXPECT_EQ(lastPassword, QString());
    EXPECT_EQ(lastKit, QString());
    EXPECT_TRUE(opensWith(kStrong));
    EXPECT_FALSE(opensWith(kPassword));
}

TEST_F(Recover, RefusalsKeepTheFormAndTheVaultAsTheyWere)
{
    const QString kit = rig.lockedVault();
    // A well-formed key from a different vault: it passes the format check and fails only at the
    // match against this vault.
    const QString otherVaultsKit = QString::fromStdString(formatRecoveryKey(newRecoveryKey()));
    // A snapshot of the vault file, to show after the loop that no refused attempt wrote to it.
    const QByteArray before = rig.fileBytes();
    RecoverScreen *screen = openFromUnlock();
    ASSERT_TRUE(screen);
    struct Case {
        const char *what;
        QString kit;
        QString password;
        QString confirm;
        QString error;
    };
    // The checks run in a fixed order: "abc"/"abd" is both weak and mismatched, and the mismatch
    // is the error shown. The third case drops the last character of the kit, so only its format
    // is wrong.
    const Case cases[] = {
        {"different entries, told before their weakness", kit, u"abc"_qs, u"abd"_qs, texts().createMasterMismatch()},
        {"under 60 bits", kit, u"sunflower"_qs, u"sunflower"_qs, texts().createMasterTooWeak()},
        {"51 symbols", kit.chopped(1), kStrong, kStrong, texts().recoverKitFormat()},
        {"a key of another vault", otherVaultsKit, kStrong, kStrong, texts().recoverKitWrong()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fill(screen, c.kit, c.password, c.confirm);
        QTest::mouseClick(screen->recoverButton(), Qt::LeftButton);
        // Some refusals come from an asynchronous check, so the loop waits until the screen is no
        // longer busy before reading the error.
        ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
        EXPECT_EQ(screen->errorText(), c.error);
        EXPECT_TRUE(screen->errorLabel()->isVisible());
        // A refused attempt leaves every field as typed, so the user can correct one entry without
        // typing the others again.
        EXPECT_EQ(screen->kitField()->text(), c.kit);
        EXPECT_EQ(screen->passwordField()->text(), c.password);
        EXPECT_EQ(screen->confirmField()->text(), c.confirm);
        EXPECT_EQ(rig.model->state(), VaultState::locked);
        EXPECT_EQ(top(), screen);
    }
    EXPECT_EQ(rig.fileBytes(), before);
}

TEST_F(Recover, LeavingThePageClearsWhatWasTyped)
{
    const QString kit = rig.lockedVault();
    // The page can be left by its back button, by the stack being popped from outside, or by the
    // whole app being destroyed. The clearing must happen in all three.
    enum class Way { back, popped, destroyed };
    for (Way way : {Way::back, Way::popped, Way::destroyed}) {
        SCOPED_TRACE(int(way));
        RecoverScreen *screen = openFromUnlock();
        ASSERT_TRUE(screen);
        fill(screen, kit, kStrong, kStrong);
        // The code field gets text too, even though a local vault hides it, so the test also shows
        // it is emptied.
        QTest::keyClicks(screen->codeField(), u"123456"_qs);
        // QPointers turn null if the widget is deleted, so the checks below cannot touch freed
        // memory.
        QPointer<RecoveryKeyField> kitField = screen->kitField();
        QPointer<TextField> password = screen->passwordField();
        QPointer<TextField> confirm = screen->confirmField();
        QPointer<TextField> code = screen->codeField();
        QString lastPassword;
        QObject::connect(password, &QLineEdit::textChanged, [&](const QString &t) { lastPassword = t; });
        switch (way) {
        case Way::back: QTest::mouseClick(screen->topBar()->backButton(), Qt::LeftButton); break;
        case Way::popped: pages().popUntilFirst(); break;
        case Way::destroyed: app.reset(); break;
        }
        EXPECT_EQ(lastPassword, QString());
        // After destruction the widgets are gone and there is nothing left to read, so only the
        // two stack exits check contents and undo history.
        if (way != Way::destroyed) {
            // Gone from the stack, not yet deleted: nothing is left in it to read or undo.
            ASSERT_TRUE(kitField && password);
            EXPECT_EQ(kitField->text(), QString());
            // An empty undo history means an undo cannot bring the typed secret back after the
            // field was emptied.
            EXPECT_FALSE(kitField->document()->isUndoAvailable());
            for (QLineEdit *f : {static_cast<QLineEdit *>(password), static_cast<QLineEdit *>(confirm),
                                 static_cast<QLineEdit *>(code)}) {
                EXPECT_EQ(f->text(), QString());
                EXPECT_FALSE(f->isUndoAvailable());
            }
        }
        // Resets the app so the next way opens the screen anew. For the destroyed case, the app is
        // already reset.
        app.reset();
    }
}

TEST_F(Recover, ALinkFillsBothFieldsAndTheKeyFieldTakesPastedLines)
{
    rig.createVault();
    show();
    const QString kit = u"ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789-ABCD-EFGH-JKMN-PQRS-TVWX"_qs;
    // The link carries a percent-encoded address (%40) and the kit. The field below shows the
    // decoded "@" form and cannot be edited.
    app->openLink(u"corvane://recover?email=ann%40example.org&kit="_qs + kit);
    auto *screen = topAs<RecoverScreen>();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->emailField()->isVisible());
    EXPECT_EQ(screen->emailField()->text(), u"ann@example.org"_qs);
    EXPECT_TRUE(screen->emailField()->isReadOnly());
    EXPECT_EQ(screen->kitField()->text(), kit);
    EXPECT_TRUE(screen->kitField()->hasFocus());

    // Enter asks for the recovery (refused here for the empty passwords) and breaks no line.
    QTest::keyClick(screen->kitField(), Qt::Key_Return);
    EXPECT_EQ(screen->errorText(), texts().createMasterTooWeak());
    EXPECT_EQ(screen->kitField()->text(), kit);
    // A pasted key with LF and CRLF line breaks becomes one line. The spaces are removed before
    // the comparison, because the field may insert its own separators.
    screen->kitField()->clear();
    QGuiApplication::clipboard()->setText(u"AB\nCD\r\nEF"_qs);
    screen->kitField()->paste();
    EXPECT_FALSE(screen->kitField()->text().contains(u'\n'));
    EXPECT_EQ(screen->kitField()->text().remove(u' '), u"ABCDEF"_qs);
}

// A vault linked to an account that asks for authenticator codes.
class RecoverThroughAccount : public Recover {
protected:
    // The loopback test service that the vault is linked to in SetUp.
    FakeCloud cloud;
    // The recovery key of the vault created in SetUp.
    QString kit;

    void SetUp() override
    {
        Recover::SetUp();
        // The cloud is attached before the vault is created, so the vault is made against this
        // service.
        attach(rig, cloud);
        kit = rig.createVault();
        const VaultDocument doc = rig.fileDocument();
        // The keys are derived from the file's own salt and KDF settings, so the account seeded on
        // the service matches this vault and its current password.
        MasterKeys keys = runTask(deriveMasterKeys(kPassword, doc.salt, doc.kdf));
        FakeCloud::AccountSeed seed = accountSeedOf(doc, keys);
        // Giving the account an authenticator secret makes the service ask for a code on recovery.
        seed.totpSecret = "JBFHX9CSUMMI2IFV";
        cloud.addAccount(seed);
        // Writes the account email and a device id into the file and restarts, so the unlock
        // screen belongs to a linked vault and recovery goes through the service.
        rig.editFileAndRestart([](VaultDocument &d) {
            d.accountEmail = kEmail;
            d.deviceId = u"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"_qs;
        });
    }
};

TEST_F(RecoverThroughAccount, ACodeDemandShowsTheCodeFieldAndTheSecondSubmissionRecovers)
{
    RecoverScreen *screen = openFromUnlock();
    ASSERT_TRUE(screen);
    // The email comes from the vault file, not from the user, which is why the field is read-only.
    EXPECT_EQ(screen->givenEmail(), kEmail);
    EXPECT_TRUE(screen->emailField()->isReadOnly());
    fill(screen, kit, kStrong, kStrong);
    QTest::keyClick(screen->confirmField(), Qt::Key_Return);
    QTest::keyClick(screen->confirmField(), Qt::Key_Return); // while busy: nothing more
    // The button is also pressed while the request is running. Below, the count of one request
    // shows that both extra submissions were ignored.
    screen->recoverButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(countRequests(cloud, "POST", "/v1/auth/recover"), 1);
    // A code demand is not a failure of the form: the kit and the passwords stay, and focus moves
    // to the newly shown code field.
    EXPECT_EQ(screen->errorText(), texts().totpRequired());
    EXPECT_TRUE(screen->codeNeeded());
    EXPECT_TRUE(screen->codeField()->isVisible());
    EXPECT_TRUE(screen->codeField()->hasFocus());
    EXPECT_EQ(screen->kitField()->text(), kit);
    EXPECT_EQ(screen->passwordField()->text(), kStrong);

    // The code as typed: the service's current code moves on every 30 s, possibly mid-test.
    const std::string typed = cloud.totpCode(kEmail);
    // Two digits too many are typed. The field stops at kCodeLength, so it holds exactly the
    // service's code.
    QTest::keyClicks(screen->codeField(), QString::fromStdString(typed) + u"99"_qs);
    EXPECT_EQ(screen->codeField()->text().size(), RecoverScreen::kCodeLength);
    QTest::keyClick(screen->codeField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return rig.model->state() == VaultState::unlocked && pages().depth() == 0; }));
    EXPECT_EQ(countRequests(cloud, "POST", "/v1/auth/recover"), 3) << "two starts, one completion";
    std::vector<Json> codes;
    for (const auto &r : cloud.requests())
        if (r.target == "/v1/auth/recover")
            codes.push_back(r.body.value("totp", Json()));
    EXPECT_EQ(codes, (std::vector<Json>{Json(), Json(typed)}));
    EXPECT_TRUE(opensWith(kStrong));
}

TEST_F(RecoverThroughAccount, ServiceRefusalsMapToTheirTexts)
{
    RecoverScreen *screen = openFromUnlock();
    ASSERT_TRUE(screen);
    struct Case {
        int status;
        const char *code;
        QString error;
    };
    // A 401 with invalid_credentials means the kit was wrong. A 400 invalid_code and a 500 without
    // an error body both fall back to the generic text.
    const Case cases[] = {
        {401, "invalid_credentials", texts().recoverKitWrong()},
        {400, "invalid_code", texts().errorGeneric()},
        {500, nullptr, texts().errorGeneric()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // The body is the service's error object with the case's code, or an empty object when the
        // case has none.
        const std::string body = c.code ? std::string(R"({"error":{"code":")") + c.code + R"(","message":""}})" : "{}";
        // Scripts only the next recovery request, so each round of the loop gets its own answer.
        cloud.scriptNext("POST", "/v1/auth/recover", {c.status, body});
        fill(screen, kit, kStrong, kStrong);
        QTest::keyClick(screen->confirmField(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
        EXPECT_EQ(screen->errorText(), c.error);
        // None of these refusals is a code demand, so the code field stays hidden and the vault
        // stays locked.
        EXPECT_FALSE(screen->codeNeeded());
        EXPECT_EQ(rig.model->state(), VaultState::locked);
    }
}

} // namespace
} // namespace corvane
