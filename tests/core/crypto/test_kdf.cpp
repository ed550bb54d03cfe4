#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"
#include "support/async.h"

#include "core/base/task.h"
#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>

using namespace corvane;
using corvane::testing::runTask;
using corvane::testing::spinUntil;

namespace {

ByteVector saltOf(std::string_view s)
{
    return ByteVector(s.begin(), s.end());
}

bool allZero(const SecretBytes &b)
{
    return std::all_of(b.data(), b.data() + b.size(), [](std::uint8_t x) { return x == 0; });
}

// Small parameters for tests that check behaviour rather than the known answer.
const KdfParams kFast{"argon2id", 64, 1, 1};

std::string hexOf(const SecretBytes &b)
{
    return toHex(b.span());
}

// Threads of this process whose kernel name is `name`.
int threadsNamed(const QString &name)
{
    int n = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (comm.open(QIODevice::ReadOnly) && QString::fromLatin1(comm.readAll()).trimmed() == name)
            ++n;
    }
    return n;
}

std::string kdfMessage(const KdfParams &p, std::size_t saltSize)
{
    try {
        checkKdfParams(p, saltSize);
    } catch (const KdfException &e) {
        return e.message();
    }
    return "";
}

} // namespace

TEST(Hkdf, KnownAnswers)
{
    EXPECT_EQ(hexOf(hkdfSha256(SecretBytes(32), "corvant/auth/v1")),
              "78f4f62b3a5347cc7338acc613158816cd5c218ccdb35171114bd1844ef58b8a");
    // RFC 5869 test case 3 (empty salt and info), first 32 bytes of its output.
    EXPECT_EQ(hexOf(hkdfSha256(SecretBytes(ByteVector(22, 0x0b)), "")),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d");
}

TEST(Argon2id, KnownAnswerBlockingAndInWorker)
{
    const KdfParams params; // the defaults: argon2id, 65536 KiB, 3 passes, 4 lanes
    const SecretBytes password = SecretBytes::fromString("password");
    const ByteVector salt = saltOf("somesaltsomesalt");
    const char *expected = "81db97a7e67a891784a2599bc879f957cb3512d273984bd97d8a18fc59ff01e2";

    EXPECT_EQ(hexOf(argon2idBlocking(params, password, salt)), expected);
    EXPECT_EQ(hexOf(runTask(argon2id(params, password.clone(), salt))), expected);
    EXPECT_EQ(password.view(), "password"); // the caller's bytes are left alone
}

TEST(Argon2id, RunsInItsOwnThreadWhileTheEventLoopRuns)
{
    const QString kernelName = QStringLiteral("corvant-argon2");
    // The previous test's worker may still be on its way out.
    ASSERT_TRUE(spinUntil([&] { return threadsNamed(kernelName) == 0; }));

    // Three derivations at once; each has its own worker and its own result.
    std::vector<std::string> results(3);
    int done = 0;
    QObject context;
    for (int i = 0; i < 3; ++i) {
        QCoro::connect(argon2id(KdfParams{}, SecretBytes::fromString(i == 1 ? "other" : "password"),
                                saltOf("somesaltsomesalt")),
                       &context, [&, i](SecretBytes key) {
                           results[std::size_t(i)] = hexOf(key);
                           ++done;
                       });
    }
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    bool sawWorker = false;
    // Three 64 MiB derivations at once: what is checked is that the loop runs meanwhile, not how
    // soon they end, and on a busy or sanitized machine they take well past the usual wait.
    ASSERT_TRUE(spinUntil(
        [&] {
            sawWorker = sawWorker || threadsNamed(kernelName) > 0;
            return done == 3;
        },
        std::chrono::minutes(2)));
    EXPECT_TRUE(sawWorker);
    EXPECT_GT(ticks, 0); // the UI thread was never blocked
    EXPECT_EQ(results[0], "81db97a7e67a891784a2599bc879f957cb3512d273984bd97d8a18fc59ff01e2");
    EXPECT_EQ(results[2], results[0]);
    EXPECT_NE(results[1], results[0]);
    // One-shot: the workers end with their derivation.
    EXPECT_TRUE(spinUntil([&] { return threadsNamed(kernelName) == 0; }));
}

TEST(Argon2id, ParametersAreCheckedBeforeAnyWork)
{
    const struct {
        KdfParams params;
        std::size_t salt;
        const char *message; // "" when accepted
    } cases[] = {
        {{"argon2id", 65536, 3, 4}, 16, ""},
        {{"argon2id", 8, 1, 1}, 8, ""},             // the smallest accepted
        {{"argon2id", 1048576, 16, 16}, 16, ""},    // the largest accepted
        {{"scrypt", 65536, 3, 4}, 16, "unsupported kdf scrypt"},
        {{"Argon2id", 65536, 3, 4}, 16, "unsupported kdf Argon2id"},
        {{"argon2id", 65536, 3, 0}, 16, "kdf parameter p (lanes) out of range: 0 (1 to 16)"},
        {{"argon2id", 65536, 3, 17}, 16, "kdf parameter p (lanes) out of range: 17 (1 to 16)"},
        {{"argon2id", 4194304, 64, 64}, 16, "kdf parameter p (lanes) out of range: 64 (1 to 16)"},
        {{"argon2id", 31, 3, 4}, 16, "kdf parameter m (memory KiB) out of range: 31 (32 to 1048576)"},
        {{"argon2id", 1048577, 3, 4}, 16, "kdf parameter m (memory KiB) out of range: 1048577 (32 to 1048576)"},
        {{"argon2id", 4194304, 3, 4}, 16, "kdf parameter m (memory KiB) out of range: 4194304 (32 to 1048576)"},
        {{"argon2id", -65536, 3, 4}, 16, "kdf parameter m (memory KiB) out of range: -65536 (32 to 1048576)"},
        {{"argon2id", 65536, 0, 4}, 16, "kdf parameter t (passes) out of range: 0 (1 to 16)"},
        {{"argon2id", 65536, 17, 4}, 16, "kdf parameter t (passes) out of range: 17 (1 to 16)"},
        {{"argon2id", 65536, 3, 4}, 7, "kdf salt too short: 7 bytes (at least 8)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kdfMessage(c.params, c.salt), c.message) << c.params.toString();

    // The same refusals from the derivations themselves, with the text form.
    const KdfParams huge{"argon2id", std::int64_t(1) << 40, 3, 4};
    try {
        argon2idBlocking(huge, asBytes("pw"), saltOf("somesaltsomesalt"));
        FAIL();
    } catch (const KdfException &e) {
        EXPECT_EQ(std::string(e.what()).rfind("KdfException(kdf parameter m", 0), 0u) << e.what();
        EXPECT_STREQ(e.typeName(), "KdfException");
    }
    EXPECT_THROW(runTask(argon2id(huge, SecretBytes::fromString("pw"), saltOf("somesaltsomesalt"))), KdfException);
    EXPECT_THROW(runTask(argon2id(kFast, SecretBytes::fromString("pw"), saltOf("short"))), KdfException);
    try {
        runTask(deriveMasterKeys(QStringLiteral("pw"), saltOf("somesaltsomesalt"), KdfParams{"pbkdf2", 1, 1, 1}));
        FAIL();
    } catch (const KdfException &e) {
        EXPECT_EQ(e.message(), "unsupported kdf pbkdf2");
        EXPECT_STREQ(e.what(), "KdfException(unsupported kdf pbkdf2)");
    }
}

TEST(Argon2id, BoundaryParametersDerive)
{
    const ByteVector salt = saltOf("12345678");
    for (const KdfParams &p : {KdfParams{"argon2id", 8, 1, 1}, KdfParams{"argon2id", 128, 1, 16},
                               KdfParams{"argon2id", 8, 16, 1}}) {
        const SecretBytes key = argon2idBlocking(p, asBytes(""), salt);
        EXPECT_EQ(key.size(), 32u) << p.toString();
        EXPECT_FALSE(allZero(key)) << p.toString();
    }
}

TEST(NormalizePassword, NfkcThenUtf8)
{
    const struct {
        QString input;
        std::string utf8;
    } cases[] = {
        {QStringLiteral("password"), "password"},
        {QString(), ""},
        {QStringLiteral("\uFB01le"), "file"},               // ligature fi
        {QStringLiteral("caf\u00E9"), "caf\xC3\xA9"},       // composed é stays
        {QStringLiteral("cafe\u0301"), "caf\xC3\xA9"},      // decomposed é composes
        {QStringLiteral("\u212B"), "\xC3\x85"},             // angstrom sign -> Å
        {QStringLiteral("\uFF21\uFF11"), "A1"},             // full-width letters
        {QStringLiteral("\u2460"), "1"},                    // circled digit
        {QStringLiteral("zoë 🔑"), "zo\xC3\xAB \xF0\x9F\x94\x91"},
        {QString(QChar(0xD800)) + QStringLiteral("x"), "\xEF\xBF\xBDx"}, // lone surrogate
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizePassword(c.input).view(), c.utf8) << c.input.toStdString();

    // Growth past the first buffer: each U+FDFA expands to 18 characters.
    const SecretBytes grown = normalizePassword(QString(40, QChar(0xFDFA)));
    EXPECT_EQ(grown.size(), normalizePassword(QString(QChar(0xFDFA))).size() * 40);
}

TEST(MasterKeys, DerivedFromTheRootKeyByHkdf)
{
    // The whole chain with the known Argon2id answer as root.
    MasterKeys keys = runTask(deriveMasterKeys(QStringLiteral("password"), saltOf("somesaltsomesalt"), KdfParams{}));
    EXPECT_EQ(hexOf(keys.authKey), "7d3ee5e65c0c0d7bca13a59ac2559c1a5a2825e37dee7e53b6c9587be0c20e48");
    EXPECT_EQ(hexOf(keys.wrapKey), "fba9f6f5ed89956261977904bf82773b27a6e1c2b113c856a2322575c93e4525");
}

TEST(MasterKeys, SamePasswordSameKeysAfterNormalisation)
{
    const ByteVector salt = saltOf("0123456789abcdef");
    auto derive = [&](const QString &pw) { return runTask(deriveMasterKeys(pw, salt, kFast)); };

    MasterKeys a = derive(QStringLiteral("pro\uFB01le caf\u00E9"));
    MasterKeys b = derive(QStringLiteral("profile cafe\u0301"));
    MasterKeys again = derive(QStringLiteral("profile caf\u00E9"));
    EXPECT_TRUE(a.authKey == b.authKey);
    EXPECT_TRUE(a.wrapKey == b.wrapKey);
    EXPECT_TRUE(a.wrapKey == again.wrapKey);
    EXPECT_FALSE(a.authKey == a.wrapKey);
    EXPECT_EQ(a.authKey.size(), 32u);

    MasterKeys other = derive(QStringLiteral("profile"));
    EXPECT_FALSE(other.wrapKey == a.wrapKey);
    MasterKeys empty = derive(QString());
    EXPECT_EQ(empty.wrapKey.size(), 32u);
    EXPECT_FALSE(empty.wrapKey == other.wrapKey);
}

TEST(MasterKeys, DisposeZeroesAndTextIsRedacted)
{
    static_assert(!std::is_copy_constructible_v<MasterKeys>);
    static_assert(std::is_nothrow_move_constructible_v<MasterKeys>);
    MasterKeys keys = runTask(deriveMasterKeys(QStringLiteral("pw"), saltOf("0123456789abcdef"), kFast));
    EXPECT_EQ(keys.toString(), "MasterKeys(redacted)");
    EXPECT_EQ(::testing::PrintToString(keys), "MasterKeys(redacted)");
    EXPECT_FALSE(allZero(keys.authKey));
    keys.dispose();
    EXPECT_EQ(keys.authKey.size(), 32u);
    EXPECT_TRUE(allZero(keys.authKey));
    EXPECT_TRUE(allZero(keys.wrapKey));
    EXPECT_EQ(keys.toString(), "MasterKeys(redacted)");
}
