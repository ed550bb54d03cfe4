// Our own small exports, one per source, each with that product's header row: the whole road
// from file bytes to proposed items.
#include "core/import/csv_parser.h"
#include "core/import/import_mapper.h"
#include "core/import/text_decode.h"

#include <QFile>
#include "print_qt.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using Fields = std::vector<std::pair<QString, QString>>;

struct Expected {
    const char *name;
    ItemType type;
    Fields fields;
};

struct FixtureCase {
    const char *file;
    ImportFormat format;
    int skipped;
    std::vector<Expected> items;
};

ImportResult importFixture(const char *name)
{
    QFile f(QStringLiteral(CORVANE_TEST_DATA "/import/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    const QByteArray bytes = f.readAll();
    checkImportFileSize(bytes.size());
    return mapRows(parseCsv(decodeImportText(bytes)));
}

TEST(ImportFixtures, EachSourceGivesItsFormatTypesAndFields)
{
    using T = ItemType;
    const FixtureCase cases[] = {
        {"bitwarden.csv", ImportFormat::bitwarden, 2,
         {{"Mastodon", T::website,
           {{"url", "https://mastodon.social/auth/sign_in"}, {"username", "alice@example.org"}, {"password", "pa,ss\"word"},
            {"totp", "JBSWY3DPEHPK3PXP"}, {"folder", "Social"}}},
          {"Wi-Fi at home", T::secureNote, {{"body", "SSID: home-net\r\nkey: correct horse"}}},
          {"Build server", T::sshServer,
           {{"host", "build.internal"}, {"port", "2222"}, {"username", "deploy"}, {"password", "Tr0ub4dor&3"},
            {"notes", "Jump host via VPN"}, {"folder", "Work"}}},
          {"Proton", T::emailAccount,
           {{"email", "alice@proton.me"}, {"password", "hunter2"}, {"notes", "url: https://mail.proton.me"}, {"folder", "Mail"}}}}},
        // The current 1Password header has OTPAuth, Title and Url, which the Apple rule claims first.
        {"onepassword.csv", ImportFormat::applePasswords, 1,
         {{"GitHub", T::website,
           {{"url", "https://github.com/login"}, {"username", "octocat"}, {"password", "gh-Pa55,word"},
            {"totp", "GEZDGNBVGY3TQOJQ"}, {"notes", "Recovery codes in the safe"}}},
          {"Router", T::website,
           {{"url", "http://192.168.1.1"}, {"username", "admin"}, {"notes", "Admin password printed on the\nback label"}}}}},
        {"chrome.csv", ImportFormat::chrome, 1,
         {{"accounts.google.com", T::website,
           {{"url", "https://accounts.google.com/signin"}, {"username", "jane.doe@gmail.com"}, {"password", "g00gle,pw"}}},
          {"news.ycombinator.com", T::website,
           {{"url", "https://news.ycombinator.com/login"}, {"username", "jdoe"}, {"password", "hn-pass-123"},
            {"notes", "line one\r\nline \"two\""}}},
          {"Netflix", T::website,
           {{"url", "android://Jzj5jhwu==@com.netflix.mediaclient/"}, {"username", "jane@example.com"}, {"password", "nflx!"}}},
          {"mail.example.org", T::emailAccount,
           {{"email", "jane@example.org"}, {"password", "webmail-pw"}, {"notes", "url: https://mail.example.org/"}}}}},
        {"apple_passwords.csv", ImportFormat::applePasswords, 1,
         {{"example.com (jane)", T::website, {{"url", "https://example.com/"}, {"username", "jane"}, {"password", "Ex@mple-1"}}},
          {"shop.example (jane@example.com)", T::website,
           {{"url", "https://shop.example/account"}, {"username", "jane@example.com"}, {"password", "sh,op"},
            {"totp", "KRSXG5CTMVRXEZLU"}, {"notes", "Order history\nkept here"}}}}},
        {"keepass_utf16.csv", ImportFormat::keepass, 0,
         {{"Sample Entry", T::website,
           {{"url", "https://keepass.info/"}, {"username", "User Name"}, {"password", "Password"}, {"notes", "Notes"}}},
          {"Sample Entry #2", T::website,
           {{"url", "https://keepass.info/help/kb/testform.html"}, {"username", "Michael321"}, {"password", "12345"}}},
          {"Café Wi-Fi", T::website,
           {{"password", "naïve-pässwörd"}, {"notes", "Ask the barista \"nicely\"\r\nfor the guest code"}}},
          {"Server root", T::sshServer, {{"host", "10.1.2.3"}, {"username", "root"}, {"password", "s3cr3t"}}}}},
        {"lastpass.csv", ImportFormat::lastpass, 1,
         {{"Amazon", T::website,
           {{"url", "https://www.amazon.com/ap/signin"}, {"username", "jane@example.com"}, {"password", "Am@z0n!"}, {"folder", "Shopping"}}},
          {"DB server", T::website,
           {{"url", "http://sn"}, {"notes", "NoteType:Server\nHostname:db.internal\nUsername:dba\nPassword:pg-pass"},
            {"folder", "Infra\\Databases"}}},
          {"GitHub", T::website,
           {{"url", "https://github.com/login"}, {"username", "octocat"}, {"password", "gh-pass"}, {"totp", "JBSWY3DPEHPK3PXP"},
            {"folder", "Dev"}}}}},
        {"dashlane.csv", ImportFormat::dashlane, 1,
         {{"Spotify", T::website, {{"url", "https://www.spotify.com"}, {"username", "jane.doe"}, {"password", "sp0t,ify"}}},
          {"Gmail", T::emailAccount,
           {{"email", "jane@example.com"}, {"password", "gm-pass"}, {"totp", "MFRGGZDFMZTWQ2LK"},
            {"notes", "Recovery phone ends in 42\nurl: https://mail.google.com"}}},
          {"Office printer", T::website,
           {{"url", "http://192.168.0.50"}, {"username", "admin"}, {"password", "Pr1nt!"}, {"notes", "Web UI only\r\non the office LAN"}}}}},
        {"generic_fr.csv", ImportFormat::generic, 1,
         {{"Banque", T::website,
           {{"url", "https://www.banque.example"}, {"username", "jdupont"}, {"password", "B@nque2024"}, {"notes", "Code client : 1234"}}},
          {"NAS maison", T::sshServer, {{"host", "192.168.1.20"}, {"port", "22"}, {"username", "admin"}, {"password", "nas-pw"}}},
          {"Météo", T::apiToken, {{"service", "https://api.meteo.example"}, {"token", "abc123tok"}}}}},
        {"corvane.csv", ImportFormat::corvane, 0,
         {{"Prod box", T::sshServer,
           {{"host", "203.0.113.7"}, {"port", "2202"}, {"username", "root"}, {"password", "r00t!"}, {"folder", "Infra"}}},
          {"Work mail", T::emailAccount,
           {{"email", "me@work.example"}, {"password", "mail,pw"}, {"server_in", "imap.work.example"}, {"server_out", "smtp.work.example"}}},
          {"Forum", T::website,
           {{"url", "https://forum.example"}, {"username", "me"}, {"password", "f0rum"}, {"totp", "JBSWY3DPEHPK3PXP"}}},
          {"Deploy key", T::sshKey,
           {{"public_key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGZl deploy@ci"},
            {"private_key", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n-----END OPENSSH PRIVATE KEY-----"},
            {"passphrase", "k3y-phrase"}}},
          {"Stripe", T::apiToken, {{"service", "stripe.com"}, {"token", "sk_test_4eC39HqLyjWDarjtT1zdp7dc"}}},
          {"Cold wallet", T::cryptoWallet,
           {{"address", "bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh"}, {"network", "bitcoin"}, {"pin", "4821"},
            {"seed_phrase", "abandon ability able about above absent absorb abstract absurd abuse access accident"}}},
          {"Door codes", T::secureNote, {{"body", "Front: 1234\nGarage: 9876"}, {"folder", "Home"}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const ImportResult r = importFixture(c.file);
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.skipped, c.skipped);
        ASSERT_EQ(r.candidates.size(), c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            const auto &got = r.candidates[i];
            const auto &want = c.items[i];
            EXPECT_EQ(got.item.name, QString::fromUtf8(want.name));
            EXPECT_EQ(got.type, want.type) << want.name;
            EXPECT_EQ(Fields(got.item.fields.begin(), got.item.fields.end()), want.fields) << want.name;
        }
    }
}

} // namespace
