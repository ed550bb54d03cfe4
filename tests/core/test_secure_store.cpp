#include "core/secure_store.h"
#include "support/async.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

struct Store {
    FakeSecretBackend *backend;
    std::unique_ptr<SecureStore> store;
};

Store makeStore()
{
    auto backend = std::make_unique<FakeSecretBackend>();
    auto *raw = backend.get();
    return {raw, std::make_unique<SecureStore>(std::move(backend))};
}

const QString kKey = QStringLiteral("corvant.test.key");

TEST(SecureStore, PlatformValueWinsOverTheMemoryCopy)
{
    auto s = makeStore();
    runTask(s.store->write(kKey, QStringLiteral("mine")));
    s.backend->entries.insert(kKey, QStringLiteral("platform"));
    EXPECT_EQ(runTask(s.store->read(kKey)), QStringLiteral("platform"));
    runTask(s.store->remove(kKey));
    EXPECT_EQ(runTask(s.store->read(kKey)), std::nullopt);
}

TEST(SecureStore, AFailingPlatformStoreDegradesToMemoryAndSaysSoOnce)
{
    LogCapture log;
    auto s = makeStore();
    s.backend->failReads = s.backend->failWrites = s.backend->failDeletes = true;
    runTask(s.store->write(kKey, QStringLiteral("secret-value")));
    runTask(s.store->write(QStringLiteral("other"), QStringLiteral("x")));
    EXPECT_EQ(runTask(s.store->read(kKey)), QStringLiteral("secret-value"));
    runTask(s.store->remove(kKey));
    EXPECT_EQ(runTask(s.store->read(kKey)), std::nullopt);
    EXPECT_EQ(log.count("corvane: secure store unavailable"), 1);
    EXPECT_FALSE(log.containsText("secret-value"));
}

TEST(SecureStore, AFailedDeleteOverwritesTheEntryWhichThenReadsAsAbsent)
{
    LogCapture log;
    auto s = makeStore();
    runTask(s.store->write(kKey, QStringLiteral("vault-key-b64")));
    s.backend->failDeletes = true;
    runTask(s.store->remove(kKey));
    EXPECT_EQ(s.backend->entries.value(kKey), QString()); // overwritten, not left behind
    EXPECT_EQ(runTask(s.store->read(kKey)), std::nullopt);
    EXPECT_TRUE(log.containsText("overwritten with an empty value"));
    EXPECT_FALSE(log.containsText("vault-key-b64"));
}

} // namespace
