// The cloud account page driven through its widgets against the loopback test service: signing
// in with the codes the service demands, creating an account, the signed-in layout (status,
// devices, two-factor codes, sign-out), answers of the wrong shape, and the page at the
// smallest window, in German, with the keyboard alone.
#include "test_account_rig.h"

#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/theme/icons.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/qr_view.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>

namespace corvane {
namespace {

using testing::AccountWorld;
using testing::countRequests;
using testing::FakeCloud;
using testing::kEmail;
using testing::kOtherPassword;
using testing::kPassword;
using testing::LogCapture;
using testing::runTask;
using testing::spinUntil;
using testing::texts;
using testing::toneOf;

// Each test first calls testing::ui(), whose theme is the one the world's application root is
// built with in showApp.
class AccountScreenTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ui(); }
};

// Empties both fields and then types into them key by key, so the page gets the text as keyboard
// input. Without the clearing, a field that already holds text would have the new text added to
// it; a second fill of kEmail would give the address twice.
void fill(AccountScreen *s, const QString &email, const QString &password)
{
    s->emailField()->setText(QString());
    s->passwordField()->setText(QString());
    QTest::keyClicks(s->emailField(), email);
    QTest::keyClicks(s->passwordField(), password);
}

// The dialog a code is asked in, once it is shown; null when the attempt ended without one.
CodeDialog *waitForCodeDialog(AccountWorld &w, AccountScreen *screen)
{
    // Stops on whichever comes first: a CodeDialog on top of the overlays, or the attempt no
    // longer busy. The spinUntil result is ignored, so the second lookup decides what is returned.
    spinUntil([&] { return w.dialog<CodeDialog>() || !screen->busy(); });
    return w.dialog<CodeDialog>();
}

// A code the service never mailed becomes an empty string. Typing it sends no digits, and the step
// is then answered as a wrong code would be.
QString codeOf(const std::optional<std::string> &code)
{
    return QString::fromStdString(code.value_or(""));
}

// The signed-in page once its details have come.
AccountScreen *openLinked(AccountWorld &w)
{
    // open() also shows the application first if it has not been shown yet.
    AccountScreen *screen = w.open();
    // A value in devices() marks the details as loaded. This is an EXPECT and not an ASSERT, so
    // the page is returned even when the details never arrive, and the caller's own checks then
    // fail.
    EXPECT_TRUE(spinUntil([&] { return screen->devices().has_value(); }));
    return screen;
}

// Runs one table of attempts. Each case arranges the service, fills the form, presses create or
// sign in, and answers every code dialog in the order listed. It then checks the outcome: the
// error text, whether the vault is linked, how many logins were sent, and that the form is reset.
TEST_F(AccountScreenTest, SignInAndRegistrationAnswerTheCodesTheServiceDemands)
{
    using Answer = std::function<std::optional<QString>(FakeCloud &)>;
    // An Answer that yields nullopt means the dialog is cancelled. Any other value is the code to
    // type.
    const Answer cancel = [](FakeCloud &) { return std::nullopt; };
    const Answer authenticator = [](FakeCloud &c) { return QString::fromStdString(c.totpCode(kEmail)); };
    const Answer mailed = [](FakeCloud &c) { return codeOf(c.emailCode(kEmail)); };
    const QString fresh = QStringLiteral("new.user@example.test");
    // Captures fresh by value, so the lambda still works after the table has been copied into the
    // cases.
    const Answer mailedToFresh = [fresh](FakeCloud &c) { return codeOf(c.emailCode(fresh)); };
    struct Dialog {
        QString title;
        QString body;
        Answer answer;
        // Left empty, the dialog's error label must be hidden. Otherwise the label must show
        // exactly this text.
        QString error = {}; // why the code is asked for again
    };
    struct Case {
        const char *what;
        // Runs on the new world before the page opens. It can make an account elsewhere or script
        // the service's next replies.
        std::function<void(AccountWorld &)> arrange;
        // Chooses the create button over the sign-in button.
        bool create;
        QString email;
        QString password;
        std::vector<Dialog> dialogs;
        // The page's error text once the attempt is over. Empty means no error is shown.
        QString error;
        bool linked;
        // Counted only after clearRequests, so logins made while arranging are not included.
        int logins;
    };
    const AppLocalizations &t = texts();
    // The authenticator step. The same title and body come back in the two-factor disable dialog.
    const Dialog askTotp{t.account2fa(), t.totpRequired(), authenticator};
    const Dialog askMailed{t.accountLoginCodeTitle(), t.accountLoginCodeBody(kEmail), mailed};
    const auto withTotp = [](AccountWorld &w) { w.accountFromAnotherDevice(true); };
    const auto another = [](AccountWorld &w) { w.accountFromAnotherDevice(false); };
    const auto none = [](AccountWorld &) {};
    // The verification step of a new address, with the code the service mailed to that address.
    const Dialog askVerify{t.accountVerifyTitle(), t.accountVerifyBody(fresh), mailedToFresh};
    // Registered from this vault, and the code mailed then typed wrong.
    const auto registeredUnverified = [fresh](AccountWorld &w) {
        // The vault on this device registers the address. Later attempts in the case reuse that
        // address with the same password.
        w.rig.createVault();
        runTask(w.rig.model->registerAccount(fresh, kPassword));
        // A wrong code is sent on purpose, so the address stays unconfirmed. The test asserts the
        // service's invalid_code answer to be sure of that.
        EXPECT_EQ(testing::apiCodeOf(w.rig.model->verifyEmail(fresh, u"000000"_qs)), "invalid_code");
    };
    const Case cases[] = {
        {"both codes, in the order demanded", withTotp, false, u"  "_qs + kEmail + u" "_qs, kPassword, {askTotp, askMailed}, {},
         true, 3},
        {"authenticator code cancelled", withTotp, false, kEmail, kPassword, {{askTotp.title, askTotp.body, cancel}}, {},
         false, 1},
        {"mailed code cancelled", withTotp, false, kEmail, kPassword, {askTotp, {askMailed.title, askMailed.body, cancel}}, {},
         false, 2},
        {"wrong mailed code", another, false, kEmail, kPassword,
         {{askMailed.title, askMailed.body, [](FakeCloud &) { return u"000000"_qs; }}}, t.authInvalidCode(), false, 2},
        {"a second authenticator demand ends quietly",
         [](AccountWorld &w) {
             // A login refusal that asks for the authenticator code, in the service's error shape.
             const std::string demand = R"({"error": {"code": "totp_required", "message": ""}})";
             // Scripted twice, so the login repeated after the typed 123456 is also refused with
             // totp_required. The case expects no second dialog, no error text and two logins.
             w.cloud.scriptNext("POST", "/v1/auth/login", {403, demand});
             w.cloud.scriptNext("POST", "/v1/auth/login", {403, demand});
         },
         false, kEmail, kPassword, {{askTotp.title, askTotp.body, [](FakeCloud &) { return u"123456"_qs; }}}, {}, false, 2},
        {"502 without a code", [](AccountWorld &w) { w.cloud.scriptNext("POST", "/v1/auth/prelogin", {502, ""}); }, false,
         kEmail, kPassword, {}, t.errorGeneric() + u" (http_502)"_qs, false, 0},
        {"wrong password", another, false, kEmail, kOtherPassword, {}, t.authInvalidCredentials(), false, 1},
        {"register a new address", none, true, fresh, kPassword,
         {{t.accountVerifyTitle(), t.accountVerifyBody(fresh), mailedToFresh}}, {}, true, 1},
        {"verification cancelled", none, true, fresh, kPassword, {{t.accountVerifyTitle(), t.accountVerifyBody(fresh), cancel}},
         {}, false, 0},
        {"register a taken address: signs in without verification", another, true, kEmail, kPassword, {askMailed}, {}, true,
         2},
        {"a mistyped verification code is asked for again", none, true, fresh, kPassword,
         {{askVerify.title, askVerify.body, [](FakeCloud &) { return u"000000"_qs; }},
          {askVerify.title, askVerify.body, mailedToFresh, t.authInvalidCode()}},
         {}, true, 1},
        {"an unconfirmed address signs in through the code step", registeredUnverified, false, fresh, kPassword,
         {askVerify}, {}, true, 2},
        {"registering again after a mistyped code confirms and signs in", registeredUnverified, true, fresh, kPassword,
         {askVerify}, {}, true, 2},
        {"the code step of a sign-in cancelled", registeredUnverified, false, fresh, kPassword,
         {{askVerify.title, askVerify.body, cancel}}, {}, false, 1},
    };
    // Each case gets a fresh AccountWorld, so no account, token or scripted reply is carried into
    // the next case. The world's destructor lets outstanding replies arrive before the service is
    // torn down.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AccountWorld w;
        c.arrange(w);
        AccountScreen *screen = w.open();
        // Every case starts from the signed-out form.
        ASSERT_FALSE(screen->signedInLayout());
        // Clears the requests made while arranging and opening, so c.logins counts only this
        // attempt.
        w.cloud.clearRequests();
        fill(screen, c.email, c.password);
        QTest::mouseClick(c.create ? screen->createButton() : screen->signInButton(), Qt::LeftButton);
        // Checked right after the click, before any reply is processed. The page must mark itself
        // busy and lock both buttons straight away, so a second press cannot start a parallel
        // attempt.
        EXPECT_TRUE(screen->busy());
        EXPECT_FALSE(screen->createButton()->isEnabled());
        EXPECT_FALSE(screen->signInButton()->isEnabled());
        for (const Dialog &d : c.dialogs) {
            CodeDialog *dialog = waitForCodeDialog(w, screen);
            ASSERT_TRUE(dialog) << "no dialog for " << d.title.toStdString();
            EXPECT_EQ(dialog->titleLabel()->text(), d.title);
            EXPECT_EQ(dialog->bodyLabel()->text(), d.body);
            // Checks visibility relative to the dialog, so the result holds even while the dialog
            // itself is still being shown.
            EXPECT_EQ(dialog->errorLabel()->isVisibleTo(dialog), !d.error.isEmpty());
            EXPECT_EQ(dialog->errorLabel()->text(), d.error);
            // The code can be typed without a click first.
            EXPECT_TRUE(dialog->codeField()->hasFocus());
            // Typing the code and pressing Return submits it. A null answer presses cancel
            // instead.
            if (const std::optional<QString> code = d.answer(w.cloud)) {
                QTest::keyClicks(dialog->codeField(), *code);
                QTest::keyClick(dialog->codeField(), Qt::Key_Return);
            } else {
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            }
            // Waits for this dialog to leave the top. Otherwise the next waitForCodeDialog could
            // return the same dialog again, and the next Dialog row would be checked against it.
            spinUntil([&] { return w.dialog<CodeDialog>() != dialog; });
        }
        // Asserted, because the checks that follow only make sense once the attempt has ended.
        ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
        // The page is no longer busy, so the wait returns at once. A dialog is found only if one
        // is still open after the last expected one.
        EXPECT_FALSE(waitForCodeDialog(w, screen)) << "no more dialogs than demanded";
        EXPECT_EQ(screen->errorText(), c.error);
        EXPECT_EQ(w.rig.model->linked(), c.linked);
        EXPECT_EQ(screen->signedInLayout(), c.linked);
        // For example, "wrong password" expects 1 login with no dialogs, and "mailed code
        // cancelled" expects 2 logins: the one that demanded the authenticator code and the one
        // that demanded the mailed code.
        EXPECT_EQ(countRequests(w.cloud, "POST", "/v1/auth/login"), c.logins);
        // Every attempt ends with the password gone, whatever its outcome; the address stays.
        EXPECT_EQ(screen->passwordField()->text(), QString());
        // Clearing alone is not enough. An undo step would bring the typed password back.
        EXPECT_FALSE(screen->passwordField()->isUndoAvailable());
        EXPECT_EQ(screen->emailField()->text(), c.email);
        EXPECT_TRUE(screen->createButton()->isEnabled());
        EXPECT_TRUE(screen->signInButton()->isEnabled());
        // Holds after the dialogs close and after the layout switches to signed in.
        EXPECT_TRUE(screen->isAncestorOf(QApplication::focusWidget())) << "the keyboard stays on the page";
        if (c.linked) {
            // Case 1 typed "  " + kEmail + " "; the document keeps the trimmed address.
            EXPECT_EQ(w.rig.model->document()->accountEmail, c.email.trimmed());
            EXPECT_TRUE(spinUntil([&] { return screen->devices().has_value(); })) << "the details load after a sign-in";
        }
    }
}

// open() makes this device's vault under kPassword. Registering with kOtherPassword therefore
// conflicts with the vault's own password.
TEST_F(AccountScreenTest, ARegistrationWithAnotherPasswordSendsNothing)
{
    AccountWorld w;
    AccountScreen *screen = w.open();
    w.cloud.clearRequests();
    fill(screen, kEmail, kOtherPassword);
    // Tab leaves the password field, the way a user moves from the field to the button.
    QTest::keyClick(screen->passwordField(), Qt::Key_Tab);
    // Space activates the create button, as the keyboard would.
    QTest::keyClick(screen->createButton(), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(screen->errorText(), texts().accountPasswordMismatch());
    // The mismatch is caught on the device. Not even the prelogin request reaches the service.
    EXPECT_TRUE(w.cloud.requests().empty());
    EXPECT_EQ(screen->passwordField()->text(), QString());
    // The error label is found by its object name. Its tone property selects the danger styling.
    QLabel *error = screen->findChild<QLabel *>(QStringLiteral("accountSignedOutError"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(toneOf(error), u"danger"_qs);
    // The message is shown as plain text, so markup is never interpreted as rich text.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
}

// Two devices share the account: the owner made in accountFromAnotherDevice, and this device,
// which signs in afterwards.
TEST_F(AccountScreenTest, SignedInShowsTheStatusAndThisDeviceAndRevokesAnother)
{
    AccountWorld w;
    w.accountFromAnotherDevice();
    w.rig.createVault();
    testing::signIn(w.rig, w.cloud);
    // This device's id, as the document stores it after the sign-in. The checks below match it
    // against each device's clientId.
    const QString thisDevice = *w.rig.model->document()->deviceId;
    AccountScreen *screen = openLinked(w);
    ASSERT_TRUE(screen->signedInLayout());
    // The status line shows the synced text, and the sync button is labelled as a retry for both
    // the mouse and accessibility.
    EXPECT_EQ(screen->statusLabel()->text(), texts().syncStatusSynced());
    EXPECT_EQ(screen->syncButton()->toolTip(), texts().retry());
    EXPECT_EQ(screen->syncButton()->accessibleName(), texts().retry());
    EXPECT_TRUE(screen->syncButton()->isEnabled());
    ASSERT_EQ(screen->devices()->size(), 2u);

    // Device rows are found by object name inside the devices card, not read from the page's
    // device list.
    const QList<QWidget *> rows = screen->devicesCard()->findChildren<QWidget *>(QStringLiteral("accountDevice"));
    ASSERT_EQ(rows.size(), 2);
    QString otherId;
    for (QWidget *row : rows) {
        auto *subtitle = row->findChild<QLabel *>(QStringLiteral("accountDeviceSubtitle"));
        auto *revoke = row->findChild<QPushButton *>(QStringLiteral("accountDeviceRevoke"));
        // A row counts as this device's row when its subtitle reads accountThisDevice. Other rows
        // show the platform in the subtitle.
        const bool mine = subtitle->text() == texts().accountThisDevice();
        EXPECT_EQ(toneOf(subtitle), mine ? u"success"_qs : u"muted"_qs);
        // Only this device's row has no revoke button.
        EXPECT_EQ(revoke == nullptr, mine) << "every device but this one can be revoked";
        if (!mine) {
            EXPECT_EQ(subtitle->text(), u"linux"_qs);
            // Each revoke button carries its device's id in the corvane.deviceId property, and
            // that id is revoked.
            otherId = revoke->property("corvane.deviceId").toString();
        }
    }
    // Checks the same rule from the data side: the device whose clientId is this device's id has
    // no revoke button under its id.
    for (const auto &d : *screen->devices()) {
        if (d.clientId == thisDevice) {
            EXPECT_FALSE(screen->revokeButton(*d.id));
        }
    }

    QPushButton *revoke = screen->revokeButton(otherId);
    ASSERT_TRUE(revoke);
    // The button is focused first, so the Space press works as keyboard activation would.
    revoke->setFocus();
    QTest::keyClick(revoke, Qt::Key_Space);
    // The page reloads its list after the revoke. The service's snapshot and the page must both
    // hold one device, and it must be this one.
    ASSERT_TRUE(spinUntil([&] { return screen->devices()->size() == 1; }));
    EXPECT_EQ(w.cloud.snapshot(kEmail)["devices"].size(), 1u);
    EXPECT_EQ(screen->devices()->front().clientId, thisDevice);
    // The focused button is deleted together with its row, and focus must move to another widget
    // on the page.
    EXPECT_TRUE(screen->isAncestorOf(QApplication::focusWidget())) << "the keyboard is not lost with the row";

    // A failed synchronisation shows its code in the status line.
    w.cloud.scriptNext("GET", "/v1/vault/items", {500, ""});
    // The sync meets the scripted 500. The status line then shows the generic sync error followed
    // by the code in parentheses.
    QTest::mouseClick(screen->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return w.rig.model->syncStatus() == SyncStatus::error; }));
    EXPECT_EQ(screen->statusLabel()->text(), texts().syncError() + u" (http_500)"_qs);
    // Nothing is scripted for the second sync, so the service answers normally and the status
    // returns to synced.
    QTest::mouseClick(screen->syncButton(), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return screen->statusLabel()->text() == texts().syncStatusSynced(); }));
}

// The authenticator codes are set up, failed once, enabled, and disabled, all on an account linked
// from this device.
TEST_F(AccountScreenTest, TwoFactorCodesTurnOnAndOff)
{
    AccountWorld w;
    w.rig.createVault();
    testing::link(w.rig, w.cloud);
    AccountScreen *screen = openLinked(w);
    EXPECT_FALSE(screen->totpEnabled());
    EXPECT_EQ(screen->totpButton()->text(), texts().account2faEnable());

    // A wrong first code: the set-up ends with the service's text, nothing is on.
    QTest::mouseClick(screen->totpButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return w.dialog<TotpSetupDialog>() != nullptr; }));
    TotpSetupDialog *setup = w.dialog<TotpSetupDialog>();
    // A valid setup answer draws the otpauth link as a QR code and shows a 32-character secret.
    EXPECT_TRUE(setup->showsQr());
    EXPECT_TRUE(setup->qrView()->valid());
    EXPECT_EQ(setup->secretText().size(), 32);
    EXPECT_TRUE(setup->codeField()->hasFocus());
    // A wrong first code ends the set-up. The service's invalid-code text appears on the page, not
    // in the dialog.
    QTest::keyClicks(setup->codeField(), u"000000"_qs);
    QTest::keyClick(setup->codeField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !screen->errorText().isEmpty(); }));
    EXPECT_EQ(screen->errorText(), texts().authInvalidCode());
    // The service still has the codes off for the account.
    EXPECT_FALSE(w.cloud.snapshot(kEmail)["totp_enabled"].get<bool>());

    QTest::mouseClick(screen->totpButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return w.dialog<TotpSetupDialog>() != nullptr; }));
    // Opening the set-up again clears the previous error text.
    EXPECT_EQ(screen->errorText(), QString()) << "a new step clears the old text";
    setup = w.dialog<TotpSetupDialog>();
    QTest::keyClicks(setup->codeField(), QString::fromStdString(w.cloud.totpCode(kEmail)));
    // The enable button submits the code just as Return does.
    QTest::mouseClick(setup->enableButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->totpEnabled(); }));
    EXPECT_TRUE(w.cloud.snapshot(kEmail)["totp_enabled"].get<bool>());
    EXPECT_EQ(screen->totpButton()->text(), texts().account2faDisable());
    // Once the codes are on, the button switches to disabling them and to the outlined variant.
    EXPECT_EQ(screen->totpButton()->property("variant").toString(), u"outlined"_qs);
    EXPECT_EQ(screen->errorText(), QString());
    // Focus returns to the button that opened the dialog.
    EXPECT_TRUE(screen->totpButton()->hasFocus()) << "focus back on the button that opened the dialog";

    // Disabling the codes asks for a current code in a CodeDialog with the same title and body as
    // the sign-in's authenticator step.
    QTest::mouseClick(screen->totpButton(), Qt::LeftButton);
    CodeDialog *ask = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (ask = w.dialog<CodeDialog>()) != nullptr; }));
    EXPECT_EQ(ask->titleLabel()->text(), texts().account2fa());
    EXPECT_EQ(ask->bodyLabel()->text(), texts().totpRequired());
    QTest::keyClicks(ask->codeField(), QString::fromStdString(w.cloud.totpCode(kEmail)));
    QTest::mouseClick(ask->verifyButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->totpEnabled(); }));
    EXPECT_FALSE(w.cloud.snapshot(kEmail)["totp_enabled"].get<bool>());
    EXPECT_EQ(screen->totpButton()->text(), texts().account2faEnable());
}

TEST_F(AccountScreenTest, SignOutUnlinksAndClosesThePage)
{
    AccountWorld w;
    w.rig.createVault();
    testing::link(w.rig, w.cloud);
    AccountScreen *screen = openLinked(w);
    QPointer<AccountScreen> page = screen;
    QTest::mouseClick(screen->logoutButton(), Qt::LeftButton);
    // Signing out pops the account page, leaving the page stack empty.
    ASSERT_TRUE(spinUntil([&] { return w.pages().depth() == 0; }));
    EXPECT_FALSE(w.rig.model->linked());
    // The stored tokens are removed from the backend, and exactly one logout reaches the service.
    EXPECT_FALSE(w.rig.backend->entries.contains(kTokensKey));
    EXPECT_EQ(countRequests(w.cloud, "POST", "/v1/auth/logout"), 1);
}

TEST_F(AccountScreenTest, AnswersOfTheWrongShapeReadAsAbsentOrKeepWhatWasShown)
{
    struct Case {
        const char *what;
        Json json;
        bool totpEnabled;
    };
    // Only a JSON true counts as enabled. A string, the number 1, a missing key, or a top-level
    // array all read as off.
    const Case accounts[] = {
        {"a boolean", Json{{"totp_enabled", true}}, true},
        {"off", Json{{"totp_enabled", false}}, false},
        {"a text", Json{{"totp_enabled", "yes"}}, false},
        {"a number", Json{{"totp_enabled", 1}}, false},
        {"absent", Json::object(), false},
        {"not an object", Json::array(), false},
    };
    for (const Case &c : accounts) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AccountScreen::readTotpEnabled(c.json), c.totpEnabled);
    }
    // A field of the wrong type reads as absent. The entry itself is kept, so both devices are
    // listed, and only the second one has no id.
    const auto devices = AccountScreen::readDevices(Json::parse(
        R"([{"id": "d1", "name": 7, "platform": null, "client_id": false}, {"name": "Laptop", "platform": "linux"}])"));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].id, u"d1"_qs);
    EXPECT_FALSE(devices[0].name);
    EXPECT_FALSE(devices[0].platform);
    EXPECT_FALSE(devices[0].clientId);
    EXPECT_FALSE(devices[1].id);

    AccountWorld w;
    w.rig.createVault();
    testing::link(w.rig, w.cloud);
    w.cloud.scriptNext("GET", "/v1/account/devices",
                       {200, R"({"data": {"devices": [{"id": "d1", "name": 7, "platform": null, "client_id": false},
                                                      {"name": "Laptop", "platform": "linux"}]}})"});
    AccountScreen *screen = openLinked(w);
    ASSERT_EQ(screen->devices()->size(), 2u);
    const QList<QWidget *> rows = screen->devicesCard()->findChildren<QWidget *>(QStringLiteral("accountDevice"));
    ASSERT_EQ(rows.size(), 2);
    // A device with no name is shown as "?". An absent platform leaves the subtitle empty.
    EXPECT_EQ(rows[0]->findChild<ElidedLabel *>(QStringLiteral("accountDeviceName"))->toolTip(), u"?"_qs);
    EXPECT_EQ(rows[0]->findChild<QLabel *>(QStringLiteral("accountDeviceSubtitle"))->text(), QString());
    EXPECT_TRUE(screen->revokeButton(u"d1"_qs));
    // A device without an id gets no revoke button, so it cannot be revoked.
    EXPECT_FALSE(rows[1]->findChild<QPushButton *>(QStringLiteral("accountDeviceRevoke"))) << "no id, no revoke";

    // A list holding something that is not a device is refused whole: what was shown stays,
    // and the log names the failure's kind only.
    LogCapture log;
    // The number 5 in the list makes the whole list unreadable.
    w.cloud.scriptNext("GET", "/v1/account/devices", {200, R"({"data": {"devices": [{"id": "a"}, 5]}})"});
    w.cloud.scriptNext("DELETE", "/v1/account/devices/d1", {404, R"({"error": {"code": "not_found", "message": "x"}})"});
    QTest::mouseClick(screen->revokeButton(u"d1"_qs), Qt::LeftButton);
    // Waits for the second failure. The assertions after this line check the log and the page.
    ASSERT_TRUE(spinUntil([&] { return log.containsText("account details not loaded"); }));
    EXPECT_TRUE(log.containsText("corvane: device not revoked: ApiException(not_found)"));
    EXPECT_TRUE(log.containsText("corvane: account details not loaded: TypeError"));
    // The log holds only the exception's kind and code, not its message text.
    EXPECT_FALSE(log.containsText("\"devices\" must hold objects")) << "no message in the log";
    // The malformed list does not replace the two devices already shown, and neither failure is
    // shown in the page's error text.
    EXPECT_EQ(screen->devices()->size(), 2u);
    EXPECT_EQ(screen->errorText(), QString()) << "neither failure is shown";

    // A link too long for a QR code: the set-up shows the secret without one.
    w.cloud.scriptNext("POST", "/v1/account/totp/setup",
                       {200, Json{{"data", {{"otpauth_url", "otpauth://totp/x?secret=" + std::string(4000, 'A')},
                                            {"secret", std::string(64, 'B')}}}}
                                 .dump()});
    // The setup answer holds a 4000-character link that is too long to draw as a QR code, and a
    // 64-character secret.
    QTest::mouseClick(screen->totpButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return w.dialog<TotpSetupDialog>() != nullptr; }));
    TotpSetupDialog *setup = w.dialog<TotpSetupDialog>();
    EXPECT_FALSE(setup->showsQr());
    EXPECT_EQ(setup->secretText(), QString(64, u'B'));
    // A 64-character secret breaks inside the dialog rather than widening it.
    spinUntil([&] { return setup->secretView()->height() > setup->secretView()->fontMetrics().height() * 1.5; }, std::chrono::seconds(2));
    // The secret view stays within the dialog's fixed width.
    EXPECT_LE(setup->secretView()->width(), TotpSetupDialog::kWidth);
    EXPECT_GT(setup->secretView()->height(), setup->secretView()->fontMetrics().height() * 1.5);
    // Escape in the code field closes the set-up as a cancel.
    QTest::keyClick(setup->codeField(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !w.dialog<TotpSetupDialog>(); }));
    EXPECT_EQ(screen->errorText(), QString()) << "a cancelled set-up says nothing";

}

// An answer the client cannot read is no refusal: either two-factor step names its kind, and
// the page stays usable.
TEST_F(AccountScreenTest, AnUnreadableTwoFactorAnswerNamesItsKind)
{
    AccountWorld w;
    w.rig.createVault();
    testing::link(w.rig, w.cloud);
    // The account read reports the codes on, so the button offers to disable them.
    w.cloud.scriptNext("GET", "/v1/account", {200, R"({"data": {"totp_enabled": true}})"});
    AccountScreen *screen = openLinked(w);
    ASSERT_TRUE(screen->totpEnabled());

    // An array where an object is expected cannot be read. The page shows the generic error with
    // TypeError in parentheses, not a refusal from the service.
    w.cloud.scriptNext("POST", "/v1/account/totp/disable", {200, "[]"});
    QTest::mouseClick(screen->totpButton(), Qt::LeftButton);
    CodeDialog *ask = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (ask = w.dialog<CodeDialog>()) != nullptr; }));
    QTest::keyClicks(ask->codeField(), u"123456"_qs);
    QTest::keyClick(ask->codeField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !screen->errorText().isEmpty(); }));
    EXPECT_EQ(screen->errorText(), texts().errorGeneric() + u" (TypeError)"_qs);
    // The service's own account (codes off) comes back with the refresh after the step.
    ASSERT_TRUE(spinUntil([&] { return !screen->totpEnabled(); }));

    // A setup answer whose data is a number opens no dialog, shows the same generic error, and
    // leaves the button usable.
    w.cloud.scriptNext("POST", "/v1/account/totp/setup", {200, R"({"data": 5})"});
    QTest::mouseClick(screen->totpButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->errorText().isEmpty(); }));
    EXPECT_EQ(screen->errorText(), texts().errorGeneric() + u" (TypeError)"_qs);
    EXPECT_FALSE(w.dialog<TotpSetupDialog>()) << "nothing to scan";
    EXPECT_TRUE(screen->totpButton()->isEnabled());
}

// The account has authenticator codes on, so signing in from this device is asked for a code.
TEST_F(AccountScreenTest, CodeDialogsEmptyTheirFieldsWhenTheyClose)
{
    AccountWorld w;
    w.accountFromAnotherDevice(true);
    AccountScreen *screen = w.open();
    // The keyboard lands in the address field when the page opens.
    EXPECT_TRUE(screen->emailField()->hasFocus());
    // Typing into whatever has focus proves that the address field is focused when the page opens.
    QTest::keyClicks(QApplication::focusWidget(), kEmail);
    EXPECT_EQ(screen->emailField()->text(), kEmail);
    // Empties the address typed above and fills both fields again.
    fill(screen, kEmail, kPassword);
    screen->emailField()->setFocus();
    // Each Tab press must land on the next widget in this list.
    for (QWidget *next : {static_cast<QWidget *>(screen->passwordField()), static_cast<QWidget *>(screen->createButton()),
                          static_cast<QWidget *>(screen->signInButton())}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << "Tab goes e-mail, password, create, sign in; at "
                                                     << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    }
    QTest::keyClick(screen->signInButton(), Qt::Key_Space);
    // QPointer objects become null once the overlay deletes the dialog or field, so the checks
    // below can tell a live widget from a deleted one.
    QPointer<CodeDialog> dialog = waitForCodeDialog(w, screen);
    ASSERT_TRUE(dialog);
    QPointer<TextField> field = dialog->codeField();
    QTest::keyClicks(field, u"123"_qs);
    EXPECT_EQ(field->accessibleName(), texts().account2fa());
    // Escape cancels the dialog, and the partly typed code is wiped as the dialog closes.
    QTest::keyClick(field, Qt::Key_Escape);
    // The field still exists at this point, so the emptiness checks below look at the field itself
    // rather than at a deleted widget.
    ASSERT_TRUE(field) << "still there until the overlay deletes it";
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(field->isUndoAvailable());
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(screen->errorText(), QString());
    // The attempt was started with Space on the sign-in button, and focus returns there.
    EXPECT_TRUE(screen->signInButton()->hasFocus()) << "focus back where the attempt started";
}

// Leaving the page through its back button must wipe the typed password, with no undo step left.
TEST_F(AccountScreenTest, ThePasswordGoesWithThePage)
{
    AccountWorld w;
    AccountScreen *screen = w.open();
    fill(screen, kEmail, kPassword);
    QPointer<TextField> password = screen->passwordField();
    QTest::mouseClick(screen->topBar()->backButton(), Qt::LeftButton);
    // The field is still alive just after the click, so the checks below read the wiped field
    // itself.
    ASSERT_TRUE(password);
    EXPECT_EQ(password->text(), QString());
    EXPECT_FALSE(password->isUndoAvailable());
}

// Everything stays within the page's width: the buttons, a 60-character address and device
// name, in German, at the smallest window.
TEST_F(AccountScreenTest, LongContentInGermanFitsTheSmallestWindow)
{
    const QString longEmail = QString(48, u'x') + u"@example.test"_qs; // 61 characters, no break
    AccountWorld w;
    w.rig.createVault();
    // The locale is set before showApp builds the application root, so the German texts apply from
    // the start.
    w.rig.model->setLocaleOverride(u"de"_qs);
    // The smallest size these tests use: 720 by 560.
    w.showApp({720, 560});
    AccountScreen *screen = w.open();
    EXPECT_EQ(screen->topBar()->title(), texts().accountTitle());
    // texts() must return the German table. Otherwise the title check above would hold even in
    // another language.
    EXPECT_EQ(texts().accountCreate(), u"Konto erstellen"_qs) << "the German table is in force";

    // Checks two things. The scroll area's content must be no wider than its viewport. Each
    // visible button except back must fit horizontally in the viewport and be wider than 40
    // pixels. An ASSERT failing in here leaves only the lambda.
    const auto fits = [&](const char *what) {
        SCOPED_TRACE(what);
        auto *viewport = screen->findChild<QScrollArea *>()->viewport();
        ASSERT_LE(screen->findChild<QScrollArea *>()->widget()->width(), viewport->width());
        for (QAbstractButton *b : screen->findChildren<QAbstractButton *>()) {
            if (!b->isVisibleTo(screen) || b == screen->topBar()->backButton())
                continue;
            // Maps the button's rectangle into viewport coordinates, so buttons nested in cards
            // are measured against the same edges.
            const QRect r(b->mapTo(viewport, QPoint(0, 0)), b->size());
            EXPECT_GE(r.left(), 0) << b->objectName().toStdString();
            EXPECT_LE(r.right(), viewport->width()) << b->objectName().toStdString();
            EXPECT_GT(b->width(), 40) << b->objectName().toStdString();
        }
    };
    fill(screen, longEmail, kPassword);
    QCoreApplication::processEvents();
    fits("signed out");

    // The long address is new to the service, so creating the account asks for verification of the
    // code mailed to it.
    QTest::mouseClick(screen->createButton(), Qt::LeftButton);
    CodeDialog *verify = waitForCodeDialog(w, screen);
    ASSERT_TRUE(verify);
    // The dialog's width must be at most 672 pixels, which is 720 - 48.
    EXPECT_LE(verify->width(), 720 - 48);
    EXPECT_EQ(verify->bodyLabel()->text(), texts().accountVerifyBody(longEmail));
    QTest::keyClicks(verify->codeField(), codeOf(w.cloud.emailCode(longEmail)));
    QTest::keyClick(verify->codeField(), Qt::Key_Return);
    // The page is signed in once the device details have loaded.
    ASSERT_TRUE(spinUntil([&] { return screen->devices().has_value(); }));
    ASSERT_TRUE(screen->signedInLayout());
    QCoreApplication::processEvents();
    fits("signed in");
    // The label cuts the long address, and its tooltip holds the whole of it.
    EXPECT_EQ(screen->accountEmailLabel()->toolTip(), longEmail) << "the address is cut, in full in its tooltip";
}

} // namespace
} // namespace corvane
