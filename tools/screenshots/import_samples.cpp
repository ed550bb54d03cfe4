#include "screenshots/import_samples.h"

#include "platform/clock.h"
#include "platform/keychain.h"
#include "platform/preferences.h"
#include "samples/memory_vault.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/screen_host.h"
#include "ui/framework/text_field.h"
#include "ui/screens/import_review_model.h"
#include "ui/screens/import_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace corvane::screenshots {

namespace {

ImportCandidate proposal(int row, ItemType type, const char *name, SampleFields fields)
{
    ImportCandidate c;
    c.id = QStringLiteral("row-%1").arg(row);
    c.item = sampleItem(type, name, fields);
    c.type = type;
    return c;
}

ImportResult sampleResult()
{
    using T = ItemType;
    ImportResult r;
    r.format = ImportFormat::chrome;
    r.skipped = 2;
    r.candidates = {
        proposal(1, T::website, "accounts.google.com", {{"url", "https://accounts.google.com/signin"}, {"username", "ana.silva@gmail.com"}, {"password", "x"}}),
        proposal(2, T::website, "news.ycombinator.com", {{"url", "https://news.ycombinator.com/login"}, {"username", "asilva"}, {"password", "x"}}),
        proposal(3, T::website, "averyveryverylongsubdomainnamewithoutanybreaks.example-host.org",
                 {{"url", "https://averyveryverylongsubdomainnamewithoutanybreaks.example-host.org/login"}, {"username", "ana"}, {"password", "x"}}),
        proposal(4, T::emailAccount, "mail.example.org", {{"email", "ana@example.org"}, {"password", "x"}}),
        proposal(5, T::website, "shop.example.com", {{"url", "https://shop.example.com"}, {"username", "ana.silva"}, {"password", "x"}}),
        proposal(6, T::secureNote, "Wi-Fi at home", {{"body", "SSID: home-net"}}),
        proposal(7, T::website, "forum.example.net", {{"url", "https://forum.example.net"}, {"password", "x"}}),
    };
    return r;
}

QWidget *reviewSample(int width, int height)
{
    static MemoryPreferences prefs;
    static SecureStore secure(std::make_unique<NoSecrets>());
    auto *vault = new MemoryVault(prefs, secure, QStringLiteral("corvane-sample-import.json"));
    auto *host = new ScreenHost(Scheduler::qt());
    vault->setParent(host);
    AppScope::install(host, vault);
    host->resize(width, height);
    host->pages().setRoot(new QWidget);
    auto *screen = new ImportScreen(sampleResult(), QStringLiteral("passwords.csv"));
    auto pushed = host->pages().push(screen);
    // Two rows imported, one being saved, one unticked.
    ImportReview *review = screen->review();
    for (int i : {0, 3}) {
        review->begin(i);
        review->finish(i, true);
    }
    review->begin(1);
    review->setSelected(4, false);
    return host;
}

// Lets the rows' transitions run to their end before the picture is taken.
void waitForTransitions(QWidget *)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 450)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QWidget *dialogHost(int width, int height)
{
    auto *host = new ScreenHost(Scheduler::qt());
    host->resize(width, height);
    host->pages().setRoot(new QWidget);
    return host;
}

void askPassphraseSample(QWidget *w)
{
    auto *host = static_cast<ScreenHost *>(w);
    // Left open: the tool grabs the window while the dialog is shown.
    auto asking = askPassphrase(host->pages().root(), QStringLiteral("Enter the export passphrase of this Corvane file (.cvx)."));
}

void askNewPassphraseSample(QWidget *w, bool mismatch)
{
    auto *host = static_cast<ScreenHost *>(w);
    auto asking = askNewPassphrase(host->pages().root());
    if (!mismatch)
        return;
    if (auto *dialog = qobject_cast<NewPassphraseDialog *>(host->overlays().topContent())) {
        dialog->passphrase()->setText(QStringLiteral("correct horse"));
        dialog->confirmation()->setText(QStringLiteral("correct hose"));
    }
}

} // namespace

std::vector<Sample> importSamples()
{
    return {
        {QStringLiteral("import-review-720"), [] { return reviewSample(720, 560); }, waitForTransitions},
        {QStringLiteral("import-review-1280"), [] { return reviewSample(1280, 820); }, waitForTransitions},
        {QStringLiteral("import-passphrase"), [] { return dialogHost(900, 600); }, askPassphraseSample},
        {QStringLiteral("export-passphrase"), [] { return dialogHost(900, 640); }, [](QWidget *w) { askNewPassphraseSample(w, false); }},
        {QStringLiteral("export-passphrase-mismatch"), [] { return dialogHost(720, 560); },
         [](QWidget *w) { askNewPassphraseSample(w, true); }},
    };
}

} // namespace corvane::screenshots
