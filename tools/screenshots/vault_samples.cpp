#include "screenshots/vault_samples.h"

#include "core/app_model.h"
#include "platform/clock.h"
#include "platform/keychain.h"
#include "platform/preferences.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/screen_host.h"
#include "ui/screens/home/shell.h"
#include "ui/screens/vault/vault_list_view.h"
#include "ui/screens/vault/vault_screen.h"
#include "samples/memory_vault.h"
#include "ui/widgets/name_confirm_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace corvane::screenshots {

namespace {

// Adds the next sample: ids "sample-1", "sample-2", ..., each one a day older than the one
// before, the first 31 days old; a trashed one went to the trash two days ago.
void add(MemoryVault &v, ItemType type, const char *name, SampleFields fields, bool favorite = false, bool trashed = false)
{
    const int n = int(v.items().size()) + 1;
    ItemData d = sampleItem(type, name, fields, favorite);
    d.createdAt = v.clock().now() - std::chrono::days(30 + n);
    d.updatedAt = d.createdAt;
    v.put(QStringLiteral("sample-%1").arg(n), std::move(d), trashed,
          trashed ? std::optional<Timestamp>(v.clock().now() - std::chrono::days(2)) : std::nullopt);
}

// About forty items of every type, with favourites, groups, a nameless item and a trash.
void fill(MemoryVault &v)
{
    using T = ItemType;
    add(v, T::sshServer, "Home NAS", {{"host", "nas.home.arpa"}, {"host_local", "192.168.1.20"}, {"port", "2222"}, {"username", "admin"}, {"password", "Tr4il-Mosaic-81"}, {"group", "Home"}}, true);
    add(v, T::sshServer, "Build server", {{"host", "build.northwind.example"}, {"username", "ci"}, {"password", "x7#Qm!2vL9"}, {"group", "Work"}});
    add(v, T::sshServer, "Backup box", {{"host", "10.0.4.12"}, {"port", "22"}, {"username", "root"}, {"password", "b4ckup!"}, {"group", "Servers"}});
    add(v, T::sshServer, "Raspberry Pi", {{"host", "pi.local"}, {"username", "pi"}, {"password", "raspberry"}, {"group", "Home"}});
    add(v, T::sshServer, "Staging", {{"host", "staging.northwind.example"}, {"port", "2200"}, {"username", "deploy"}, {"password", "St4ging-Key"}, {"group", "work"}});
    add(v, T::sshServer, "VPS Frankfurt", {{"host", "203.0.113.40"}, {"username", "ana"}, {"password", "Vps-2024-Frk"}, {"group", "Servers"}});
    add(v, T::emailAccount, "Work mail", {{"email", "ana.silva@northwind.example"}, {"password", "Tr4il-Mosaic-Quartz"}, {"server_in", "imap.northwind.example"}, {"group", "Work"}}, true);
    add(v, T::emailAccount, "Personal mail", {{"email", "ana@mail.example"}, {"password", "sunflower-harbour"}});
    add(v, T::emailAccount, "Newsletter box", {{"email", "news@ana.example"}, {"password", "n3ws!"}});
    add(v, T::emailAccount, "Family", {{"email", "silva.family@mail.example"}, {"password", "family-2019"}, {"group", "Home"}});
    add(v, T::website, "Bank of Alder", {{"url", "https://alderbank.example"}, {"username", "ana.silva"}, {"password", "Alder#Bank-7"}, {"group", "Finance"}}, true);
    add(v, T::website, "Shop", {{"url", "https://shop.example.com"}, {"username", "ana.silva@mail.example"}, {"password", "qwerty123"}});
    add(v, T::website, "Forum", {{"url", "https://forum.example.org/login"}, {"username", "ana"}, {"password", "forum-pass"}});
    add(v, T::website, "Tax office", {{"url", "https://tax.gov.example"}, {"username", "123-45-678"}, {"password", "T4x-Office"}, {"group", "Finance"}});
    add(v, T::website, "Streaming", {{"url", "https://watch.example.tv"}, {"username", "ana.s"}, {"password", "popcorn-night"}});
    add(v, T::website, "Cloud drive", {{"url", "https://drive.example.com"}, {"username", "ana@mail.example"}, {"password", "Cl0ud-Dr1ve"}, {"totp", "JBSWY3DPEHPK3PXP"}});
    add(v, T::website, "Travel", {{"url", "https://fly.example.com"}, {"username", "ASILVA"}, {"password", "window-seat"}});
    add(v, T::website, "Library", {{"url", "https://library.example.org"}, {"username", "0042113"}, {"password", "books4ever"}});
    add(v, T::website, "Company wiki", {{"url", "https://wiki.northwind.example"}, {"username", "ana.silva"}, {"password", "Wiki-Nw-22"}, {"group", "Work"}});
    add(v, T::website, "Code review", {{"url", "https://review.northwind.example"}, {"username", "asilva"}, {"password", "Rev!ew-2"}, {"group", "Work"}});
    add(v, T::website, "Insurance", {{"url", "https://insure.example"}, {"username", "AS-55120"}, {"password", "Ins-5512"}, {"group", "Finance"}});
    add(v, T::website, "", {{"url", "https://unnamed.example"}, {"username", "ana"}});
    add(v, T::website, "Gym", {{"url", "https://gym.example"}, {"username", "ana"}, {"password", "squat-day"}, {"group", "Home"}});
    add(v, T::sshKey, "Deploy key", {{"public_key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5 ana@build"}, {"private_key", "-----BEGIN OPENSSH PRIVATE KEY-----"}, {"passphrase", "x7#Qm!2vL9$pZr"}, {"group", "Work"}});
    add(v, T::sshKey, "Laptop key", {{"public_key", "ssh-rsa AAAAB3NzaC1yc2E ana@laptop"}, {"private_key", "-----BEGIN RSA PRIVATE KEY-----"}});
    add(v, T::sshKey, "Git signing", {{"public_key", "ssh-ed25519 AAAAC3NzaC1lZDI1 ana@sign"}}, true);
    add(v, T::apiToken, "GitHub", {{"service", "GitHub"}, {"token", "ghp_16C7e42F292c6912E7710c838347Ae178B4a"}, {"group", "Work"}});
    add(v, T::apiToken, "Maps API", {{"service", "Maps"}, {"token", "AIzaSyD-9tSrke72PouQMnMX"}});
    add(v, T::apiToken, "Payments sandbox", {{"service", "Payments"}, {"token", "sk_test_4eC39HqLyjWDarjtT1zdp7dc"}, {"group", "work"}});
    add(v, T::apiToken, "Weather", {{"service", "Weather"}, {"token", "wx-7781"}});
    add(v, T::cryptoWallet, "Cold wallet", {{"address", "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"}, {"network", "Bitcoin"}, {"pin", "4821"}, {"seed_phrase", "abandon ability able about above absent"}, {"group", "Finance"}});
    add(v, T::cryptoWallet, "Hot wallet", {{"address", "0x71C7656EC7ab88b098defB751B7401B5f6d8976F"}, {"network", "Ethereum"}, {"pin", "1357"}});
    add(v, T::cryptoWallet, "Hardware wallet", {{"address", "bc1q9h7garjq"}, {"network", "Bitcoin"}});
    add(v, T::secureNote, "Wi-Fi notes", {{"body", "Guest network: Corvane-Guest"}, {"group", "Home"}});
    add(v, T::secureNote, "Passport", {{"body", "Number X1234567, renew 2031"}});
    add(v, T::secureNote, "Alarm code", {{"body", "4 1 9 0, then OFF"}, {"group", "Home"}}, true);
    add(v, T::secureNote, "Recovery codes", {{"body", "7H2K-9QPL\n3MN8-22XX"}});
    add(v, T::secureNote, "Locker", {{"body", "Locker 118, code 0912"}});
    add(v, T::website, "Old router", {{"url", "http://192.168.1.1"}, {"username", "admin"}, {"password", "password"}}, false, true);
    add(v, T::secureNote, "Draft", {{"body", "-"}}, false, true);
    add(v, T::apiToken, "Expired token", {{"service", "Legacy"}, {"token", "old"}}, false, true);
}

const char *const kLongName = "accounts.subdomain-of-a-very-long-imported-host.example.info";
const char *const kLongGroup = "SharedWithTheWholeFamilyAndFriendsOverseas";

// The longest content the screens take: an imported item named after its host (60 characters
// without a space), 64-character user names and hosts, a group name without a space.
void fillLong(MemoryVault &v)
{
    using T = ItemType;
    add(v, T::website, kLongName, {{"url", "https://accounts.subdomain-of-a-very-long-imported-host.example.info/signin"},
                                   {"username", "firstname.middlename.lastname.department@example-company.info"},
                                   {"password", "Xq7!mB2#vR9$kL4&pW6*nT3^jH8@cF5%zD1+sG0=yU7~aE4?rK2#wM9!oP6$iN3&"},
                                   {"group", kLongGroup}}, true);
    add(v, T::sshServer, "Rechenzentrum-Frankfurt-Hauptstandort-Sicherungsserver-Nord",
        {{"host", "backup-7.rechenzentrum-frankfurt-hauptstandort.example-firma.de"}, {"username", "sicherungsbeauftragter"},
         {"password", "x7#Qm!2vL9"}, {"group", kLongGroup}});
    add(v, T::emailAccount, "Dienstliche E-Mail", {{"email", "vorname.nachname.abteilungsleitung@verwaltungsbehoerde.example"},
                                                   {"password", "Tr4il-Mosaic"}, {"group", "Arbeit"}});
    add(v, T::website, "Bank", {{"url", "https://alderbank.example"}, {"username", "ana.silva"}, {"password", "Alder#Bank-7"}});
    add(v, T::secureNote, "Notizen", {{"body", "Gastnetz: Corvane-Gast"}});
}

enum class Content { full, empty, longest };

MemoryVault &sampleVault(Content content)
{
    static MemoryPreferences prefs;
    static SecureStore secure(std::make_unique<NoSecrets>());
    auto *vault = new MemoryVault(prefs, secure, QStringLiteral("corvane-sample-shell.json"));
    if (content == Content::full)
        fill(*vault);
    else if (content == Content::longest)
        fillLong(*vault);
    return *vault;
}

ScreenHost *hostWith(MemoryVault &vault, int width, int height)
{
    auto *host = new ScreenHost(Scheduler::qt());
    vault.setParent(host);
    AppScope::install(host, &vault);
    host->resize(width, height);
    return host;
}

QWidget *shellSample(int width, int height, int section = HomeShell::vault, Content content = Content::full)
{
    MemoryVault &vault = sampleVault(content);
    ScreenHost *host = hostWith(vault, width, height);
    auto *shell = new HomeShell(host);
    host->pages().setRoot(shell);
    shell->resize(width, height);
    shell->select(section);
    return host;
}

// Opens an item once the sample is laid out (the wide layout shows it beside the list).
void openItem(QWidget *w, const char *name)
{
    VaultScreen *screen = w->findChild<VaultScreen *>();
    screen->openItem(static_cast<MemoryVault *>(&AppScope::read(screen))->idOf(QString::fromUtf8(name)));
}

VaultScreen *vaultOf(QWidget *w)
{
    return w->findChild<VaultScreen *>();
}

QWidget *vaultSample(int width, int height, Content content = Content::full)
{
    MemoryVault &vault = sampleVault(content);
    ScreenHost *host = hostWith(vault, width, height);
    auto *screen = new VaultScreen(host);
    host->pages().setRoot(screen);
    screen->resize(width, height);
    return host;
}

// A popup menu is a window of its own: its picture is laid over the sample where it opened.
void showMenuOn(QWidget *w, const char *name)
{
    VaultScreen *screen = vaultOf(w);
    auto *vault = static_cast<MemoryVault *>(&AppScope::read(screen));
    const QPoint at = screen->list()->mapTo(w, QPoint(200, 180));
    screen->showItemMenu(vault->idOf(QString::fromUtf8(name)), w->mapToGlobal(at));
    QCoreApplication::processEvents();
    if (ItemMenu *menu = screen->openMenu()) {
        menu->adjustSize();
        auto *picture = new QLabel(w);
        picture->setPixmap(menu->grab());
        picture->move(at);
        picture->resize(menu->size());
        picture->show();
        menu->close();
    }
}

void askDelete(QWidget *w, const char *name)
{
    auto *host = static_cast<ScreenHost *>(w);
    auto asking = NameConfirmDialog::ask(host, QStringLiteral("Delete \"%1\"?").arg(QString::fromUtf8(name)),
                                         QStringLiteral("The item will stay in the trash for 30 days. Type its name to confirm."),
                                         QString::fromUtf8(name), QStringLiteral("Delete"));
    QCoreApplication::processEvents();
    if (auto *dialog = qobject_cast<NameConfirmDialog *>(host->overlays().topContent()))
        dialog->nameField()->setText(QStringLiteral("Home"));
}

} // namespace

std::vector<Sample> vaultSamples()
{
    using corvane::FilterEntry;
    return {
        {QStringLiteral("shell-wide"), [] { return shellSample(1280, 820); }, [](QWidget *w) { openItem(w, "Home NAS"); }},
        {QStringLiteral("shell-wide-nothing-selected"), [] { return shellSample(1280, 820); }, {}},
        {QStringLiteral("shell-narrow"), [] { return shellSample(420, 820); }, {}},
        {QStringLiteral("shell-rail-narrow-vault"), [] { return shellSample(720, 640); }, {}},
        {QStringLiteral("shell-generator"), [] { return shellSample(900, 720, HomeShell::generator); }, {}},
        {QStringLiteral("shell-settings"), [] { return shellSample(900, 560, HomeShell::settings); }, {}},
        {QStringLiteral("vault-filtered"),
         [] { return vaultSample(1100, 760); },
         [](QWidget *w) {
             FilterEntry work;
             work.kind = FilterEntry::Kind::group;
             work.group = QStringLiteral("Work");
             vaultOf(w)->chooseFilter(work, false);
         }},
        {QStringLiteral("vault-trash"),
         [] { return vaultSample(1100, 620); },
         [](QWidget *w) {
             FilterEntry trash;
             trash.kind = FilterEntry::Kind::trash;
             vaultOf(w)->chooseFilter(trash, false);
         }},
        {QStringLiteral("vault-search-narrow"),
         [] { return vaultSample(420, 760); },
         [](QWidget *w) { vaultOf(w)->searchField()->setText(QStringLiteral("mail")); }},
        {QStringLiteral("vault-no-match"),
         [] { return vaultSample(420, 520); },
         [](QWidget *w) { vaultOf(w)->searchField()->setText(QStringLiteral("zzz")); }},
        {QStringLiteral("vault-empty"), [] { return vaultSample(1000, 520, Content::empty); }, {}},
        {QStringLiteral("vault-empty-narrow"), [] { return vaultSample(420, 640, Content::empty); }, {}},
        {QStringLiteral("vault-menu"), [] { return vaultSample(1100, 620); }, [](QWidget *w) { showMenuOn(w, "Bank of Alder"); }},
        {QStringLiteral("vault-new-item"), [] { return vaultSample(1100, 720); }, [](QWidget *w) { vaultOf(w)->newItem(); }},
        {QStringLiteral("vault-new-item-sheet"), [] { return vaultSample(420, 760); }, [](QWidget *w) { vaultOf(w)->newItem(); }},
        {QStringLiteral("vault-confirm-delete"), [] { return vaultSample(1100, 620); }, [](QWidget *w) { askDelete(w, "Home NAS"); }},
        // The longest content in the smallest window, in German.
        {QStringLiteral("long-shell-de"), [] { return shellSample(720, 560, HomeShell::vault, Content::longest); }, {}, QStringLiteral("de")},
        {QStringLiteral("long-shell-open-de"), [] { return shellSample(720, 560, HomeShell::vault, Content::longest); },
         [](QWidget *w) { openItem(w, kLongName); }, QStringLiteral("de")},
        {QStringLiteral("long-shell-wide-de"), [] { return shellSample(1280, 820, HomeShell::vault, Content::longest); },
         [](QWidget *w) { openItem(w, kLongName); }, QStringLiteral("de")},
        {QStringLiteral("long-vault-narrow-de"), [] { return vaultSample(420, 560, Content::longest); }, {}, QStringLiteral("de")},
        {QStringLiteral("long-vault-menu-de"), [] { return vaultSample(720, 560, Content::longest); },
         [](QWidget *w) { showMenuOn(w, kLongName); }, QStringLiteral("de")},
    };
}

} // namespace corvane::screenshots
