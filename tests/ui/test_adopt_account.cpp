// The restore screen driven through its widgets on a device without a vault, against the
// loopback test service: the e-mail code round of a new device, refusals, the way to the
// recovery screen, and the password gone once the page is.
#include "core/test_cloud_rig.h"
#include "test_onboarding_rig.h"

#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/adopt_account_screen.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/welcome_screen.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>

namespace corvane {
namespace {

using testing::accountSeedOf;
using testing::attach;
using testing::FakeCloud;
using testing::kEmail;
using testing::kOtherPassword;
using testing::kPassword;
using testing::ModelRig;
using testing::runTask;
using testing::spinUntil;
using testing::texts;

// Fixture for the restore screen: the onboarding rig of the device under test, attached to one
// FakeCloud that any owner rig made in a test also attaches to, so both sides talk to the same
// loopback service.
class Adopt : public testing::OnboardingTest {
protected:
    FakeCloud cloud;

    void SetUp() override
    {
        testing::OnboardingTest::SetUp();
        attach(rig, cloud);
    }

    // The account of a vault made on another device (which signed in, so this device is new).
    void accountFromAnotherDevice()
    {
        // A second rig stands in for the other device; it is a local of this method, so only the
        // account it leaves on the shared service outlives the call.
        ModelRig owner;
        attach(owner, cloud);
        owner.createVault();
        owner.saveNew(u"from the account"_qs);
        // Linking puts the owner's account on the service. The fixture's rig never signs in, so
        // its later login counts as a new device, which is why the first test gets an e-mail code
        // round.
        testing::link(owner, cloud);
    }

    AdoptAccountScreen *open()
    {
        show();
        auto *welcome = rootAs<WelcomeScreen>();
        EXPECT_TRUE(welcome);
        // Returning null when the welcome screen is missing lets callers stop at ASSERT_TRUE
        // rather than click through a null pointer.
        if (!welcome)
            return nullptr;
        QTest::mouseClick(welcome->restoreButton(), Qt::LeftButton);
        return topAs<AdoptAccountScreen>();
    }

    static void fill(AdoptAccountScreen *s, const QString &email, const QString &password)
    {
        // Both fields are emptied first because keyClicks appends; this lets one screen be
        // refilled case after case.
        s->emailField()->setText(QString());
        s->passwordField()->setText(QString());
        QTest::keyClicks(s->emailField(), email);
        QTest::keyClicks(s->passwordField(), password);
    }

    // Reads the dynamic property the screen sets on its message label; an unset property gives an
    // empty string.
    static QString toneOf(const QWidget *w) { return w->property("tone").toString(); }
};

TEST_F(Adopt, ANewDeviceConfirmsTheMailedCodeAndOpensTheAccountsVault)
{
    accountFromAnotherDevice();
    AdoptAccountScreen *screen = open();
    ASSERT_TRUE(screen);
    // Requests made while opening the screen are dropped, so the count below holds only the login.
    cloud.clearRequests();
    EXPECT_TRUE(screen->emailField()->hasFocus());
    // The spaces around the address check trimming: the message below names the bare kEmail.
    fill(screen, u"  "_qs + kEmail + u" "_qs, kPassword);
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    // The second Return lands while the first login is still running; the single login request
    // counted after the wait shows it started nothing.
    QTest::keyClick(screen->passwordField(), Qt::Key_Return); // while busy: nothing more
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(screen->signInButton()->isEnabled());
    EXPECT_FALSE(screen->forgotButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(testing::countRequests(cloud, "POST", "/v1/auth/login"), 1);

    EXPECT_TRUE(screen->emailCodeNeeded());
    EXPECT_TRUE(screen->emailCodeField()->isVisible());
    EXPECT_TRUE(screen->emailCodeField()->hasFocus());
    EXPECT_FALSE(screen->totpField()->isVisible());
    EXPECT_EQ(screen->messageText(), texts().accountLoginCodeBody(kEmail));
    EXPECT_EQ(toneOf(screen->messageLabel()), u"muted"_qs);
    // The password stays in its field after the code request, so the second round can send it
    // again.
    EXPECT_EQ(screen->passwordField()->text(), kPassword);

    QTest::keyClicks(screen->emailCodeField(), u"000000"_qs);
    QTest::keyClick(screen->emailCodeField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(screen->messageText(), texts().authInvalidCode());
    EXPECT_EQ(toneOf(screen->messageLabel()), u"danger"_qs);
    EXPECT_TRUE(screen->emailCodeField()->isVisible()) << "a shown code field stays";

    // Starts as a non-empty marker: if the field never changed, the check at the end still sees
    // the marker and fails rather than passing on a default value.
    QString lastPassword = u"unset"_qs;
    QObject::connect(screen->passwordField(), &QLineEdit::textChanged, [&](const QString &t) { lastPassword = t; });
    screen->emailCodeField()->setText(QString::fromStdString(*cloud.emailCode(kEmail)));
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    // Depth 0 means the restore page has been taken off the stack once the vault opened.
    ASSERT_TRUE(spinUntil([&] { return rig.model->state() == VaultState::unlocked && pages().depth() == 0; }));
    EXPECT_EQ(rig.model->document()->accountEmail, kEmail);
    EXPECT_EQ(lastPassword, QString());
}

TEST_F(Adopt, RefusalsKeepTheFormAndShowTheirTexts)
{
    accountFromAnotherDevice();
    AdoptAccountScreen *screen = open();
    ASSERT_TRUE(screen);
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QString password;
        QString message;
    };
    // The refusal message is the generic text followed by the exception's type name in
    // parentheses.
    const QString sealFailure = texts().errorGeneric() + u" (SealException)"_qs;
    const Case cases[] = {
        {"wrong password", [] {}, kOtherPassword, texts().authInvalidCredentials()},
        {"service failure", [&] { cloud.scriptNext("POST", "/v1/auth/prelogin", {500, "{}"}); }, kPassword,
         texts().errorGeneric()},
        // A sealed key that the account's password does not open.
        {"vault key of another vault",
         [&] {
             // A login reply of the right shape, but with a sealed key this password does not
             // open, so the failure happens on the device after the service has accepted the
             // login.
             cloud.scriptNext("POST", "/v1/auth/login",
                              {200, Json{{"data", {{"tokens", {{"access_token", "a"}, {"refresh_token", "r"}}},
                                                   {"device_id", "d"},
                                                   {"vault_key_sealed", "AQ" + std::string(94, 'A')}}}}
                                        .dump()});
         },
         kPassword, sealFailure},
    };
    // All cases share one screen, so each case also shows that the form is still usable after the
    // previous refusal.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        fill(screen, kEmail, c.password);
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
        EXPECT_EQ(screen->messageText(), c.message);
        EXPECT_EQ(toneOf(screen->messageLabel()), u"danger"_qs);
        EXPECT_EQ(screen->emailField()->text(), kEmail);
        EXPECT_EQ(screen->passwordField()->text(), c.password);
        // A refusal leaves the device with no vault and no document.
        EXPECT_EQ(rig.model->state(), VaultState::noVault);
        EXPECT_FALSE(rig.model->document());
    }
}

TEST_F(Adopt, AnAccountWithAuthenticatorCodesShowsTheCodeField)
{
    ModelRig owner;
    attach(owner, cloud);
    // The owner's vault is never linked; its account is instead seeded by hand from keys derived
    // with the vault's salt and KDF, so an authenticator secret can be set on it.
    owner.createVault();
    const VaultDocument doc = owner.fileDocument();
    MasterKeys keys = runTask(deriveMasterKeys(kPassword, doc.salt, doc.kdf));
    FakeCloud::AccountSeed seed = accountSeedOf(doc, keys);
    seed.totpSecret = "JBFHX9CSUMMI2IFV";
    cloud.addAccount(seed);

    AdoptAccountScreen *screen = open();
    ASSERT_TRUE(screen);
    fill(screen, kEmail, kPassword);
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(screen->messageText(), texts().totpRequired());
    EXPECT_TRUE(screen->totpField()->isVisible());
    EXPECT_FALSE(screen->emailCodeField()->isVisible());

    // The code is taken from the service's own secret, so it matches whatever the service expects
    // at that moment.
    QTest::keyClicks(screen->totpField(), QString::fromStdString(cloud.totpCode(kEmail)));
    QTest::keyClick(screen->totpField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return rig.model->state() == VaultState::unlocked && pages().depth() == 0; }));
}

TEST_F(Adopt, ForgotPasswordOpensRecoveryForTheTypedAddressAndBackClearsThePassword)
{
    // No account is needed: the forgot path only hands on the typed address.
    AdoptAccountScreen *screen = open();
    ASSERT_TRUE(screen);
    fill(screen, u" "_qs + kEmail + u"  "_qs, kPassword);
    QTest::mouseClick(screen->forgotButton(), Qt::LeftButton);
    auto *recover = topAs<RecoverScreen>();
    ASSERT_TRUE(recover);
    EXPECT_EQ(recover->givenEmail(), kEmail);
    QTest::mouseClick(recover->topBar()->backButton(), Qt::LeftButton);
    ASSERT_EQ(top(), screen);
    EXPECT_EQ(screen->passwordField()->text(), kPassword) << "the page below keeps its form";

    // The QPointer shows whether the field still exists after the page is popped; the checks then
    // prove the password and its undo history were wiped, not just hidden.
    QPointer<TextField> password = screen->passwordField();
    QTest::mouseClick(screen->topBar()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(password);
    EXPECT_EQ(password->text(), QString());
    EXPECT_FALSE(password->isUndoAvailable());

    // With nothing typed, the recovery screen asks for the address itself.
    screen = open();
    ASSERT_TRUE(screen);
    QTest::mouseClick(screen->forgotButton(), Qt::LeftButton);
    ASSERT_TRUE(topAs<RecoverScreen>());
    EXPECT_FALSE(topAs<RecoverScreen>()->givenEmail());
    EXPECT_FALSE(topAs<RecoverScreen>()->emailField()->isReadOnly());
}

} // namespace
} // namespace corvane
