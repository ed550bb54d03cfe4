#include "core/crypto/bytes.h"
#include "core/crypto/seal.h"
#include "core/base/errors.h"
#include "support/deep_json.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <functional>

using namespace corvane;
using corvane::testing::nestedJson;

namespace {

SecretBytes keyOf(std::uint8_t fill)
{
    SecretBytes k(32);
    std::fill(k.data(), k.data() + k.size(), fill);
    return k;
}

bool allZero(const SecretBytes &b)
{
    return std::all_of(b.data(), b.data() + b.size(), [](std::uint8_t x) { return x == 0; });
}

// Runs `fn` and returns the SealException code it throws ("" when it throws nothing).
std::string sealCode(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const SealException &e) {
        return e.code();
    }
    return "";
}

template <typename F>
std::string invalidArgument(F fn)
{
    try {
        fn();
    } catch (const std::invalid_argument &e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(ByteUtilities, ZeroConcatAndRandom)
{
    zeroBytes(static_cast<SecretBytes *>(nullptr)); // no array: nothing happens

    SecretBytes b = SecretBytes::fromString("secret");
    zeroBytes(&b);
    EXPECT_EQ(b.size(), 6u);
    EXPECT_TRUE(allZero(b));

    const SecretBytes joined = concatBytes({asBytes("ab"), ByteSpan(), asBytes("c")});
    EXPECT_EQ(joined.view(), "abc");

    const SecretBytes r1 = randomBytes(32), r2 = randomBytes(32);
    EXPECT_EQ(r1.size(), 32u);
    EXPECT_FALSE(r1 == r2);
    EXPECT_TRUE(randomBytes(0).empty());
}

// The table codec must accept and refuse exactly what libsodium's strict codec does.
TEST(ByteUtilities, Base64MatchesLibsodiumStrictCodec)
{
    for (std::size_t n = 0; n < 40; ++n) {
        const SecretBytes b = randomBytes(n);
        std::string ref(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(ref.data(), ref.size(), b.data(), n, sodium_base64_VARIANT_ORIGINAL);
        ref.pop_back();
        EXPECT_EQ(toBase64(b), ref);
        EXPECT_TRUE(secretFromBase64(ref) == b);
    }
    // Random short texts over an alphabet rich in edge symbols.
    const std::string symbols = "AQgw/+=9a-_ .Z";
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16); };
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text(next() % 13, 'A');
        for (char &c : text)
            c = symbols[next() % symbols.size()];
        ByteVector ref(text.size() + 1); // never empty: libsodium wants a buffer
        std::size_t len = 0;
        const char *end = nullptr;
        const bool refOk = sodium_base642bin(ref.data(), ref.size(), text.data(), text.size(), nullptr, &len, &end,
                                             sodium_base64_VARIANT_ORIGINAL) == 0
            && end == text.data() + text.size() && text.size() % 4 == 0;
        ref.resize(refOk ? len : 0);
        bool ok = true;
        ByteVector ours;
        try {
            ours = fromBase64(text);
        } catch (const FormatException &) {
            ok = false;
        }
        ASSERT_EQ(ok, refOk) << text;
        if (ok) {
            EXPECT_EQ(ours, ref) << text;
            ++accepted;
        }
    }
    EXPECT_GT(accepted, 100);
}

TEST(SealedString, RoundTripsAndHasTheDocumentedSize)
{
    const SecretBytes key = randomBytes(32);
    for (std::size_t n : {0u, 1u, 17u, 300u, 70000u}) {
        const SecretBytes plain = randomBytes(n);
        const std::string sealed = seal(key, plain, "corvant/test/v1|zoë");
        EXPECT_EQ(fromBase64(sealed).size(), 41 + n) << n;
        EXPECT_TRUE(open(key, sealed, "corvant/test/v1|zoë") == plain) << n;
    }
    EXPECT_EQ(seal(key, ByteSpan(), "l").size(), 56u);
    EXPECT_TRUE(open(key, seal(key, ByteSpan(), "l"), "l").empty());
}

TEST(SealedString, FreshNonceEverySeal)
{
    const SecretBytes key = randomBytes(32);
    const std::string a = seal(key, asBytes("same"), "l");
    const std::string b = seal(key, asBytes("same"), "l");
    EXPECT_NE(a, b);
    // The whole 24-byte nonce (offset 1): two equal ones would reuse a key stream.
    const ByteVector rawA = fromBase64(a);
    const ByteVector rawB = fromBase64(b);
    ASSERT_GE(rawA.size(), 25u);
    ASSERT_GE(rawB.size(), 25u);
    EXPECT_FALSE(std::equal(rawA.begin() + 1, rawA.begin() + 25, rawB.begin() + 1));
}

// The bytes are fixed: version 1, nonce, then libsodium's combined ciphertext and tag, with
// the label as associated data. Built by hand here, so that a change of layout shows.
TEST(SealedString, LayoutMatchesXChaCha20Poly1305Ietf)
{
    const SecretBytes key = keyOf(7);
    const std::string label = "corvant/vaultkey/v1";
    const std::string msg = "hello vault";
    ByteVector raw(41 + msg.size());
    raw[0] = 1;
    for (int i = 0; i < 24; ++i)
        raw[1 + i] = std::uint8_t(i);
    unsigned long long len = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(raw.data() + 25, &len, asBytes(msg).data(), msg.size(),
                                               asBytes(label).data(), label.size(), nullptr, raw.data() + 1,
                                               key.data());
    EXPECT_EQ(open(key, toBase64(raw), label).view(), msg);

    // And the other way: what seal() writes opens with the bare cipher.
    const ByteVector ours = fromBase64(seal(key, asBytes(msg), label));
    ASSERT_EQ(ours.size(), raw.size());
    EXPECT_EQ(ours[0], 1);
    std::string back(msg.size(), '\0');
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(back.data()), &len,
                                                         nullptr, ours.data() + 25, ours.size() - 25,
                                                         asBytes(label).data(), label.size(), ours.data() + 1,
                                                         key.data()),
              0);
    EXPECT_EQ(back, msg);
}

TEST(SealedString, EveryChangedByteFails)
{
    const SecretBytes key = randomBytes(32);
    const ByteVector raw = fromBase64(seal(key, asBytes("twelve bytes"), "l"));
    for (std::size_t i = 0; i < raw.size(); ++i) {
        ByteVector bad = raw;
        bad[i] ^= 0x01;
        const std::string expected = i == 0 ? "unsupported_version" : "wrong_key";
        EXPECT_EQ(sealCode([&] { open(key, toBase64(bad), "l"); }), expected) << "byte " << i;
    }
}

TEST(SealedString, FailuresCarryTheirCode)
{
    const SecretBytes key = randomBytes(32);
    const std::string good = seal(key, asBytes("xy"), "label"); // 43 bytes: one "=" of padding
    ByteVector v2 = fromBase64(good);
    v2[0] = 2;
    const struct {
        const char *what;
        std::string sealed;
        std::string label;
        ByteSpan key;
        const char *code;
    } cases[] = {
        {"wrong label", good, "other", key, "wrong_key"},
        {"wrong key", good, "label", keyOf(1), "wrong_key"},
        {"version 2", toBase64(v2), "label", key, "unsupported_version"},
        {"40 bytes", toBase64(ByteVector(40, 1)), "label", key, "corrupted"},
        {"empty text", "", "label", key, "corrupted"},
        {"not base64", "this is not base64!", "label", key, "corrupted"},
        {"missing padding", good.substr(0, good.find('=')), "label", key, "corrupted"},
        {"white space", " " + good, "label", key, "corrupted"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sealCode([&] { open(c.key, c.sealed, c.label); }), c.code) << c.what;

    try {
        open(key, "", "label");
        FAIL();
    } catch (const SealException &e) {
        EXPECT_STREQ(e.what(), "SealException(corrupted)");
        EXPECT_STREQ(e.typeName(), "SealException");
        EXPECT_STREQ(errorTypeName(e), "SealException");
    }
}

TEST(SealedString, KeyOfWrongLengthIsTheCallersFault)
{
    const SecretBytes good = randomBytes(32);
    const std::string sealed = seal(good, asBytes("x"), "l");
    for (std::size_t n : {0u, 31u, 33u}) {
        const SecretBytes key = randomBytes(n);
        const char *msg = "seal key must be 32 bytes";
        EXPECT_EQ(invalidArgument([&] { seal(key, asBytes("x"), "l"); }), msg) << n;
        EXPECT_EQ(invalidArgument([&] { open(key, sealed, "l"); }), msg) << n;
        // Even on damaged data the key length is reported, not the damage.
        EXPECT_EQ(invalidArgument([&] { open(key, "garbage", "l"); }), msg) << n;
        EXPECT_EQ(invalidArgument([&] { sealJson(key, Json::object(), "l"); }), msg) << n;
        EXPECT_EQ(invalidArgument([&] { openJson(key, sealed, "l"); }), msg) << n;
    }
}

TEST(SealedJson, RoundTripsKeepingKeyOrder)
{
    const SecretBytes key = randomBytes(32);
    const Json obj = Json::parse(R"({"z":1,"a":"zoë 🔑","m":[true,null]})");
    const std::string sealed = sealJson(key, obj, "l");
    EXPECT_EQ(open(key, sealed, "l").view(), R"({"z":1,"a":"zoë 🔑","m":[true,null]})");
    const Json back = openJson(key, sealed, "l");
    EXPECT_EQ(back, obj);
    EXPECT_EQ(back.begin().key(), "z");
}

TEST(SealedJson, PlaintextIsWipedOnEveryPath)
{
    const struct {
        const char *what;
        std::string plain;
        const char *outcome; // "ok", "corrupted" or "type"
    } cases[] = {
        {"object", R"({"a":"secret"})", "ok"},
        {"array", R"(["secret"])", "type"},
        {"number", "42", "type"},
        {"not JSON", "secret", "corrupted"},
        {"truncated", R"({"a":"sec)", "corrupted"},
        {"bad UTF-8", "{\"a\":\"\xC3\x28\"}", "corrupted"},
        {"UTF-8 surrogate", "{\"a\":\"\xED\xA0\x80\"}", "corrupted"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "corrupted"},
        {"empty", "", "corrupted"},
        {"nested at the depth bound", R"({"a":)" + nestedJson(63, true, "\"secret\"") + "}", "ok"},
        {"nested past the depth bound", R"({"a":)" + nestedJson(64, true, "\"secret\"") + "}", "corrupted"},
        {"nested 50,000 deep", R"({"a":)" + nestedJson(50'000, false, "\"secret\"") + "}", "corrupted"},
    };
    for (const auto &c : cases) {
        SecretBytes buf = SecretBytes::fromString(c.plain);
        std::string outcome = "ok";
        try {
            parseSealedJson(buf);
        } catch (const SealException &e) {
            outcome = e.code();
        } catch (const TypeError &) {
            outcome = "type";
        }
        EXPECT_EQ(outcome, c.outcome) << c.what;
        EXPECT_EQ(buf.size(), c.plain.size()) << c.what;
        EXPECT_TRUE(allZero(buf)) << c.what;
    }

    // The same classification through openJson.
    const SecretBytes key = randomBytes(32);
    EXPECT_THROW(openJson(key, seal(key, asBytes("[1]"), "l"), "l"), TypeError);
    EXPECT_EQ(sealCode([&] { openJson(key, seal(key, asBytes("\xFF"), "l"), "l"); }), "corrupted");
    EXPECT_EQ(sealCode([&] { openJson(key, seal(key, asBytes("{}"), "l"), "m"); }), "wrong_key");
}

TEST(SealAad, LabelsCarryTheItemId)
{
    EXPECT_EQ(SealAad::item(QStringLiteral("3f2a-é")), "corvant/item/v1|3f2a-é");
    EXPECT_EQ(SealAad::itemKey(QStringLiteral("3f2a-é")), "corvant/itemkey/v1|3f2a-é");
    EXPECT_EQ(SealAad::item(QString()), "corvant/item/v1|");
}
