// Our AVX2 Argon2id against known answers and, byte for byte, against libargon2.
#include "core/crypto/argon2.h"
#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace corvane;

namespace {

using HashFn = SecretBytes (*)(const argon2::Inputs &);

struct Build {
    const char *name;
    HashFn hash;
    bool available;
};

std::vector<Build> builds()
{
    return {{"simd", &argon2::hashSimd, argon2::simdAvailable()}, {"reference", &argon2::hashReference, true}};
}

argon2::Inputs inputs(std::string_view password, std::string_view salt, std::uint32_t m, std::uint32_t t,
                      std::uint32_t p)
{
    argon2::Inputs in;
    in.password = asBytes(password);
    in.salt = asBytes(salt);
    in.memoryKiB = m;
    in.passes = t;
    in.lanes = p;
    return in;
}

} // namespace

TEST(Argon2Builds, KnownAnswers)
{
    // The default parameters of a vault.
    const argon2::Inputs vault = inputs("password", "somesaltsomesalt", 65536, 3, 4);

    // RFC 9106, 5.3: Argon2id with a secret value and associated data.
    const ByteVector password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
    argon2::Inputs rfc;
    rfc.password = password;
    rfc.salt = salt;
    rfc.secret = secret;
    rfc.associatedData = ad;
    rfc.memoryKiB = 32;
    rfc.passes = 3;
    rfc.lanes = 4;

    for (const Build &b : builds()) {
        if (!b.available) {
            std::printf("skipped: %s build (no AVX2 here)\n", b.name);
            continue;
        }
        EXPECT_EQ(toHex(b.hash(vault).span()), "81db97a7e67a891784a2599bc879f957cb3512d273984bd97d8a18fc59ff01e2")
            << b.name;
        EXPECT_EQ(toHex(b.hash(rfc).span()), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659")
            << b.name;
    }
}

TEST(Argon2Builds, SimdMatchesLibargon2)
{
    if (!argon2::simdAvailable())
        GTEST_SKIP() << "no AVX2 on this processor";

    const std::string longPassword(200, 'p');
    const std::string binarySalt("\x00\xff\x10\x80salt\x00", 9);
    const ByteVector secret{1, 2, 3, 4, 5};
    const ByteVector ad{9, 8, 7};
    const struct {
        std::string_view password, salt;
        std::uint32_t m, t, p;
        std::uint32_t maxThreads = 0;
        bool extras = false; // with a secret and associated data
    } cases[] = {
        {"", "saltsalt", 8, 1, 1},                // smallest: two blocks per segment
        {"x", "saltsalt", 16, 2, 2},              // 8 KiB per lane exactly
        {"password", "somesaltsomesalt", 37, 3, 3}, // rounded down to 36 blocks
        {"password", "somesaltsomesalt", 64, 4, 8}, // eight lanes, two blocks per segment
        {longPassword, "somesaltsomesalt", 257, 1, 1},
        {"pw", binarySalt, 1200, 2, 2},           // segments longer than one address block
        {"pw", "somesaltsomesalt", 2048, 3, 1},   // 512 blocks per segment: four address blocks
        {"correct horse", "0123456789abcdef0123456789abcdef", 1024, 2, 4},
        {"threads", "somesaltsomesalt", 512, 2, 8, 3}, // more lanes than threads
        {"threads", "somesaltsomesalt", 512, 2, 8, 1}, // one thread for all lanes
        {"lanes", "somesaltsomesalt", 12 * 16, 2, 12}, // more lanes than most processors
        {"extras", "somesaltsomesalt", 256, 2, 4, 0, true},
        {"", "saltsalt", 4096, 1, 4},
    };
    for (const auto &c : cases) {
        argon2::Inputs in = inputs(c.password, c.salt, c.m, c.t, c.p);
        in.maxThreads = c.maxThreads;
        if (c.extras) {
            in.secret = secret;
            in.associatedData = ad;
        }
        EXPECT_EQ(toHex(argon2::hashSimd(in).span()), toHex(argon2::hashReference(in).span()))
            << "m=" << c.m << " t=" << c.t << " p=" << c.p << " threads=" << c.maxThreads
            << " password length " << c.password.size() << " salt length " << c.salt.size();
    }
}

TEST(Argon2Builds, RefuseWhatNoArgon2idAccepts)
{
    const struct {
        argon2::Inputs in;
        const char *what;
    } cases[] = {
        {inputs("pw", "saltsalt", 8, 1, 0), "no lanes"},
        {inputs("pw", "saltsalt", 15, 1, 2), "below 8 KiB per lane"},
        {inputs("pw", "saltsalt", 8, 0, 1), "no passes"},
        {inputs("pw", "salt", 8, 1, 1), "short salt"},
    };
    for (const auto &c : cases) {
        for (const Build &b : builds()) {
            if (b.available) {
                EXPECT_THROW(b.hash(c.in), std::invalid_argument) << b.name << ": " << c.what;
            }
        }
    }
}
