#include "screenshots/account_samples.h"

#include "core/app_model.h"
#include "l10n/generated/app_localizations.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "samples/memory_vault.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/screen_host.h"
#include "ui/framework/text_field.h"
#include "ui/screens/settings/account_dialogs.h"
#include "ui/screens/settings/account_screen.h"
#include "ui/screens/settings/delete_account.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace corvane::screenshots {

namespace {

const QString kSampleEmail = QStringLiteral("ana.silva@example.org");
const QString kThisDevice = QStringLiteral("4f1c2a9e-6b7d-4e21-9a53-0c8d2f6b1e47");

// What the service would answer for the sample account: codes on or off, three devices.
QCoro::Task<AccountScreen::Details> fixedDetails(bool totp)
{
    AccountScreen::Details d;
    d.account = Json{{"email", kSampleEmail.toStdString()}, {"email_verified", true}, {"totp_enabled", totp}};
    d.devices = Json::array({
        Json{{"id", "dev-1"}, {"name", "ana-laptop"}, {"platform", "linux"}, {"client_id", kThisDevice.toStdString()}},
        Json{{"id", "dev-2"}, {"name", "Ana's phone"}, {"platform", "android"}, {"client_id", "c2"}},
        Json{{"id", "dev-3"}, {"name", "Office desktop"}, {"platform", "windows"}, {"client_id", "c3"}},
    });
    co_return d;
}

AccountScreen::DetailsLoader loaderOf(bool totp)
{
    if (totp)
        return [](AppModel &) { return fixedDetails(true); };
    return [](AppModel &) { return fixedDetails(false); };
}

// The window with the account page pushed above an empty first route.
QWidget *accountSample(bool linked, bool totp = false, int width = 900, int height = 760)
{
    static MemoryPreferences prefs;
    static SecureStore secure(std::make_unique<NoSecrets>());
    auto *vault = new MemoryVault(prefs, secure, QStringLiteral("corvane-sample-account.json"));
    if (linked)
        vault->linkTo(kSampleEmail, kThisDevice);
    auto *host = new ScreenHost(Scheduler::qt());
    vault->setParent(host);
    AppScope::install(host, vault);
    host->resize(width, height);
    auto *root = new QWidget(host);
    root->setAutoFillBackground(true);
    host->pages().setRoot(root);
    auto pushed = host->pages().push(new AccountScreen(loaderOf(totp)));
    return host;
}

ScreenHost *hostOf(QWidget *w)
{
    return static_cast<ScreenHost *>(w);
}

AccountScreen *screenOf(QWidget *w)
{
    return w->findChild<AccountScreen *>();
}

// Lets the fixed details arrive.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void typeSignIn(QWidget *w)
{
    AccountScreen *s = screenOf(w);
    s->emailField()->setText(kSampleEmail);
    s->passwordField()->setText(QStringLiteral("Tide-Lantern-Orbit-93!"));
}

void askLoginCode(QWidget *w)
{
    typeSignIn(w);
    auto asking = CodeDialog::ask(
        screenOf(w), [](const AppLocalizations &t) { return t.accountLoginCodeTitle(); },
        [](const AppLocalizations &t) { return t.accountLoginCodeBody(kSampleEmail); });
    settle();
    if (auto *dialog = qobject_cast<CodeDialog *>(hostOf(w)->overlays().topContent()))
        dialog->codeField()->setText(QStringLiteral("4821"));
}

void showTotpSetup(QWidget *w)
{
    settle();
    // A made-up secret: it opens nothing.
    const QString secret = QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");
    auto asking = TotpSetupDialog::ask(screenOf(w),
                                       QStringLiteral("otpauth://totp/Corvane:ana.silva%40example.org?secret=") + secret
                                           + QStringLiteral("&issuer=Corvane"),
                                       secret);
}

DeleteAccountDialog *startDeletion(QWidget *w)
{
    settle();
    auto deleting = startDeleteAccount(screenOf(w)->deleteButton());
    QCoreApplication::processEvents();
    return qobject_cast<DeleteAccountDialog *>(hostOf(w)->overlays().topContent());
}

} // namespace

std::vector<Sample> accountSamples()
{
    return {
        {QStringLiteral("account-signed-out"), [] { return accountSample(false); }, [](QWidget *w) { typeSignIn(w); }},
        {QStringLiteral("account-signed-out-narrow"), [] { return accountSample(false, false, 720, 560); },
         [](QWidget *w) { typeSignIn(w); }},
        {QStringLiteral("account-signed-in"), [] { return accountSample(true, true, 900, 820); }, [](QWidget *) { settle(); }},
        {QStringLiteral("account-signed-in-narrow"), [] { return accountSample(true, false, 720, 560); },
         [](QWidget *) { settle(); }},
        {QStringLiteral("account-code-dialog"), [] { return accountSample(false); }, askLoginCode},
        {QStringLiteral("account-totp-setup"), [] { return accountSample(true, false, 900, 820); }, showTotpSetup},
        {QStringLiteral("account-delete-choice"), [] { return accountSample(true, false, 900, 820); },
         [](QWidget *w) {
             if (DeleteAccountDialog *d = startDeletion(w))
                 d->wipeOption()->click();
         }},
        {QStringLiteral("account-delete-choice-wide"), [] { return accountSample(true, false, 1280, 800); },
         [](QWidget *w) { startDeletion(w); }},
        {QStringLiteral("account-delete-confirm-small"), [] { return accountSample(true, false, 720, 560); },
         [](QWidget *w) {
             if (DeleteAccountDialog *d = startDeletion(w)) {
                 d->wipeOption()->click();
                 d->continueButton()->click();
             }
         }},
        {QStringLiteral("account-delete-confirm"), [] { return accountSample(true, false, 900, 820); },
         [](QWidget *w) {
             if (DeleteAccountDialog *d = startDeletion(w)) {
                 d->continueButton()->click();
                 d->passwordField()->setText(QStringLiteral("Tide-Lantern-Orbit-93!"));
             }
         }},
    };
}

} // namespace corvane::screenshots
