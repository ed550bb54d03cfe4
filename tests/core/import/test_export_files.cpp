// The two encrypted exports: the own .cvx file written and read back, its exact shape, the
// recognisers, failures by class for both readers, and the mapping of the sibling product's
// records (hosts and their identities, every kind, ids).
#include "core/import/cvx_file.h"
#include "core/import/dv_import.h"

#include "print_qt.h"
#include "support/async.h"
#include "support/deep_json.h"
#include "support/export_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using corvane::testing::dvFile;
using corvane::testing::exportFileJson;
using corvane::testing::fileBytes;
using corvane::testing::nestedJson;
using corvane::testing::runTask;
using corvane::testing::secretOf;
using corvane::testing::tinyExportKdf;

namespace {

const QString kPass = QStringLiteral("export passphrase");

Timestamp at(const char *iso)
{
    return *parseIsoTime(iso);
}

QByteArray writeCvx(std::vector<ItemData> items, const QString &pass = kPass, Timestamp now = at("2025-01-31T09:15:02.123456Z"))
{
    return runTask(CvxFile::write(std::move(items), pass, [now] { return now; }, tinyExportKdf()));
}

std::vector<ItemData> readCvx(const QByteArray &bytes, const QString &pass = kPass)
{
    return runTask(CvxFile::read(secretOf(bytes), pass));
}

ItemData item(ItemType type, const char *name, std::vector<std::pair<const char *, const char *>> fields, bool favorite = false)
{
    ItemData d;
    d.type = type;
    d.name = QString::fromUtf8(name);
    d.favorite = favorite;
    for (const auto &[k, v] : fields)
        d.fields.set(QString::fromUtf8(k), QString::fromUtf8(v));
    return d;
}

// The failure's type name and message, or "ok".
template <typename F>
std::string failureOf(F run)
{
    try {
        run();
    } catch (const CorvaneError &e) {
        return std::string(e.typeName()) + ": " + e.what();
    } catch (const std::exception &e) {
        return std::string("other: ") + e.what();
    }
    return "ok";
}

// The file with one more top-level member at its end, nested `levels` deep (mixed arrays and
// objects); spliced in as text, so that any depth can be had.
QByteArray withDeepMember(const QByteArray &file, int levels)
{
    QByteArray out = file;
    out.insert(out.lastIndexOf('}'), QByteArray::fromStdString(",\"x\":" + nestedJson(levels, true)));
    return out;
}

// `expected` is "Type" or "Type: words the message holds".
void expectFailure(const std::string &failure, const std::string &expected)
{
    const auto colon = expected.find(": ");
    const std::string type = expected.substr(0, colon);
    EXPECT_TRUE(failure.starts_with(type + ":")) << failure;
    if (colon != std::string::npos) {
        EXPECT_NE(failure.find(expected.substr(colon + 2)), std::string::npos) << failure;
    }
}

TEST(CvxFile, WriteThenReadGivesTheItemsBackInOrder)
{
    ItemData site = item(ItemType::website, "Bänk — 銀行 🔐", {{"url", "https://bank.example"}, {"password", "pw"}}, true);
    site.createdAt = at("2021-03-04T05:06:07.000008Z");
    site.updatedAt = at("2024-01-01T00:00:00Z");
    ItemData note = item(ItemType::secureNote, "", {{"body", "line one\nline two"}});
    note.createdAt = at("2020-01-01T00:00:00Z");
    ItemData key = item(ItemType::sshKey, "Deploy", {{"private_key", "-----BEGIN OPENSSH PRIVATE KEY-----"}});
    const std::vector<ItemData> items = {site, note, key};
    const std::vector<ItemData> back = readCvx(writeCvx(items));
    EXPECT_EQ(back, items);

    // An empty vault: count 0 and an empty list.
    const QByteArray empty = writeCvx({});
    EXPECT_EQ(Json::parse(empty.toStdString())["count"], 0);
    EXPECT_TRUE(readCvx(empty).empty());

    // The proposals of a read export keep every item as it was, under its own type.
    const ImportResult r = CvxFile::importResult(back);
    EXPECT_EQ(r.format, ImportFormat::corvane);
    EXPECT_EQ(r.skipped, 0);
    ASSERT_EQ(r.candidates.size(), 3u);
    EXPECT_EQ(r.candidates[1].id, QStringLiteral("cvx-1"));
    EXPECT_EQ(r.candidates[2].type, ItemType::sshKey);
    EXPECT_EQ(r.candidates[0].item.createdAt, site.createdAt);
}

TEST(CvxFile, FileHasItsKeysInOrderWithTwoSpaceIndentation)
{
    const QByteArray bytes = writeCvx({item(ItemType::website, "A", {{"password", "p"}})});
    const std::string text = bytes.toStdString();
    const Json file = Json::parse(text);
    std::vector<std::string> keys;
    for (auto it = file.begin(); it != file.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "kdf", "count", "exported_at", "blob"}));
    std::vector<std::string> kdfKeys;
    for (auto it = file["kdf"].begin(); it != file["kdf"].end(); ++it)
        kdfKeys.push_back(it.key());
    EXPECT_EQ(kdfKeys, (std::vector<std::string>{"algo", "m", "t", "p", "salt"}));
    EXPECT_EQ(text, file.dump(2));
    EXPECT_TRUE(text.starts_with("{\n  \"format\": \"corvane-export\",\n  \"version\": 1,\n  \"kdf\": {\n    \"algo\": \"argon2id\","));
    EXPECT_EQ(file["exported_at"], "2025-01-31T09:15:02.123456Z");
    EXPECT_EQ(file["count"], 1);
    EXPECT_EQ(fromBase64(file["kdf"]["salt"].get<std::string>()).size(), kCvxSaltSize);
    // The product's parameters unless a test lowers them.
    EXPECT_EQ(KdfParams::defaults(), (KdfParams{"argon2id", 65536, 3, 4}));
    // Two exports of the same items differ: a fresh salt and nonce each time.
    EXPECT_NE(writeCvx({}), writeCvx({}));
}

TEST(ExportRecognisers, AnswerOnlyForTheirOwnFormat)
{
    Json other = exportFileJson(corvane::testing::cvxShape(), "{}", kPass);
    other["format"] = "corvane-export-v2";
    const QByteArray cvx = writeCvx({});
    const QByteArray dv = dvFile(Json::array(), kPass, "velsant-export");
    const struct {
        const char *what;
        QByteArray bytes;
        bool cvx;
        bool dv;
    } cases[] = {
        {"a CSV file", "name,url,password\nA,https://a,p\n", false, false},
        {"invalid UTF-8", "{\"format\": \"corvane-export\", \"x\": \"\xC3\x28\"}", false, false},
        {"a JSON array", "[{\"format\": \"corvane-export\"}]", false, false},
        {"another format", fileBytes(other), false, false},
        {"a byte-order mark before the JSON", "\xEF\xBB\xBF{\"format\": \"corvane-export\"}", false, false},
        {"the format not a string", "{\"format\": 1}", false, false},
        {"empty", "", false, false},
        {"an own export", cvx, true, false},
        {"a sibling export", dv, false, true},
        {"each sibling name", "{\"format\": \"dravoxo-export\"}", false, true},
        // The top-level object is level 1.
        {"an own export nested at the depth bound", withDeepMember(cvx, 63), true, false},
        {"an own export nested past the depth bound", withDeepMember(cvx, 64), false, false},
        {"a sibling export nested past the depth bound", withDeepMember(dv, 64), false, false},
        {"an own export nested 50,000 deep", withDeepMember(cvx, 50'000), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CvxFile::peek(secretOf(c.bytes)).has_value(), c.cvx);
        EXPECT_EQ(DvImport::looksLike(secretOf(c.bytes)), c.dv);
    }
}

TEST(CvxFile, ReadFailsByClass)
{
    const std::string payload = "{\"items\":[]}";
    using Edit = std::function<void(Json &)>;
    const auto damaged = [&](Edit edit, std::string text = {}) {
        Json file = exportFileJson(corvane::testing::cvxShape(), text.empty() ? payload : text, kPass);
        edit(file);
        return fileBytes(file);
    };
    const QByteArray good = damaged([](Json &) {});
    const struct {
        const char *what;
        QByteArray bytes;
        std::string expected; // the type name, and the start of the message when it matters
    } cases[] = {
        {"wrong passphrase", good, "SealException"},
        {"truncated JSON", good.left(good.size() / 2), "FormatException"},
        {"a top-level array", "[1, 2]", "FormatException"},
        {"another format", damaged([](Json &f) { f["format"] = "dravolin-export"; }), "FormatException: not a Corvane export"},
        {"unsupported algorithm", damaged([](Json &f) { f["kdf"]["algo"] = "scrypt"; }), "KdfException: unsupported kdf scrypt"},
        {"kdf without m", damaged([](Json &f) { f["kdf"].erase("m"); }), "TypeError"},
        {"salt not base64", damaged([](Json &f) { f["kdf"]["salt"] = "not base64!"; }), "FormatException"},
        {"salt too short", damaged([](Json &f) { f["kdf"]["salt"] = toBase64(ByteVector(4, 1)); }), "KdfException: kdf salt too short"},
        {"memory past the bound", damaged([](Json &f) { f["kdf"]["m"] = kMaxKdfMemoryKiB + 1; }), "KdfException: kdf parameter m"},
        {"passes past the bound", damaged([](Json &f) { f["kdf"]["t"] = kMaxKdfPasses + 1; }), "KdfException: kdf parameter t"},
        {"lanes past the bound", damaged([](Json &f) { f["kdf"]["p"] = kMaxKdfLanes + 1; }), "KdfException: kdf parameter p"},
        {"no blob", damaged([](Json &f) { f.erase("blob"); }), "TypeError"},
        {"a blob of garbage", damaged([](Json &f) { f["blob"] = "%%%"; }), "FormatException"},
        {"a blob too short", damaged([](Json &f) { f["blob"] = toBase64(ByteVector(10, 1)); }), "FormatException"},
        {"a payload that opens but is no JSON", damaged([](Json &) {}, "items: none"), "FormatException"},
        {"items not a list", damaged([](Json &) {}, "{\"items\":{}}"), "TypeError"},
        {"an item of the wrong shape", damaged([](Json &) {}, "{\"items\":[{\"type\":5}]}"), "TypeError"},
        {"the file nested past the depth bound", withDeepMember(good, 64), "FormatException: export is not UTF-8 JSON"},
        {"the payload nested past the depth bound", damaged([](Json &) {}, R"({"items":[],"x":)" + nestedJson(64) + "}"),
         "FormatException: payload is not UTF-8 JSON"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString pass = std::string_view(c.what) == "wrong passphrase" ? QStringLiteral("wrong") : kPass;
        expectFailure(failureOf([&] { readCvx(c.bytes, pass); }), c.expected);
    }
    // The bounds come before any derivation: memory of 4 GiB would take that much to try.
    EXPECT_THROW(checkKdfParams(KdfParams{"argon2id", 4 * 1024 * 1024, 1, 1}, 16), KdfException);
    EXPECT_NO_THROW(checkKdfParams(KdfParams::defaults(), 16));
    EXPECT_NO_THROW(checkKdfParams(KdfParams{"argon2id", kMaxKdfMemoryKiB, kMaxKdfPasses, kMaxKdfLanes}, 16));
}

// ---- the sibling product's export --------------------------------------------------------------

// A candidate as one line: "id | type | name | key=value; ...".
std::string line(const ImportCandidate &c)
{
    // Appended piece by piece: g++ 12 at -O3 takes `" " + std::string` for overlapping copies
    // (a false -Wrestrict report).
    std::string s = c.id.toStdString();
    s += " | ";
    s += ItemTypeWire::name(c.item.type);
    s += " | ";
    s += c.item.name.toStdString();
    s += " |";
    for (const auto &[k, v] : c.item.fields) {
        s += ' ';
        s += k.toStdString();
        s += '=';
        s += QString(v).replace(QLatin1Char('\n'), QLatin1String("\\n")).toStdString();
        s += ';';
    }
    return s;
}

std::vector<std::string> lines(const ImportResult &r)
{
    std::vector<std::string> out;
    for (const ImportCandidate &c : r.candidates) {
        EXPECT_EQ(c.type, c.item.type);
        EXPECT_FALSE(c.item.favorite);
        out.push_back(line(c));
    }
    return out;
}

Json parsed(const char *json)
{
    return Json::parse(json);
}

TEST(DvImport, MapsEveryKindOfRecord)
{
    const Json records = parsed(R"([
      {"id": "k1", "type": "ssh_key", "data": {"label": "Deploy key", "public_key": "ssh-ed25519 AAA", "private_key": "-----BEGIN", "passphrase": "kp"}},
      {"id": "i1", "type": "identity", "data": {"label": "root login", "username": "root", "password": "idpw", "ssh_key_id": "k1"}},
      {"id": "h1", "type": "host", "data": {"label": "", "address": "10.0.0.5", "identity_id": "i1", "tags": ["prod", 7, true]}},
      {"id": "h2", "type": "host", "data": {"label": "Backup", "address": "backup.example", "port": 2222, "username": "ops", "password": "own"}},
      {"id": "d1", "type": "db_connection", "data": {"engine": "postgres", "host": "db", "port": 5432, "database": "app", "username": "app", "password": "dbpw", "tls": true}},
      {"id": "d2", "type": "db_connection", "data": {"label": "Cache", "engine": "redis", "host": "cache", "database": "0"}},
      {"id": "g1", "type": "github_account", "data": {"login": "octo", "token": "ghp_x"}},
      {"id": "a1", "type": "ai_credential", "data": {"provider": "OpenModel", "api_key": "sk-1"}},
      {"id": "s1", "type": "snippet", "data": {"label": "Restart", "script": "systemctl restart app"}},
      {"id": "x1", "type": "printer", "data": {"label": "Office"}},
      {"id": "i2", "type": "identity", "data": {"label": "", "username": "alice", "password": "alicepw"}},
      {"id": "i3", "type": "identity", "data": {"label": "no secret", "username": "bob"}},
      {"type": "ssh_key", "data": {}},
      {"id": 42, "type": "snippet", "data": {"label": "  spaced  ", "script": {"cmd": ["a", 1]}}}
    ])");
    const ImportResult r = DvImport::mapRecords(records);
    EXPECT_EQ(r.format, ImportFormat::dravolin);
    EXPECT_EQ(r.skipped, 2);                    // the printer and the identity without a password
    EXPECT_EQ(lines(r), (std::vector<std::string>{
                            "dv-k1 | ssh_key | Deploy key | public_key=ssh-ed25519 AAA; private_key=-----BEGIN; passphrase=kp;",
                            "dv-h1 | ssh_server | 10.0.0.5 | host=10.0.0.5; port=22; username=root; password=idpw; "
                            "notes=ssh key: Deploy key\\ntags: prod, 7, true;",
                            "dv-h2 | ssh_server | Backup | host=backup.example; port=2222; username=ops; password=own;",
                            "dv-d1 | website | postgres db | url=postgres://db:5432/app; username=app; password=dbpw; "
                            "notes=database: app\\ntls: yes;",
                            "dv-d2 | website | Cache | url=redis://cache/0; notes=database: 0;",
                            "dv-g1 | api_token | GitHub octo | service=github.com; token=ghp_x; notes=login: octo;",
                            "dv-a1 | api_token | OpenModel | service=OpenModel; token=sk-1;",
                            "dv-s1 | secure_note | Restart | body=systemctl restart app;",
                            "dv-12 | ssh_key | ssh_key |",
                            "dv-42 | secure_note | spaced | body={\"cmd\":[\"a\",1]};",
                            "dv-i2 | secure_note | alice | body=username: alice\\npassword: alicepw;",
                        }));
}

TEST(DvImport, IdentitiesStandAloneUnlessTheirPasswordWentIntoAHost)
{
    // A host with a password of its own does not use up its identity's different password;
    // one whose password equals it, or one that takes it, does.
    const ImportResult own = DvImport::mapRecords(parsed(R"([
      {"id": "i1", "type": "identity", "data": {"username": "root", "password": "idpw"}},
      {"id": "h1", "type": "host", "data": {"address": "a", "password": "hostpw", "identity_id": "i1"}},
      {"id": "i2", "type": "identity", "data": {"username": "u2", "password": "same"}},
      {"id": "h2", "type": "host", "data": {"address": "b", "password": "same", "identity_id": "i2"}},
      {"id": "i3", "type": "identity", "data": {"username": "u3"}},
      {"id": "h3", "type": "host", "data": {"address": "c", "password": "x", "identity_id": "i3"}}
    ])"));
    EXPECT_EQ(own.skipped, 0); // i3 has no password and was used
    EXPECT_EQ(lines(own), (std::vector<std::string>{
                              "dv-h1 | ssh_server | a | host=a; port=22; username=root; password=hostpw;",
                              "dv-h2 | ssh_server | b | host=b; port=22; username=u2; password=same;",
                              "dv-h3 | ssh_server | c | host=c; port=22; username=u3; password=x;",
                              "dv-i1 | secure_note | root | body=username: root\\npassword: idpw;",
                          }));

    // Two records with one id: the lookup gives the later one, and the earlier identity stands
    // alone instead of vanishing; the repeated id gets the record's position.
    const ImportResult twice = DvImport::mapRecords(parsed(R"([
      {"id": "i", "type": "identity", "data": {"label": "first", "username": "one", "password": "p1"}},
      {"id": "i", "type": "identity", "data": {"label": "second", "username": "two", "password": "p2"}},
      {"id": "h", "type": "host", "data": {"address": "srv", "identity_id": "i"}},
      {"id": "3", "type": "snippet", "data": {"label": "three", "script": "x"}},
      {"type": "snippet", "data": {"label": "at three", "script": "y"}}
    ])"));
    EXPECT_EQ(lines(twice), (std::vector<std::string>{
                                "dv-h | ssh_server | srv | host=srv; port=22; username=two; password=p2;",
                                "dv-3 | secure_note | three | body=x;",
                                "dv-4 | secure_note | at three | body=y;",
                                "dv-i | secure_note | first | body=username: one\\npassword: p1;",
                            }));
    const ImportResult clash = DvImport::mapRecords(parsed(R"([
      {"id": "3", "type": "snippet", "data": {"label": "a", "script": "x"}},
      {"id": "3", "type": "snippet", "data": {"label": "b", "script": "y"}},
      {"id": "2", "type": "snippet", "data": {"label": "c", "script": "z"}},
      {"type": "snippet", "data": {"label": "d", "script": "w"}},
      {"id": "3#1", "type": "snippet", "data": {"label": "e", "script": "v"}}
    ])"));
    std::vector<QString> ids;
    for (const ImportCandidate &c : clash.candidates)
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<QString>{"dv-3", "dv-3#1", "dv-2", "dv-3#3", "dv-3#1#4"}));
}

TEST(DvImport, ReadsTheFileAndFailsByClass)
{
    const Json records = parsed(R"([{"id": "s", "type": "snippet", "data": {"label": "S", "script": "echo"}}])");
    for (const char *format : {"dravolin-export", "dravoxo-export", "velsant-export"}) {
        const ImportResult r = runTask(DvImport::read(secretOf(dvFile(records, kPass, format)), kPass));
        EXPECT_EQ(r.format, ImportFormat::dravolin);
        ASSERT_EQ(r.candidates.size(), 1u);
        EXPECT_EQ(r.candidates[0].item.field(QStringLiteral("body")), QStringLiteral("echo"));
    }
    const auto sealedPayload = [](const std::string &payload, std::function<void(Json &)> edit = {}) {
        Json file = exportFileJson(corvane::testing::dvShape(), payload, kPass);
        if (edit)
            edit(file);
        return fileBytes(file);
    };
    const struct {
        const char *what;
        QByteArray bytes;
        std::string expected;
    } cases[] = {
        {"wrong passphrase", dvFile(records, QStringLiteral("other")), "SealException"},
        {"another format", sealedPayload("{}", [](Json &f) { f["format"] = "corvane-export"; }), "FormatException: not a Dravolin export"},
        {"no payload", sealedPayload("{}", [](Json &f) { f.erase("payload"); }), "TypeError"},
        {"a payload that opens but is no JSON", sealedPayload("not json"), "FormatException"},
        {"items not a list", sealedPayload(R"({"items": {}})"), "TypeError"},
        {"items not objects", sealedPayload(R"({"items": [1]})"), "TypeError"},
        {"data not an object", sealedPayload(R"({"items": [{"type": "host", "data": []}]})"), "TypeError"},
        {"tags not a list", sealedPayload(R"({"items": [{"type": "host", "data": {"address": "a", "tags": "x"}}]})"), "TypeError"},
        {"memory past the bound", sealedPayload("{}", [](Json &f) { f["kdf"]["m"] = kMaxKdfMemoryKiB * 2; }), "KdfException"},
        {"the file nested past the depth bound", withDeepMember(sealedPayload("{}"), 64),
         "FormatException: export is not UTF-8 JSON"},
        {"the payload nested past the depth bound", sealedPayload(R"({"items":)" + nestedJson(64) + "}"),
         "FormatException: payload is not UTF-8 JSON"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expectFailure(failureOf([&] { runTask(DvImport::read(secretOf(c.bytes), kPass)); }), c.expected);
    }
}

} // namespace
