// The secure store over the real platform keychain. ctest runs this program inside a private
// D-Bus session with a freshly unlocked keyring (with_keyring.sh); run bare, it skips.
#include "core/secure_store.h"
#include "platform/keychain.h"
#include "support/async.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

bool keyringSession()
{
    return !qgetenv("CORVANE_KEYRING_SESSION").isEmpty();
}

TEST(Keychain, WritesReadsAndDeletesThroughTheSecretService)
{
    if (!keyringSession())
        GTEST_SKIP() << "no private keyring session";
    auto backend = makeKeychainBackend();
    const QString key = QStringLiteral("corvant.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString value = QStringLiteral(R"({"a":"ä\u0000ccess","r":"refresh"})");
    EXPECT_EQ(runTask(backend->read(key)).status, BackendStatus::notFound);
    ASSERT_EQ(runTask(backend->write(key, value)), BackendStatus::ok);
    const BackendRead r = runTask(backend->read(key));
    EXPECT_EQ(r.status, BackendStatus::ok);
    EXPECT_EQ(r.value, value);
    EXPECT_EQ(runTask(backend->remove(key)), BackendStatus::ok);
    EXPECT_EQ(runTask(backend->read(key)).status, BackendStatus::notFound);
}

TEST(Keychain, SecureStoreKeepsEntriesAcrossInstances)
{
    if (!keyringSession())
        GTEST_SKIP() << "no private keyring session";
    const QString key = QStringLiteral("corvant.test.persist");
    {
        SecureStore store(makeKeychainBackend());
        runTask(store.write(key, QStringLiteral("value-1")));
    }
    SecureStore again(makeKeychainBackend());
    EXPECT_EQ(runTask(again.read(key)), QStringLiteral("value-1")); // from the keyring, not memory
    runTask(again.remove(key));
    SecureStore third(makeKeychainBackend());
    EXPECT_EQ(runTask(third.read(key)), std::nullopt);
}

TEST(Keychain, WithoutASessionBusEveryCallFailsFastAndTheStoreStillWorks)
{
    if (keyringSession())
        GTEST_SKIP() << "covered by the bare run";
    // Never write test entries into a developer's own keyring.
    if (!qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty() || !qgetenv("DISPLAY").isEmpty())
        GTEST_SKIP() << "a session bus is present";
    SecureStore store(makeKeychainBackend());
    runTask(store.write(QStringLiteral("corvant.test.k"), QStringLiteral("v")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("corvant.test.k"))), QStringLiteral("v"));
}

} // namespace
