#include "core/base/errors.h"
#include "core/vault/compact_json.h"
#include "core/vault/local_store.h"
#include "core/vault/models.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono;

namespace {

std::string fixture(const char *name)
{
    QFile f(QStringLiteral(CORVANE_TEST_DATA "/vault/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll().toStdString();
}

const Timestamp kNow = Timestamp(seconds(1'700'000'000));

TEST(VaultDocumentJson, FixturesRoundTripByteExact)
{
    for (const char *name : {"minimal.json", "full.json"}) {
        const std::string bytes = fixture(name);
        auto doc = LocalStore::parse(bytes, kNow);
        ASSERT_TRUE(doc.has_value()) << name;
        EXPECT_EQ(dumpCompact(doc->toJson()), bytes) << name;
        EXPECT_EQ(doc->toJsonText(), bytes) << name;
    }
}

TEST(VaultDocumentJson, ReadsEveryField)
{
    auto doc = *LocalStore::parse(fixture("full.json"), kNow);
    EXPECT_EQ(doc.kdf, (KdfParams{"argon2id", 19456, 2, 1}));
    EXPECT_EQ(doc.salt.size(), 16u);
    EXPECT_EQ(doc.revision, 42);
    EXPECT_EQ(doc.accountEmail, QStringLiteral("zoë@example.com"));
    ASSERT_EQ(doc.entries.size(), 2);
    const VaultEntry *a1 = doc.entries.find(QStringLiteral("a1"));
    ASSERT_TRUE(a1);
    EXPECT_TRUE(a1->deleted);
    EXPECT_EQ(formatIsoTime(*a1->deletedAt), "2025-02-03T04:05:06.000123Z");
    // Entries keep file order.
    EXPECT_EQ(doc.entries.begin()->id, QStringLiteral("b1"));
}

TEST(VaultDocumentJson, NoOptionalValuesWritesOnlyTheRequiredKeys)
{
    VaultDocument doc;
    doc.salt = ByteVector(16, 0);
    doc.vaultKeySealed = "S";
    const Json j = doc.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "kdf", "vault_key_sealed", "revision", "dirty", "items"}));
    EXPECT_EQ(VaultDocument::fromJson(j, kNow), doc);
}

TEST(VaultDocumentJson, TheDirectWriterMatchesTheJsonDump)
{
    // Every character class the writer escapes by hand, in every text it writes.
    const QString odd = QString::fromUtf8("q\"b\\s/\x01\x1f\x7f\b\f\n\r\té漢😀");
    VaultDocument doc;
    doc.kdf = KdfParams{"argon2\"id", -1, INT64_MAX, 0};
    doc.salt = ByteVector{0xff, 0, 1};
    doc.vaultKeySealed = odd.toStdString();
    doc.vaultKeyRecovery = "r";
    doc.recoveryAuth = odd.toStdString();
    doc.revision = INT64_MIN;
    doc.accountEmail = odd;
    doc.deviceId = QString();
    doc.dirty.insert(odd);
    doc.dirty.insert(QStringLiteral("a"));
    VaultEntry e;
    e.id = odd;
    e.blob = odd.toStdString();
    e.deleted = true;
    e.deletedAt = Timestamp(std::chrono::microseconds(-1));
    e.updatedAt = Timestamp(std::chrono::microseconds(1'700'000'000'123'456));
    doc.entries.put(e);
    EXPECT_EQ(doc.toJsonText(), dumpCompact(doc.toJson()));
}

TEST(VaultDocumentJson, TheDirectWriterEscapesAtEveryPositionOfShortAndLongTexts)
{
    // The writer looks at many bytes per step and narrows short ids in a local buffer: put
    // each character that needs care at every position of texts around those sizes, alone
    // and as a whole text of it. Non-ASCII changes the length of the UTF-8 form.
    const std::string tricky[] = {"\"", "\\", std::string(1, '\0'), "\x1f", "\n", "\x7f", "é", "😀"};
    const size_t lengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 123, 124, 125, 126, 200};
    auto check = [](const std::string &text, const std::string &what) {
        VaultDocument doc;
        doc.vaultKeySealed = text;
        doc.accountEmail = QString::fromUtf8(text.data(), qsizetype(text.size()));
        VaultEntry e;
        e.id = *doc.accountEmail;
        e.blob = text;
        doc.entries.put(e);
        EXPECT_EQ(doc.toJsonText(), dumpCompact(doc.toJson())) << what;
    };
    for (size_t length : lengths) {
        for (const std::string &c : tricky) {
            for (size_t at = 0; at < length; ++at) {
                std::string text(length, 'A');
                text.replace(at, 1, c);
                check(text, "length " + std::to_string(length) + ", tricky character at " + std::to_string(at));
            }
            std::string all;
            for (size_t i = 0; i < length; ++i)
                all += c;
            check(all, "length " + std::to_string(length) + ", all tricky");
        }
        check(std::string(length, 'A'), "length " + std::to_string(length) + ", plain");
    }
}

TEST(VaultDocumentJson, WritingIntoAUsedBufferLeavesExactlyTheNewText)
{
    // A buffer that held a longer text is reused as it is when it is not far too large, and
    // replaced when it is; either way only the new text may remain.
    auto document = [](int entries) {
        VaultDocument doc;
        doc.vaultKeySealed = "S";
        for (int i = 0; i < entries; ++i) {
            VaultEntry e;
            e.id = QStringLiteral("id-%1").arg(i);
            e.blob = std::string(500, char('a' + i % 26));
            doc.entries.put(e);
        }
        return doc;
    };
    const VaultDocument large = document(300), smaller = document(200), tiny = document(0);
    std::string buffer;
    for (const VaultDocument *doc : {&large, &smaller, &large, &tiny, &smaller}) {
        doc->writeJsonText(buffer);
        EXPECT_EQ(buffer, dumpCompact(doc->toJson())) << doc->entries.size() << " entries";
    }
}

TEST(VaultDocumentJson, DirtyIdsAreWrittenInCodeUnitOrder)
{
    VaultDocument doc;
    doc.vaultKeySealed = "S";
    for (const char *id : {"b", "a", "B", "A", "é"})
        doc.dirty.insert(QString::fromUtf8(id));
    EXPECT_EQ(doc.toJson()["dirty"].dump(), "[\"A\",\"B\",\"a\",\"b\",\"é\"]");
}

TEST(VaultDocumentJson, LenientReadings)
{
    // A duplicate id keeps its first position and takes the later entry; a missing or
    // unparsable "updated_at" takes the current time; a fractional revision is truncated.
    const std::string text = R"({"format":"corvant-local-vault","kdf":{"m":65536,"t":3,"salt":""},
        "vault_key_sealed":"S","revision":12.9,"account_email":null,
        "items":[{"id":"x","blob":"first"},{"id":"y"},{"id":"x","blob":"second","updated_at":"soon"}],
        "unknown":{"ignored":true}})";
    auto doc = *LocalStore::parse(text, kNow);
    EXPECT_EQ(doc.revision, 12);
    EXPECT_EQ(doc.kdf.p, 1);
    EXPECT_FALSE(doc.accountEmail);
    ASSERT_EQ(doc.entries.size(), 2);
    EXPECT_EQ(doc.entries.begin()->id, QStringLiteral("x"));
    EXPECT_EQ(doc.entries.begin()->blob, "second");
    EXPECT_EQ(doc.entries.begin()->updatedAt, kNow);
    EXPECT_EQ(doc.entries.find(QStringLiteral("y"))->blob, "");
}

// Bad input: each gets a clear error of its kind, never a partial document.
TEST(VaultDocumentJson, RejectsBadInput)
{
    const std::string valid = fixture("minimal.json");
    auto replace = [&](const std::string &from, const std::string &to) {
        std::string s = valid;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    std::string garbage(4 << 20, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 2654435761u) >> 13);
    struct Case {
        const char *what;
        std::string text;
        const char *type;
    } cases[] = {
        {"truncated", valid.substr(0, valid.size() / 2), "FormatException"},
        {"array at the top", "[]", "TypeError"},
        {"wrong format", replace("corvant-local-vault", "something-else"), "FormatException"},
        {"missing format", replace("\"format\":\"corvant-local-vault\",", ""), "FormatException"},
        {"sealed key is a number", replace("\"S\"", "5"), "TypeError"},
        {"kdf is an array", replace("{\"algo\":\"argon2id\",\"m\":65536,\"t\":3,\"p\":4,\"salt\":\"AAAAAAAAAAAAAAAAAAAAAA==\"}", "[]"), "TypeError"},
        {"memory missing", replace("\"m\":65536,", ""), "TypeError"},
        {"huge number", replace("\"revision\":0", "\"revision\":1e400"), "FormatException"},
        {"number past int64", replace("\"revision\":0", "\"revision\":9.3e18"), "TypeError"},
        {"huge memory", replace("\"m\":65536", "\"m\":1e30"), "TypeError"},
        {"invalid base64", replace("AAAAAAAAAAAAAAAAAAAAAA==", "not base64!"), "FormatException"},
        {"items is an object", replace("\"items\":[]", "\"items\":{}"), "TypeError"},
        {"item without id", replace("\"items\":[]", "\"items\":[{\"blob\":\"x\"}]"), "TypeError"},
        {"dirty holds numbers", replace("\"dirty\":[]", "\"dirty\":[1]"), "TypeError"},
        {"invalid UTF-8", replace("\"S\"", "\"\xff\xfe\""), "FormatException"},
        {"megabytes of garbage", garbage, "FormatException"},
    };
    for (const auto &c : cases) {
        try {
            LocalStore::parse(c.text, kNow);
            ADD_FAILURE() << c.what << ": read without error";
        } catch (const CorvaneError &e) {
            EXPECT_STREQ(e.typeName(), c.type) << c.what << ": " << e.what();
        }
    }
    EXPECT_FALSE(LocalStore::parse(" \n\t\r ", kNow).has_value());
}

// The readers take a string body as plain only when every byte is printable ASCII other than
// quote and backslash; the check runs a word at a time, so every byte value is tried at every
// position of texts shorter and longer than a word.
TEST(CompactJson, PlainTextRuleHoldsForEveryByteAtEveryPosition)
{
    const auto plainByte = [](unsigned c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; };
    for (std::size_t length = 1; length <= 19; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (unsigned c = 0; c < 256; ++c) {
                std::string text(length, 'a');
                text[at] = char(c);
                ASSERT_EQ(compact_json::plainText(text), plainByte(c)) << "length " << length << " at " << at << " byte " << c;
            }
        }
    }
    EXPECT_TRUE(compact_json::plainText(""));
    EXPECT_TRUE(compact_json::plainText(std::string(64, '~')));
    EXPECT_FALSE(compact_json::plainText(std::string(63, ' ') + '\x1f'));
}

TEST(ItemDataJson, WritesAndReadsTheItemJson)
{
    ItemData item;
    item.type = ItemType::website;
    item.name = QStringLiteral("Bänk");
    item.favorite = true;
    item.fields.set(QStringLiteral("url"), QStringLiteral("https://bank.example"));
    item.fields.set(QStringLiteral("password"), QStringLiteral("p\"w"));
    item.createdAt = Timestamp(seconds(1'700'000'000));
    const std::string text = dumpCompact(item.toJson());
    EXPECT_EQ(text, "{\"type\":\"website\",\"name\":\"Bänk\",\"favorite\":true,\"fields\":{\"url\":\"https://bank.example\","
                    "\"password\":\"p\\\"w\"},\"created_at\":\"2023-11-14T22:13:20.000Z\"}");
    EXPECT_EQ(ItemData::fromJson(Json::parse(text)), item);
}

TEST(ItemDataJson, TypeNamesAndLenientFields)
{
    struct Case {
        const char *json;
        ItemType type;
    } cases[] = {
        {R"({"type":"ssh_server"})", ItemType::sshServer},
        {R"({"type":"crypto_wallet"})", ItemType::cryptoWallet},
        {R"({"type":"SSH_SERVER"})", ItemType::secureNote},
        {R"({"type":"password"})", ItemType::secureNote},
        {R"({})", ItemType::secureNote},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ItemData::fromJson(Json::parse(c.json)).type, c.type) << c.json;
    const ItemData bare = ItemData::fromJson(Json::parse(R"({"name":null,"updated_at":"not a time"})"));
    EXPECT_EQ(bare.name, QString());
    EXPECT_FALSE(bare.updatedAt);
    EXPECT_THROW(ItemData::fromJson(Json::parse(R"({"fields":{"port":22}})")), TypeError);
    EXPECT_THROW(ItemData::fromJson(Json::parse(R"({"favorite":"yes"})")), TypeError);
    EXPECT_THROW(ItemData::fromJson(Json::parse(R"([])")), TypeError);
}

TEST(ItemDataJson, StructuralDifference)
{
    ItemData a;
    a.name = QStringLiteral("n");
    a.fields.set(QStringLiteral("x"), QStringLiteral("1"));
    a.fields.set(QStringLiteral("y"), QStringLiteral("2"));
    ItemData reordered;
    reordered.name = QStringLiteral("n");
    reordered.fields.set(QStringLiteral("y"), QStringLiteral("2"));
    reordered.fields.set(QStringLiteral("x"), QStringLiteral("1"));
    reordered.updatedAt = nowUtc();
    EXPECT_FALSE(a.structurallyDiffers(reordered));
    ItemData withGroup = a.copy();
    withGroup.fields.set(QStringLiteral("group"), QString());
    EXPECT_TRUE(a.structurallyDiffers(withGroup));
    ItemData renamed = a.copy();
    renamed.name = QStringLiteral("m");
    EXPECT_TRUE(a.structurallyDiffers(renamed));
    // A copy owns its fields.
    renamed.fields.set(QStringLiteral("x"), QStringLiteral("changed"));
    EXPECT_EQ(a.field(QStringLiteral("x")), QStringLiteral("1"));
}

TEST(KdfParamsJson, DefaultsAndTruncation)
{
    EXPECT_EQ(KdfParams::fromJson(Json::parse(R"({"m":65536,"t":3})")), (KdfParams{"argon2id", 65536, 3, 1}));
    EXPECT_EQ(KdfParams::fromJson(Json::parse(R"({"m":65536.7,"t":3,"p":4})")).m, 65536);
    EXPECT_THROW(KdfParams::fromJson(Json::parse(R"({"m":65536})")), TypeError);
    EXPECT_EQ(KdfParams::defaults().toString(), "KdfParams(argon2id, m=65536, t=3, p=4)");
    EXPECT_EQ(itemTypeText(ItemType::sshKey), "ItemType.sshKey");
}

TEST(FieldSpecs, TableShape)
{
    EXPECT_EQ(fieldSpecs(ItemType::sshServer).size(), 7u);
    EXPECT_EQ(fieldSpecs(ItemType::secureNote).size(), 1u);
    const FieldSpec *body = findFieldSpec(ItemType::secureNote, QStringLiteral("body"));
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->secret && body->multiline && !body->monospace);
    EXPECT_EQ(findFieldSpec(ItemType::website, QStringLiteral("body")), nullptr);
}

} // namespace
