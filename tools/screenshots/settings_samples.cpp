#include "screenshots/settings_samples.h"

#include "core/locale_prefs.h"
#include "l10n/current_localizations.h"
#include "platform/clock.h"
#include "samples/memory_vault.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/screen_host.h"
#include "ui/screens/home/shell.h"
#include "ui/screens/settings/language_tile.h"
#include "ui/screens/settings/settings_screen.h"

#include <QCoreApplication>

namespace corvane::screenshots {

namespace {

// The shell on its settings section over a small unlocked vault that keeps nothing.
QWidget *settingsSample(int width, int height)
{
    static MemoryPreferences prefs;
    static SecureStore secure(std::make_unique<NoSecrets>());
    auto *vault = new MemoryVault(prefs, secure, QStringLiteral("corvane-sample-settings.json"));
    vault->put(QStringLiteral("0b5c7f0e-1111-4222-8333-944455556601"),
               sampleItem(ItemType::website, "Bank of Alder", {{"url", "https://alder.example"}, {"password", "s3cret"}}));
    auto *host = new ScreenHost(Scheduler::qt());
    vault->setParent(host);
    AppScope::install(host, vault);
    host->resize(width, height);
    auto *shell = new HomeShell(host);
    host->pages().setRoot(shell);
    shell->resize(width, height);
    shell->select(HomeShell::settings);
    // Every row as a build that imports, exports and updates itself shows it.
    if (SettingsScreen *screen = shell->settingsScreen()) {
        screen->setDataActions({[](QWidget *) {}, [](QWidget *) {}});
        screen->setBuildFacts({QStringLiteral("1.4.0 · b7k2q"), true, [](QWidget *) -> QCoro::Task<void> { co_return; }});
    }
    return host;
}

SettingsScreen *screenOf(QWidget *w)
{
    return w->findChild<SettingsScreen *>();
}

void press(QWidget *w, const char *row)
{
    screenOf(w)->row(QString::fromLatin1(row))->click();
    QCoreApplication::processEvents();
}

// The settings in another language: the table is installed while the sample is built and
// shown; the tool puts English back before the next one.
Sample inLanguage(const QString &code)
{
    return {QStringLiteral("settings-lang-") + code,
            [code] {
                loadAppLocalizations(localeForLanguageCode(code));
                return settingsSample(1000, 1400);
            },
            {}};
}

} // namespace

std::vector<Sample> settingsSamples()
{
    std::vector<Sample> samples = {
        {QStringLiteral("settings-wide"), [] { return settingsSample(1280, 820); }, {}},
        {QStringLiteral("settings-narrow"), [] { return settingsSample(720, 560); }, {}},
        {QStringLiteral("settings-bar"), [] { return settingsSample(420, 820); }, {}},
        {QStringLiteral("settings-long"), [] { return settingsSample(900, 1500); }, {}},
        {QStringLiteral("settings-autolock-dialog"), [] { return settingsSample(1280, 820); },
         [](QWidget *w) { press(w, "settingsAutoLock"); }},
        {QStringLiteral("settings-autolock-sheet"), [] { return settingsSample(720, 560); },
         [](QWidget *w) { press(w, "settingsAutoLock"); }},
        {QStringLiteral("settings-clipboard-dialog"), [] { return settingsSample(1280, 820); },
         [](QWidget *w) { press(w, "settingsClipboard"); }},
        {QStringLiteral("settings-clipboard-sheet"), [] { return settingsSample(720, 560); },
         [](QWidget *w) { press(w, "settingsClipboard"); }},
        {QStringLiteral("settings-reveal-dialog"), [] { return settingsSample(1280, 820); },
         [](QWidget *w) { press(w, "settingsRevealDuration"); }},
        {QStringLiteral("settings-reveal-sheet"), [] { return settingsSample(720, 560); },
         [](QWidget *w) { press(w, "settingsRevealDuration"); }},
        {QStringLiteral("settings-language-dialog"), [] { return settingsSample(1280, 820); },
         [](QWidget *w) { screenOf(w)->languageTile()->openChooser(); }},
        {QStringLiteral("settings-language-sheet"), [] { return settingsSample(720, 560); },
         [](QWidget *w) { screenOf(w)->languageTile()->openChooser(); }},
        {QStringLiteral("settings-change-master"), [] { return settingsSample(1280, 820); },
         [](QWidget *w) { press(w, "settingsChangeMaster"); }},
        {QStringLiteral("settings-change-master-narrow"), [] { return settingsSample(720, 560); },
         [](QWidget *w) { press(w, "settingsChangeMaster"); }},
        {QStringLiteral("settings-new-kit"), [] { return settingsSample(1280, 820); },
         [](QWidget *w) { press(w, "recoveryKitRegenerate"); }},
        {QStringLiteral("settings-paper"), [] { return settingsSample(1280, 820); },
         [](QWidget *w) { press(w, "paperVault"); }},
        {QStringLiteral("settings-paper-narrow"), [] { return settingsSample(720, 560); },
         [](QWidget *w) { press(w, "paperVault"); }},
    };
    for (const QString &code : availableLanguageCodes())
        samples.push_back(inLanguage(code));
    return samples;
}

} // namespace corvane::screenshots
