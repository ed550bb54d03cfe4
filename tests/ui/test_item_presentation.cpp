// Labels, icons, colours and subtitles of items.
#include "ui_test_support.h"

#include "ui/widgets/item_presentation.h"

#include <QWidget>
#include "core/passwords/totp.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace corvane {
namespace {

using testing::ui;

// Checks how items are shown: the subtitle each item type derives from its fields, the label for
// each field key, the label of each item type, the name an unnamed item falls back to, and the
// one-time code offered for a secret. item() builds an ItemData of the given type and sets each
// key/value pair as a field, both converted from UTF-8, so each table row can state its input
// inline. The label tests call ui() and make a QWidget first, because the label functions are
// handed a widget.
ItemData item(ItemType type, std::initializer_list<std::pair<const char *, const char *>> fields)
{
    ItemData d;
    d.type = type;
    for (const auto &[k, v] : fields)
        d.fields.set(QString::fromUtf8(k), QString::fromUtf8(v));
    return d;
}

TEST(ItemSubtitle, ByType)
{
    using T = ItemType;
    struct Case {
        const char *what;
        ItemData item;
        const char *subtitle;
    };
    const Case cases[] = {
        {"ssh full", item(T::sshServer, {{"username", "root"}, {"host", "10.0.0.2"}, {"port", "2222"}}), "root@10.0.0.2:2222"},
        {"ssh port 22 hidden", item(T::sshServer, {{"username", "root"}, {"host", "nas"}, {"port", "22"}}), "root@nas"},
        {"ssh port ' 22' shown", item(T::sshServer, {{"host", "nas"}, {"port", " 22"}}), "nas: 22"},
        {"ssh user only", item(T::sshServer, {{"username", "root"}, {"port", "2222"}}), "root"},
        {"ssh host only", item(T::sshServer, {{"host", "nas"}}), "nas"},
        {"ssh nothing", item(T::sshServer, {}), ""},
        {"mail", item(T::emailAccount, {{"email", "ana@example.com"}, {"server_in", "imap"}}), "ana@example.com"},
        {"web both", item(T::website, {{"username", "ana"}, {"url", "https://example.com/login"}}), "ana · example.com/login"},
        {"web http", item(T::website, {{"url", "http://example.com"}}), "example.com"},
        {"web scheme once", item(T::website, {{"url", "https://https://x"}}), "https://x"},
        {"web capital scheme kept", item(T::website, {{"url", "HTTPS://Example.com"}}), "HTTPS://Example.com"},
        {"web empty", item(T::website, {{"username", ""}}), ""},
        {"web values untrimmed", item(T::website, {{"username", " ana "}}), " ana "},
        {"ssh key type", item(T::sshKey, {{"public_key", "ssh-ed25519 AAAAC3Nza ana@host"}}), "ssh-ed25519"},
        {"ssh key without space", item(T::sshKey, {{"public_key", "AAAAB3"}}), "AAAAB3"},
        {"ssh key empty", item(T::sshKey, {{"public_key", ""}}), ""},
        {"ssh key absent", item(T::sshKey, {}), ""},
        {"token", item(T::apiToken, {{"service", "GitHub"}, {"token", "ghp_x"}}), "GitHub"},
        {"wallet short address", item(T::cryptoWallet, {{"network", "Bitcoin"}, {"address", "bc1qx"}}), "Bitcoin · bc1qx…"},
        {"wallet long address", item(T::cryptoWallet, {{"address", "0x52908400098527886E0F7030069857D2E4169EE7"}}), "0x5290840009…"},
        {"wallet network only", item(T::cryptoWallet, {{"network", "Ethereum"}}), "Ethereum"},
        {"note", item(T::secureNote, {{"body", "text"}}), ""},
    };
    // Each failure is tagged with its row's name, since the whole table shares one loop.
    for (const Case &c : cases)
        EXPECT_EQ(itemSubtitle(c.item), QString::fromUtf8(c.subtitle)) << c.what;
}

TEST(FieldLabel, KnownKeysAndKeysThatLabelThemselves)
{
    ui();
    QWidget view;
    // Lookup is exact: a key outside the table, a key differing only in case, and the empty key
    // all come back unchanged as their own label.
    const std::pair<const char *, const char *> cases[] = {
        {"host", "Host"},
        {"host_local", "Local IP (LAN)"},
        {"host_external", "External address (IP or DNS)"},
        {"group", "Group"},
        {"port", "Port"},
        {"username", "Username"},
        {"password", "Password"},
        {"email", "Email address"},
        {"server_in", "Incoming server"},
        {"server_out", "Outgoing server"},
        {"url", "Website address"},
        {"totp", "Authenticator key (2FA)"},
        {"public_key", "Public key"},
        {"private_key", "Private key"},
        {"passphrase", "Passphrase"},
        {"token", "Token"},
        {"service", "Service"},
        {"address", "Public address"},
        {"network", "Network"},
        {"pin", "Device PIN"},
        {"seed_phrase", "Recovery phrase"},
        {"body", "Notes"},
        {"notes", "notes"},       // not a key of the table: itself
        {"Host", "Host"},         // matched case-sensitively: itself
        {"custom_field", "custom_field"},
        {"", ""},
    };
    for (const auto &[key, label] : cases)
        EXPECT_EQ(fieldLabel(&view, QString::fromUtf8(key)), QString::fromUtf8(label)) << key;
}

TEST(CategoryLabel, EveryTypeHasItsLabel)
{
    ui();
    QWidget view;
    const std::pair<ItemType, const char *> cases[] = {
        {ItemType::sshServer, "SSH server"},   {ItemType::emailAccount, "Mail account"}, {ItemType::website, "Website"},
        {ItemType::sshKey, "SSH key"},         {ItemType::apiToken, "API token"},       {ItemType::cryptoWallet, "Crypto wallet"},
        {ItemType::secureNote, "Secure note"},
    };
    for (const auto &[type, label] : cases)
        EXPECT_EQ(categoryLabel(&view, type), QString::fromUtf8(label));

    // An item without a name goes by its type's label; a blank name is a name.
    ItemData unnamed = item(ItemType::apiToken, {});
    // An apiToken with no name set takes its category label; once the name is a single space it is
    // shown as is, so no trimming or blank check decides the fallback.
    EXPECT_EQ(itemDisplayName(&view, unnamed), QStringLiteral("API token"));
    unnamed.name = QStringLiteral(" ");
    EXPECT_EQ(itemDisplayName(&view, unnamed), QStringLiteral(" "));
}

TEST(TotpOf, CodeOrNothing)
{
    // The secret is a fixed base32 key; the code must be six characters long and equal the one
    // totpNow gives for the same key.
    const std::optional<QString> code = totpOf(QStringLiteral("JBSWY3DPEHPK3PXP"));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->size(), 6);
    EXPECT_EQ(code, totpNow(QStringLiteral("JBSWY3DPEHPK3PXP")).code);
    // Empty, blank, non-base32 and otpauth URI inputs give no code instead of failing.
    for (const char *bad : {"", "   ", "not base32 !!", "otpauth://totp/x?issuer=y"})
        EXPECT_EQ(totpOf(QString::fromLatin1(bad)), std::nullopt) << bad;
}

} // namespace
} // namespace corvane
