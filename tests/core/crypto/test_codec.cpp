#include "core/crypto/bytes.h"
#include "core/crypto/seal.h"
#include "core/base/errors.h"
#include "core/vault/codec.h"
#include "support/deep_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using namespace corvane;
using namespace std::chrono;
using corvane::testing::nestedJson;

namespace {

ItemData sampleItem()
{
    ItemData item;
    item.type = ItemType::website;
    item.name = QStringLiteral("Zoë's bank");
    item.favorite = true;
    item.fields.set(QStringLiteral("url"), QStringLiteral("https://bank.example"));
    item.fields.set(QStringLiteral("username"), QStringLiteral("zoe"));
    item.fields.set(QStringLiteral("password"), QStringLiteral("correct horse 🐎"));
    item.fields.set(QStringLiteral("group"), QStringLiteral("Finance"));
    item.createdAt = Timestamp(seconds(1'700'000'000));
    item.updatedAt = Timestamp(seconds(1'700'000'100) + microseconds(5));
    return item;
}

std::string wrap(const Json &j)
{
    return toBase64(asBytes(dumpCompact(j)));
}

// JSON may write "/" as "\/"; base64 is full of slashes.
std::string escapeSlashes(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

Json unwrap(const std::string &envelope)
{
    const ByteVector raw = fromBase64(envelope);
    return Json::parse(raw.begin(), raw.end());
}

bool allZero(const SecretBytes &b)
{
    return std::all_of(b.data(), b.data() + b.size(), [](std::uint8_t x) { return x == 0; });
}

// "ok", a SealException code, "type", or "argument".
std::string outcomeOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const SealException &e) {
        return e.code();
    } catch (const TypeError &) {
        return "type";
    } catch (const std::invalid_argument &) {
        return "argument";
    }
    return "ok";
}

const QString kId = QStringLiteral("5b0c6f0e-8c1e-4c55-9d0a-2f1e7b3a9c41");

} // namespace

TEST(ItemEnvelope, RoundTripsWithAFreshKeyEveryTime)
{
    const SecretBytes vaultKey = randomBytes(32);
    const ItemData item = sampleItem();
    const std::string a = encryptItem(vaultKey, kId, item);
    const std::string b = encryptItem(vaultKey, kId, item);
    EXPECT_NE(a, b);
    EXPECT_EQ(decryptItem(vaultKey, kId, a), item);
    EXPECT_EQ(decryptItem(vaultKey, kId, b), item);

    const Json ka = unwrap(a), kb = unwrap(b);
    EXPECT_FALSE(open(vaultKey, ka["k"].get<std::string>(), SealAad::itemKey(kId))
                 == open(vaultKey, kb["k"].get<std::string>(), SealAad::itemKey(kId)));
}

// The structure another implementation must be able to read: base64 of {"k","c"} in that
// order, "k" the item key sealed under the vault key, "c" the item JSON under the item key.
TEST(ItemEnvelope, StructureIsFixed)
{
    const SecretBytes vaultKey = randomBytes(32);
    const ItemData item = sampleItem();
    const ByteVector raw = fromBase64(encryptItem(vaultKey, kId, item));
    const Json env = Json::parse(std::string(raw.begin(), raw.end()));
    ASSERT_TRUE(env.is_object());
    ASSERT_EQ(env.size(), 2u);
    EXPECT_EQ(env.begin().key(), "k");
    EXPECT_EQ(dumpCompact(env), std::string(raw.begin(), raw.end())); // compact

    const std::string k = env["k"].get<std::string>();
    EXPECT_EQ(k.size(), 100u);
    const SecretBytes itemKey = open(vaultKey, k, "corvant/itemkey/v1|" + kId.toStdString());
    ASSERT_EQ(itemKey.size(), 32u);
    const SecretBytes plain = open(itemKey, env["c"].get<std::string>(), "corvant/item/v1|" + kId.toStdString());
    EXPECT_EQ(plain.view(), dumpCompact(item.toJson()));

    // An envelope assembled by hand the same way opens.
    const SecretBytes key2 = randomBytes(32);
    Json hand = Json::object();
    hand["k"] = seal(vaultKey, key2, SealAad::itemKey(kId));
    hand["c"] = sealJson(key2, item.toJson(), SealAad::item(kId));
    EXPECT_EQ(decryptItem(vaultKey, kId, wrap(hand)), item);
}

TEST(ItemEnvelope, FailuresByKind)
{
    const SecretBytes vaultKey = randomBytes(32);
    const SecretBytes itemKey = randomBytes(32);
    const std::string good = encryptItem(vaultKey, kId, sampleItem());
    const std::string k = seal(vaultKey, itemKey, SealAad::itemKey(kId));
    const std::string c = sealJson(itemKey, sampleItem().toJson(), SealAad::item(kId));
    ByteVector kv2 = fromBase64(k);
    kv2[0] = 2;
    Json badField = sampleItem().toJson();
    badField["fields"]["port"] = 22;
    Json reordered = Json::object();
    for (const char *key : {"fields", "favorite", "name", "type"})
        reordered[key] = sampleItem().toJson()[key];
    // An extra member nested `levels` deep in the envelope's JSON, or in the item JSON.
    const auto deepEnvelope = [&](int levels) {
        return toBase64(asBytes(R"({"k":")" + k + R"(","c":")" + c + R"(","x":)" + nestedJson(levels, true) + "}"));
    };
    const auto deepItem = [&](int levels) {
        std::string item = dumpCompact(sampleItem().toJson());
        item.insert(item.size() - 1, ",\"x\":" + nestedJson(levels));
        return wrap({{"k", k}, {"c", seal(itemKey, asBytes(item), SealAad::item(kId))}});
    };

    const struct {
        const char *what;
        std::string envelope;
        QString id;
        const char *outcome;
    } cases[] = {
        {"good", good, kId, "ok"},
        {"another id", good, QStringLiteral("other"), "wrong_key"},
        {"not base64", "%%%", kId, "corrupted"},
        {"base64 of x", toBase64(asBytes("x")), kId, "corrupted"},
        {"not UTF-8", toBase64(asBytes("{\"k\":\"\xFF\"}")), kId, "corrupted"},
        {"empty", "", kId, "corrupted"},
        {"JSON array", wrap(Json::array({k, c})), kId, "type"},
        {"missing k", wrap({{"c", c}}), kId, "type"},
        {"k not text", wrap({{"k", 5}, {"c", c}}), kId, "type"},
        {"missing c", wrap({{"k", k}}), kId, "type"},
        {"c null", wrap({{"k", k}, {"c", nullptr}}), kId, "type"},
        {"k damaged", wrap({{"k", "AAAA"}, {"c", c}}), kId, "corrupted"},
        {"k version 2", wrap({{"k", toBase64(kv2)}, {"c", c}}), kId, "unsupported_version"},
        {"c under k's label", wrap({{"k", k}, {"c", seal(itemKey, asBytes("{}"), SealAad::itemKey(kId))}}), kId,
         "wrong_key"},
        {"c not JSON", wrap({{"k", k}, {"c", seal(itemKey, asBytes("nope"), SealAad::item(kId))}}), kId, "corrupted"},
        {"c an array", wrap({{"k", k}, {"c", sealJson(itemKey, Json::array(), SealAad::item(kId))}}), kId, "type"},
        {"field not text", wrap({{"k", k}, {"c", sealJson(itemKey, badField, SealAad::item(kId))}}), kId, "type"},
        {"spaced envelope", toBase64(asBytes("{ \"k\" : \"" + k + "\" , \"c\" : \"" + c + "\" }")), kId, "ok"},
        {"c before k", wrap({{"c", c}, {"k", k}}), kId, "ok"},
        {"escaped slash", toBase64(asBytes("{\"k\":\"" + escapeSlashes(k) + "\",\"c\":\"" + escapeSlashes(c) + "\"}")), kId, "ok"},
        {"extra key", wrap({{"k", k}, {"c", c}, {"x", 1}}), kId, "ok"},
        {"reordered item JSON", wrap({{"k", k}, {"c", sealJson(itemKey, reordered, SealAad::item(kId))}}), kId, "ok"},
        {"k holds 16 bytes", wrap({{"k", seal(vaultKey, randomBytes(16), SealAad::itemKey(kId))}, {"c", c}}), kId,
         "corrupted"},
        // The envelope is level 1, the item JSON's object too.
        {"envelope nested at the depth bound", deepEnvelope(63), kId, "ok"},
        {"envelope nested past the depth bound", deepEnvelope(64), kId, "corrupted"},
        {"envelope nested 50,000 deep", deepEnvelope(50'000), kId, "corrupted"},
        {"item JSON nested at the depth bound", deepItem(63), kId, "ok"},
        {"item JSON nested past the depth bound", deepItem(64), kId, "corrupted"},
        {"item JSON nested 50,000 deep", deepItem(50'000), kId, "corrupted"},
    };
    for (const auto &cs : cases)
        EXPECT_EQ(outcomeOf([&] { decryptItem(vaultKey, cs.id, cs.envelope); }), cs.outcome) << cs.what;

    EXPECT_EQ(outcomeOf([&] { decryptItem(randomBytes(32), kId, good); }), "wrong_key");
    EXPECT_EQ(outcomeOf([&] { decryptItem(randomBytes(31), kId, good); }), "argument");
    EXPECT_EQ(outcomeOf([&] { decryptItem(randomBytes(31), kId, "%%%"); }), "argument");
    EXPECT_EQ(outcomeOf([&] { encryptItem(randomBytes(33), kId, sampleItem()); }), "argument");
}

TEST(ItemEnvelope, ItemKeyAndPlaintextAreWipedOnEveryPath)
{
    const SecretBytes vaultKey = randomBytes(32);
    const SecretBytes itemKey = randomBytes(32);
    const std::string k = seal(vaultKey, itemKey, SealAad::itemKey(kId));
    const std::string good = encryptItem(vaultKey, kId, sampleItem());

    {
        SecretBytes used;
        detail::encryptItem(vaultKey, kId, sampleItem(), used);
        EXPECT_EQ(used.size(), 32u);
        EXPECT_TRUE(allZero(used));
    }
    // Success, and every way step 3 can fail once the item key is open.
    const std::string envelopes[] = {
        good,
        wrap({{"k", k}}),
        wrap({{"k", k}, {"c", seal(randomBytes(32), asBytes("{}"), SealAad::item(kId))}}),
        wrap({{"k", k}, {"c", seal(itemKey, asBytes("nope"), SealAad::item(kId))}}),
        wrap({{"k", k}, {"c", sealJson(itemKey, Json{{"fields", {{"a", 1}}}}, SealAad::item(kId))}}),
    };
    // The buffers outlive the envelopes, as one thread's buffers do while it opens a vault.
    SecretBytes used, plain;
    for (const std::string &env : envelopes) {
        outcomeOf([&] { detail::decryptItem(vaultKey, kId, env, used, plain); });
        EXPECT_EQ(used.size(), 32u);
        EXPECT_TRUE(allZero(used));
        EXPECT_TRUE(allZero(plain));
    }
    EXPECT_GE(plain.size(), dumpCompact(sampleItem().toJson()).size());
}

// The direct reader of the item JSON must agree with ItemData::fromJson on every text it
// accepts, and must accept everything ItemData::toJson writes.
TEST(ItemJsonReader, ReadsWhatToJsonWrites)
{
    std::vector<ItemData> items;
    items.push_back(sampleItem());
    items.push_back(ItemData{});
    ItemData odd;
    odd.type = ItemType::sshKey;
    odd.name = QStringLiteral("quote \" backslash \\ slash / tab \t newline \n bell \x07 del \x7f");
    odd.fields.set(QStringLiteral("private_key"), QStringLiteral("-----BEGIN-----\r\nAAA\u0000B\n-----END-----"));
    odd.fields.set(QStringLiteral("ключ 🔑"), QStringLiteral("值 \U0001F600 é"));
    odd.fields.set(QString(), QString());
    odd.updatedAt = Timestamp(seconds(-62'000'000'000));
    items.push_back(odd);
    for (const ItemData &item : items) {
        const std::string text = dumpCompact(item.toJson());
        const std::optional<ItemData> fast = readCanonicalItemJson(text);
        ASSERT_TRUE(fast.has_value()) << text;
        EXPECT_EQ(*fast, ItemData::fromJson(Json::parse(text))) << text;
        EXPECT_EQ(*fast, item) << text;
    }
}

TEST(ItemJsonReader, AgreesWithTheGeneralReaderOrLeavesItToIt)
{
    const struct {
        const char *text;
        bool direct; // read by the direct reader
    } cases[] = {
        {R"({"type":"website","name":"a","favorite":true,"fields":{"k":"v","k":"w","j":"x"}})", true},
        {R"({"type":"SSH_SERVER","name":"\u00e9\ud83d\ude00\/\u00C9","favorite":false,"fields":{}})", true},
        {R"({"type":"x","name":"","favorite":false,"fields":{},"created_at":"not a time","updated_at":"2024-01-02"})", true},
        {R"({"type":"x","name":"","favorite":false,"fields":{},"updated_at":"2024-01-02T03:04:05Z"})", true},
        {R"({ "type":"x","name":"","favorite":false,"fields":{}})", false},
        {R"({"name":"","type":"x","favorite":false,"fields":{}})", false},
        {R"({"type":"x","name":"","favorite":false,"fields":{},"notes":"n"})", false},
        {R"({"type":"x","name":"","favorite":0,"fields":{}})", false},
        {R"({"type":"x","name":null,"favorite":false,"fields":{}})", false},
        {R"({"type":"x","name":"\ud800","favorite":false,"fields":{}})", false},
        {R"({"type":"x","name":"\udc00x","favorite":false,"fields":{}})", false},
        {R"({"type":"x","name":"\x","favorite":false,"fields":{}})", false},
        {"{\"type\":\"x\",\"name\":\"\xC3\x28\",\"favorite\":false,\"fields\":{}}", false},
        {"{\"type\":\"x\",\"name\":\"\xF4\x90\x80\x80\",\"favorite\":false,\"fields\":{}}", false},
        {"{\"type\":\"x\",\"name\":\"a\tb\",\"favorite\":false,\"fields\":{}}", false},
        {R"({"type":"x","name":"","favorite":false,"fields":{"a":1}})", false},
        {R"({"type":"x","name":"","favorite":false,"fields":{}} )", false},
        {R"({"type":"x","name":"","favorite":false,"fields":{},})", false},
        {R"({"type":"x","name":"","favorite":false,"fields":{"a":"b",}})", false},
        {R"({"type":"x","name":"","favorite":false,"fields":{}})", true},
    };
    for (const auto &c : cases) {
        const std::optional<ItemData> fast = readCanonicalItemJson(c.text);
        EXPECT_EQ(fast.has_value(), c.direct) << c.text;
        if (fast) {
            EXPECT_EQ(*fast, ItemData::fromJson(Json::parse(c.text))) << c.text;
        }
    }

    // Single-byte damage anywhere in a rich item: whatever the direct reader still accepts,
    // the general reader reads the same way.
    ItemData item = sampleItem();
    item.name = QStringLiteral("esc \" \\ \u00e9 \U0001F511");
    const std::string text = dumpCompact(item.toJson());
    const char replacements[] = {'"', '\\', '{', '}', ',', ':', 'u', '0', 'x', '\x01', '\xC3', '\x80', ' '};
    int accepted = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (char r : replacements) {
            std::string bad = text;
            bad[i] = r;
            const std::optional<ItemData> fast = readCanonicalItemJson(bad);
            if (!fast)
                continue;
            ++accepted;
            const Json general = Json::parse(bad, nullptr, false);
            ASSERT_FALSE(general.is_discarded()) << bad;
            EXPECT_EQ(*fast, ItemData::fromJson(general)) << bad;
        }
    }
    EXPECT_GT(accepted, 100); // damage inside values stays readable
}
