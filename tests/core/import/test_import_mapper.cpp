#include "core/import/import_mapper.h"

#include "print_qt.h"

#include <gtest/gtest.h>

using namespace corvane;
using detail::Col;
using detail::RoleValues;

namespace {

QStringList split(const char *csvLine)
{
    return QString::fromUtf8(csvLine).split(u',');
}

using Fields = std::vector<std::pair<QString, QString>>;

Fields fieldsOf(const ItemData &item)
{
    return {item.fields.begin(), item.fields.end()};
}

RoleValues values(std::initializer_list<std::pair<Col, const char *>> entries)
{
    RoleValues v;
    for (const auto &[c, text] : entries)
        v[c] = QString::fromUtf8(text);
    return v;
}

TEST(ImportNorm, TrimsLowersAndJoinsSeparators)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Login_URI", "login uri"},
        {"  login -- uri  ", "login uri"},
        {"E-mail", "e mail"},
        {"Mot_de  Passe", "mot de passe"},
        {"_id", " id"},
        {"CLÉ PRIVÉE", "clé privée"},
        {"auth\u200b method", "auth\u200b method"},  // a zero-width space is no white space
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(detail::norm(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(ImportColumns, AliasTableHoldsTheTwentyTwoRolesInOrder)
{
    const auto table = detail::columnAliases();
    ASSERT_EQ(table.size(), std::size_t(detail::kColCount));
    for (int i = 0; i < detail::kColCount; ++i)
        EXPECT_EQ(table[std::size_t(i)].col, Col(i));
    EXPECT_STREQ(table[std::size_t(Col::url)].aliases.back(), "hostname");
    EXPECT_STREQ(table[std::size_t(Col::privateKey)].aliases.back(), "key");
    EXPECT_EQ(table[std::size_t(Col::seed)].aliases.size(), 6u);
}

TEST(ImportColumns, ExactPassThenPrefixOrSuffix)
{
    using Map = std::map<Col, qsizetype>;
    const std::pair<const char *, Map> cases[] = {
        {"folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp",
         {{Col::folder, 0}, {Col::type, 2}, {Col::name, 3}, {Col::notes, 4}, {Col::url, 7}, {Col::username, 8},
          {Col::password, 9}, {Col::totp, 10}}},
        {"E-mail address,Secret", {{Col::email, 0}, {Col::password, 1}}},
        // privateKey comes before publicKey, so "key" takes this column first.
        {"ssh public key", {{Col::privateKey, 0}}},
        {"public key,ssh public key", {{Col::privateKey, 1}, {Col::publicKey, 0}}},
        // A column named exactly for a role wins over an earlier one that only starts with it.
        {"username extra,username", {{Col::notes, 0}, {Col::username, 1}}},
        // Each role takes one column, the earliest.
        {"password,password,Mot de passe", {{Col::password, 0}}},
        {"Nom,Identifiant,Adresse web,Hôte,Adresse,Réseau,Phrase de récupération,Catégorie,Dossier,Serveur entrant",
         {{Col::name, 0}, {Col::username, 1}, {Col::url, 2}, {Col::host, 3}, {Col::address, 4}, {Col::network, 5},
          {Col::seed, 6}, {Col::type, 7}, {Col::folder, 8}, {Col::serverIn, 9}}},
        {"Server-In,SMTP Server,Port", {{Col::serverIn, 0}, {Col::serverOut, 1}, {Col::port, 2}}},
        {",  ,unknown", {}},
    };
    for (const auto &[header, expected] : cases)
        EXPECT_EQ(detail::mapColumns(split(header)), expected) << header;
}

TEST(ImportFormatDetection, RulesInTheirOrder)
{
    const std::pair<const char *, ImportFormat> cases[] = {
        {"folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp", ImportFormat::bitwarden},
        {"collections,type,name,notes,fields,login_uri,login_username,login_password,login_totp", ImportFormat::bitwarden},
        {"login uri,login password,corvane type", ImportFormat::bitwarden},  // rule 1 comes first
        {"name,corvane_type,url,username,password", ImportFormat::corvane},
        {"Type,Fields-JSON,name", ImportFormat::corvane},
        {"Title,URL,Username,Password,Notes,OTPAuth", ImportFormat::applePasswords},
        // The current 1Password header has OTPAuth, Title and Url: the Apple rule holds first.
        {"Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes", ImportFormat::applePasswords},
        {"title,notes,username,password,url", ImportFormat::onePassword},
        {"name,url,username,password", ImportFormat::chrome},
        {"name,url,username,password,note", ImportFormat::chrome},
        {"Name,URL,User-Name,Password", ImportFormat::generic},      // "user name" is not "username"
        {"name,url,username,password,group", ImportFormat::generic},
        {"name,url,username,password,", ImportFormat::generic},      // the empty header is a fifth one
        {"name,url,username,password,Name", ImportFormat::chrome},   // duplicates merge
        {"url,username,password,totp,extra,name,grouping,fav", ImportFormat::lastpass},
        {"Account,Login Name,Password,Web Site,Comments", ImportFormat::keepass},
        {"Title,Web_Site", ImportFormat::keepass},
        {"account,login name,password", ImportFormat::keepass},
        {"username,username2,username3,title,password,note,url,category,otpUrl", ImportFormat::dashlane},
        {"title,note,category", ImportFormat::dashlane},
        {"title,note", ImportFormat::generic},
        {"Group,Title,Username,Password,URL,Notes,TOTP", ImportFormat::onePassword},
        {"", ImportFormat::generic},
    };
    for (const auto &[header, expected] : cases)
        EXPECT_EQ(detectFormat(split(header)), expected) << header;
    EXPECT_EQ(importFormatLabel(ImportFormat::chrome), "Chrome / Edge");
    EXPECT_EQ(importFormatLabel(ImportFormat::generic), "CSV");
    EXPECT_EQ(importFormatLabel(ImportFormat::corvane), "Corvane (.cvx)");
}

TEST(ImportTypeInference, TypeValueThenFieldHeuristics)
{
    const std::pair<RoleValues, ItemType> cases[] = {
        {values({{Col::type, "SSH key"}}), ItemType::sshKey},
        {values({{Col::type, "Clé_SSH"}}), ItemType::sshKey},
        {values({{Col::type, "Serveur"}}), ItemType::sshServer},
        {values({{Col::type, "ssh_server"}}), ItemType::sshServer},
        {values({{Col::type, "E-mail"}}), ItemType::emailAccount},
        {values({{Col::type, "API Token"}}), ItemType::apiToken},
        {values({{Col::type, "Portefeuille crypto"}}), ItemType::cryptoWallet},
        {values({{Col::type, "Secure Note"}, {Col::url, "https://x.com"}}), ItemType::secureNote},
        {values({{Col::type, "login"}, {Col::host, "10.0.0.5"}}), ItemType::sshServer},  // falls through
        {values({{Col::privateKey, "-----BEGIN RSA PRIVATE KEY-----"}, {Col::seed, "s"}}), ItemType::sshKey},
        {values({{Col::privateKey, "-----begin private key-----"}, {Col::password, "p"}, {Col::url, "u"}}), ItemType::website},
        {values({{Col::seed, "abandon ability"}, {Col::token, "t"}}), ItemType::cryptoWallet},
        {values({{Col::token, "tok"}, {Col::host, "h"}}), ItemType::apiToken},
        {values({{Col::token, "tok"}, {Col::password, "p"}, {Col::host, "h"}}), ItemType::sshServer},
        {values({{Col::url, "SSH://box:2222"}, {Col::password, "p"}}), ItemType::sshServer},
        {values({{Col::port, "22"}, {Col::password, "p"}, {Col::url, "https://x"}}), ItemType::sshServer},
        {values({{Col::port, "2222"}, {Col::password, "p"}, {Col::url, "https://x"}}), ItemType::website},
        {values({{Col::serverOut, "smtp.x"}, {Col::url, "https://x"}}), ItemType::emailAccount},
        {values({{Col::email, "a@b.c"}, {Col::password, "p"}}), ItemType::emailAccount},
        {values({{Col::email, "a@b.c"}, {Col::password, "p"}, {Col::url, "https://b.c"}}), ItemType::website},
        {values({{Col::notes, "n"}}), ItemType::secureNote},
        {values({{Col::notes, "n"}, {Col::password, "p"}}), ItemType::website},
        {values({{Col::totp, "JBSW"}}), ItemType::website},
        {values({{Col::url, "https://Mail.example.com"}, {Col::username, "me@example.com"}, {Col::password, "p"}}), ItemType::emailAccount},
        {values({{Col::url, "https://mail.example.com"}, {Col::username, "me"}, {Col::password, "p"}}), ItemType::website},
        {values({{Col::url, "https://outlook.live.com"}, {Col::username, "me@x"}}), ItemType::emailAccount},
        {values({{Col::url, "https://mailchimp.com"}, {Col::username, "me@x"}}), ItemType::website},
    };
    for (const auto &[v, expected] : cases)
        EXPECT_EQ(detail::inferType(v), expected)
            << "type=" << v[Col::type].toStdString() << " url=" << v[Col::url].toStdString();
}

TEST(ImportUrlHelpers, HostPortAndTotpSecret)
{
    const std::pair<const char *, const char *> hosts[] = {
        {"", ""},
        {"example.com/login", "example.com"},
        {"https://WWW.Example.COM:8443/a?b", "www.example.com"},
        {"ssh://10.0.0.5:2222", "10.0.0.5"},
        {"android://hash==@com.netflix.mediaclient/", "com.netflix.mediaclient"},
        {"htt:/broken", "htt"},
        {"not a url", ""},
    };
    for (const auto &[in, out] : hosts)
        EXPECT_EQ(detail::hostFromUrl(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    const std::pair<const char *, const char *> ports[] = {
        {"", ""},
        {"ssh://10.0.0.5:2222", "2222"},
        {"http://x:80/", ""},
        {"https://x:443", ""},
        {"http://x:443", "443"},
        {"https://x:8443/", "8443"},
        {"host:2222", ""},
        {"https://x", ""},
    };
    for (const auto &[in, out] : ports)
        EXPECT_EQ(detail::portFromUrl(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    const std::pair<const char *, const char *> secrets[] = {
        {"", ""},
        {"otpauth://totp/Acme:me?secret=JBSWY3DPEHPK3PXP&issuer=Acme", "JBSWY3DPEHPK3PXP"},
        {"otpauth://totp/x?issuer=A&secret=AB%20CD+EF", "AB CD EF"},
        {"otpauth://totp/x?issuer=A", ""},
        {"JBSW Y3DP EHPK", "JBSWY3DPEHPK"},
        {"abc\tdef", "abc\tdef"},
    };
    for (const auto &[in, out] : secrets)
        EXPECT_EQ(detail::totpSecret(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(MapRows, NoRowsHeaderOnlyAndRowsWithoutASecret)
{
    ImportResult empty = mapRows({});
    EXPECT_EQ(empty.format, ImportFormat::generic);
    EXPECT_TRUE(empty.candidates.empty());
    EXPECT_EQ(empty.skipped, 0);

    ImportResult headerOnly = mapRows({split("name,url,username,password")});
    EXPECT_EQ(headerOnly.format, ImportFormat::chrome);
    EXPECT_TRUE(headerOnly.candidates.empty());
    EXPECT_EQ(headerOnly.skipped, 0);

    // A header that matches no alias leaves every row without a secret.
    ImportResult unknown = mapRows({split("foo,bar"), split("1,2"), split("3,4")});
    EXPECT_TRUE(unknown.candidates.empty());
    EXPECT_EQ(unknown.skipped, 2);
}

TEST(MapRows, ProposedItems)
{
    const ImportRows rows = {
        split("name,url,username,password,notes,host,port,email,totp,type,folder"),
        split("Only a site,https://a.example,,,,,,,,,"),                         // no secret: skipped
        split(",https://b.example/x,,,see notes,,,,,,"),                         // url and notes: website
        split(",,alice,pw,,10.0.0.5,,,,,Servers"),                               // host: SSH server
        split(",ssh://10.0.0.5:2222,root,pw,,,,,,,"),                            // url gives host and port
        split(",https://mail.example.com,me@example.com,pw,,,,,,,"),             // mail provider
        split(",,,pw,,,,box@example.com,,,"),                                    // named by e-mail
        split(",,,,,,,,JBSW Y3DP,,"),                                            // nothing to name it from
        split("Note,,,secret,the text,,,,,Secure Note,"),
        split(" Padded , https://c.example ,bob, pw ,,,,,otpauth://totp/x?secret=ABC,,"),
    };
    const ImportResult r = mapRows(rows);
    EXPECT_EQ(r.format, ImportFormat::generic);
    EXPECT_EQ(r.skipped, 1);
    ASSERT_EQ(r.candidates.size(), 8u);

    struct Expect {
        const char *id;
        ItemType type;
        const char *name;
        Fields fields;
    };
    const Expect expected[] = {
        {"row-2", ItemType::website, "b.example", {{"url", "https://b.example/x"}, {"notes", "see notes"}}},
        {"row-3", ItemType::sshServer, "10.0.0.5",
         {{"host", "10.0.0.5"}, {"username", "alice"}, {"password", "pw"}, {"folder", "Servers"}}},
        {"row-4", ItemType::sshServer, "10.0.0.5",
         {{"host", "10.0.0.5"}, {"port", "2222"}, {"username", "root"}, {"password", "pw"}}},
        {"row-5", ItemType::emailAccount, "mail.example.com",
         {{"email", "me@example.com"}, {"password", "pw"}, {"notes", "url: https://mail.example.com"}}},
        {"row-6", ItemType::emailAccount, "box@example.com", {{"email", "box@example.com"}, {"password", "pw"}}},
        {"row-7", ItemType::website, "Import", {{"totp", "JBSWY3DP"}}},
        {"row-8", ItemType::secureNote, "Note", {{"body", "the text\npassword: secret"}}},
        {"row-9", ItemType::website, "Padded",
         {{"url", "https://c.example"}, {"username", "bob"}, {"password", "pw"}, {"totp", "ABC"}}},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto &c = r.candidates[i];
        const auto &e = expected[i];
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.type, e.type) << e.id;
        EXPECT_EQ(c.item.type, e.type) << e.id;
        EXPECT_EQ(c.item.name, e.name) << e.id;
        EXPECT_FALSE(c.item.favorite);
        EXPECT_FALSE(c.item.createdAt.has_value());
        EXPECT_EQ(fieldsOf(c.item), e.fields) << e.id;
    }
}

TEST(MapRows, ValuesWithoutAFieldAreKeptInTheNotes)
{
    // Every role filled, so each type shows what its fields take and what is left.
    const QStringList header = split("name,url,username,password,notes,totp,host,port,email,private key,public key,"
                                     "passphrase,token,service,seed,wallet address,network,pin,type,folder,imap,smtp");
    auto rowOf = [](const char *type) {
        return split("N,https://u.example,user,pw,the notes,JBSW,h.example,2200,e@x.com,PK,PUB,phr,tok,svc,seed words,"
                     "0xabc,eth,1234")
            + QStringList{QString::fromUtf8(type), QStringLiteral("F"), QStringLiteral("in.x"), QStringLiteral("out.x")};
    };
    struct Case {
        const char *type;
        ItemType expected;
        Fields fields;
        std::vector<int> blank = {};  // columns emptied so that the heuristics reach the type
    };
    const Case cases[] = {
        {"ssh server", ItemType::sshServer,
         {{"host", "h.example"}, {"port", "2200"}, {"username", "user"}, {"password", "pw"}, {"totp", "JBSW"},
          {"notes", "the notes\nurl: https://u.example\nemail: e@x.com\nprivate_key: PK\npublic_key: PUB\n"
                    "passphrase: phr\ntoken: tok\nservice: svc\nseed_phrase: seed words\naddress: 0xabc\n"
                    "network: eth\npin: 1234\nserver_in: in.x\nserver_out: out.x"},
          {"folder", "F"}}},
        {"email", ItemType::emailAccount,
         {{"email", "e@x.com"}, {"password", "pw"}, {"server_in", "in.x"}, {"server_out", "out.x"}, {"totp", "JBSW"},
          {"notes", "the notes\nurl: https://u.example\nusername: user\nhost: h.example\nport: 2200\nprivate_key: PK\n"
                    "public_key: PUB\npassphrase: phr\ntoken: tok\nservice: svc\nseed_phrase: seed words\n"
                    "address: 0xabc\nnetwork: eth\npin: 1234"},
          {"folder", "F"}}},
        // "login" names no type: without a seed, a host or mail servers the row is a website.
        {"login", ItemType::website,
         {{"url", "https://u.example"}, {"username", "user"}, {"password", "pw"}, {"totp", "JBSW"},
          {"notes", "the notes\nport: 2200\nemail: e@x.com\nprivate_key: PK\npublic_key: PUB\n"
                    "passphrase: phr\ntoken: tok\nservice: svc\naddress: 0xabc\nnetwork: eth\npin: 1234"},
          {"folder", "F"}},
         {6, 14, 20, 21}},
        {"ssh key", ItemType::sshKey,
         {{"public_key", "PUB"}, {"private_key", "PK"}, {"passphrase", "phr"},
          {"notes", "the notes\nurl: https://u.example\nusername: user\npassword: pw\ntotp: JBSW\nhost: h.example\n"
                    "port: 2200\nemail: e@x.com\ntoken: tok\nservice: svc\nseed_phrase: seed words\naddress: 0xabc\n"
                    "network: eth\npin: 1234\nserver_in: in.x\nserver_out: out.x"},
          {"folder", "F"}}},
        {"api token", ItemType::apiToken,
         {{"service", "svc"}, {"token", "tok"},
          {"notes", "the notes\nurl: https://u.example\nusername: user\npassword: pw\ntotp: JBSW\nhost: h.example\n"
                    "port: 2200\nemail: e@x.com\nprivate_key: PK\npublic_key: PUB\npassphrase: phr\n"
                    "seed_phrase: seed words\naddress: 0xabc\nnetwork: eth\npin: 1234\nserver_in: in.x\nserver_out: out.x"},
          {"folder", "F"}}},
        {"crypto wallet", ItemType::cryptoWallet,
         {{"address", "0xabc"}, {"network", "eth"}, {"pin", "1234"}, {"seed_phrase", "seed words"},
          {"notes", "the notes\nurl: https://u.example\nusername: user\npassword: pw\ntotp: JBSW\nhost: h.example\n"
                    "port: 2200\nemail: e@x.com\nprivate_key: PK\npublic_key: PUB\npassphrase: phr\ntoken: tok\n"
                    "service: svc\nserver_in: in.x\nserver_out: out.x"},
          {"folder", "F"}}},
        {"note", ItemType::secureNote,
         {{"body", "the notes\npassword: pw\nurl: https://u.example\nusername: user\ntotp: JBSW\nhost: h.example\n"
                   "port: 2200\nemail: e@x.com\nprivate_key: PK\npublic_key: PUB\npassphrase: phr\ntoken: tok\n"
                   "service: svc\nseed_phrase: seed words\naddress: 0xabc\nnetwork: eth\npin: 1234\n"
                   "server_in: in.x\nserver_out: out.x"},
          {"folder", "F"}}},
    };
    for (const auto &c : cases) {
        QStringList row = rowOf(c.type);
        for (int column : c.blank)
            row[column].clear();
        const ImportResult r = mapRows({header, row});
        ASSERT_EQ(r.candidates.size(), 1u) << c.type;
        EXPECT_EQ(r.candidates[0].type, c.expected) << c.type;
        EXPECT_EQ(r.candidates[0].item.name, "N");
        EXPECT_EQ(fieldsOf(r.candidates[0].item), c.fields) << c.type;
    }
}

TEST(MapRows, FallbackValuesAreNotRepeatedInTheNotes)
{
    const QStringList header = split("name,url,username,password,email,passphrase,token,service,totp,host,type");
    struct Case {
        const char *row;
        Fields fields;
    };
    const Case cases[] = {
        // Website: the e-mail stands in for the missing username.
        {"N,https://x,,pw,e@x,,,,,,", {{"url", "https://x"}, {"username", "e@x"}, {"password", "pw"}}},
        // API token: the URL stands in for the service, the password for the token.
        {"N,https://api.x,,pw,,,,,,,api", {{"service", "https://api.x"}, {"token", "pw"}}},
        // An SSH server whose host and port come from the URL.
        {"N,ssh://h:2022,u,pw,,,,,,,server", {{"host", "h"}, {"port", "2022"}, {"username", "u"}, {"password", "pw"}}},
        // A TOTP link without a secret cannot fill the field: the link is kept.
        {"N,https://x,u,pw,,,,,otpauth://totp/x?issuer=A,,",
         {{"url", "https://x"}, {"username", "u"}, {"password", "pw"}, {"notes", "totp: otpauth://totp/x?issuer=A"}}},
    };
    for (const auto &c : cases) {
        const ImportResult r = mapRows({header, split(c.row)});
        ASSERT_EQ(r.candidates.size(), 1u) << c.row;
        EXPECT_EQ(fieldsOf(r.candidates[0].item), c.fields) << c.row;
    }
}

TEST(ImportRetype, KeepsAllowedFieldsAndTurnsTheRestIntoLines)
{
    auto website = [] {
        ImportCandidate c;
        c.id = QStringLiteral("row-1");
        c.type = ItemType::website;
        c.item.type = ItemType::website;
        c.item.name = QStringLiteral("Site");
        c.item.favorite = true;
        c.item.createdAt = Timestamp(std::chrono::seconds(1));
        for (const auto &[k, v] : Fields{{"url", "https://x"}, {"username", "u"}, {"password", "p"}, {"notes", "n"}})
            c.item.fields.set(k, v);
        return c;
    };
    const std::pair<ItemType, Fields> cases[] = {
        {ItemType::apiToken, {{"notes", "url: https://x\nusername: u\npassword: p\nnotes: n"}}},
        {ItemType::sshServer, {{"username", "u"}, {"password", "p"}, {"notes", "url: https://x\nnotes: n"}}},
        {ItemType::secureNote, {{"body", "url: https://x\nusername: u\npassword: p\nnotes: n"}}},
        {ItemType::website, {{"url", "https://x"}, {"username", "u"}, {"password", "p"}, {"notes", "n"}}},
    };
    for (const auto &[type, fields] : cases) {
        ImportCandidate c = website();
        c.retype(type);
        EXPECT_EQ(c.item.type, type);
        EXPECT_EQ(c.type, ItemType::website);  // the group it was found in
        EXPECT_EQ(c.item.name, "Site");
        EXPECT_TRUE(c.item.favorite);
        EXPECT_EQ(c.item.createdAt.has_value(), type == ItemType::website);  // same type: untouched
        EXPECT_EQ(fieldsOf(c.item), fields) << itemTypeText(type);
    }

    // A secure note keeps its body first; empty values are dropped.
    ImportCandidate note;
    note.item.type = ItemType::secureNote;
    note.item.fields.set(QStringLiteral("folder"), QStringLiteral("F"));
    note.item.fields.set(QStringLiteral("empty"), QString());
    note.item.fields.set(QStringLiteral("body"), QStringLiteral("text"));
    ImportCandidate asNote = note;
    asNote.item.type = ItemType::website;
    asNote.retype(ItemType::secureNote);
    EXPECT_EQ(fieldsOf(asNote.item), (Fields{{"body", "text\nfolder: F"}}));
    note.retype(ItemType::cryptoWallet);
    EXPECT_EQ(fieldsOf(note.item), (Fields{{"notes", "folder: F\nbody: text"}}));
}

TEST(ImportResultGroups, ByTypeInOrderOfFirstCandidates)
{
    ImportResult r;
    const ItemType types[] = {ItemType::website, ItemType::secureNote, ItemType::website, ItemType::sshKey, ItemType::secureNote};
    for (int i = 0; i < 5; ++i) {
        ImportCandidate c;
        c.id = QStringLiteral("row-%1").arg(i + 1);
        c.type = types[i];
        c.item.type = types[i];
        r.candidates.push_back(c);
    }
    r.candidates[0].retype(ItemType::apiToken);  // grouping follows the type found, not the item's
    const auto groups = std::as_const(r).byType();
    ASSERT_EQ(groups.size(), 3u);
    auto ids = [](const auto &group) {
        QStringList out;
        for (const auto *c : group.second)
            out.append(c->id);
        return out;
    };
    EXPECT_EQ(groups[0].first, ItemType::website);
    EXPECT_EQ(ids(groups[0]), (QStringList{"row-1", "row-3"}));
    EXPECT_EQ(groups[1].first, ItemType::secureNote);
    EXPECT_EQ(ids(groups[1]), (QStringList{"row-2", "row-5"}));
    EXPECT_EQ(groups[2].first, ItemType::sshKey);
    auto mutableGroups = r.byType();
    mutableGroups[1].second[0]->retype(ItemType::website);
    EXPECT_EQ(r.candidates[1].item.type, ItemType::website);
}

} // namespace
