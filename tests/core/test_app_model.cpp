/*
 * Checks how AppModel starts and keeps its settings. The AppModelInit fixture wires a model to a
 * temporary vault file, in-memory preferences, a fake secret backend inside a SecureStore, and a
 * fake clock and scheduler. A test seeds the file, preferences or secrets first, then calls
 * makeModel and drives init to completion with runTask. init moves the state from loading to
 * noVault or locked, restores a stored token pair and reads each setting, falling back to its
 * default when the stored value is unusable. One test uses ModelRig to follow an unreadable vault
 * file through a later createVault.
 */
#include "core/app_model.h"
#include "core/store_channel.h"
#include "support/async.h"
#include "support/deep_json.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "test_app_model_rig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

class AppModelInit : public ::testing::Test {
protected:
    QTemporaryDir dir;
    MemoryPreferences prefs;
    // Kept after ownership moves into secure so tests can seed its entries; it stays valid as long
    // as secure lives.
    FakeSecretBackend *backend = nullptr;
    std::unique_ptr<SecureStore> secure;
    FakeClock clock;
    // Declared after clock, so clock is already constructed when the scheduler is given it.
    FakeScheduler scheduler{clock};

    void SetUp() override
    {
        auto b = std::make_unique<FakeSecretBackend>();
        backend = b.get();
        secure = std::make_unique<SecureStore>(std::move(b));
    }
    QString vaultPath() const { return dir.filePath(QStringLiteral("vault.json")); }
    void writeVault(const QByteArray &bytes)
    {
        QFile f(vaultPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::unique_ptr<AppModel> makeModel()
    {
        AppModelDeps deps;
        deps.preferences = &prefs;
        deps.secure = secure.get();
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        auto prompt = [](QString) -> QCoro::Task<bool> { co_return false; };
        // Each call makes a fresh model over the same file, preferences and secure store, so a
        // second model rereads what the first stored.
        return std::make_unique<AppModel>(prompt, std::make_unique<LocalStore>(vaultPath()), deps);
    }
};

// Enough for init to load the vault as locked: format tag, version, derivation parameters, a
// sealed key, revision 0, and no dirty ids or items.
const QByteArray kMinimalVault =
    R"({"format":"corvant-local-vault","version":1,"kdf":{"algo":"argon2id","m":65536,"t":3,"p":4,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},"vault_key_sealed":"S","revision":0,"dirty":[],"items":[]})";

TEST_F(AppModelInit, StartsWithDefaultsAndNoVault)
{
    auto model = makeModel();
    EXPECT_EQ(model->state(), VaultState::loading);
    int notified = 0;
    QObject::connect(model.get(), &AppModel::changed, [&] { ++notified; });
    runTask(model->init());
    EXPECT_EQ(model->state(), VaultState::noVault);
    // init announces its result with exactly one changed signal.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(model->autoLockMinutes(), 5);
    EXPECT_EQ(model->clipboardSeconds(), 30);
    EXPECT_EQ(model->revealSeconds(), 30);
    EXPECT_FALSE(model->biometricsEnabled());
    EXPECT_EQ(model->themeMode(), AppThemeMode::system);
    EXPECT_FALSE(model->localeOverride());
    EXPECT_FALSE(model->api().tokens());
}

TEST_F(AppModelInit, AReadableVaultIsLockedAndTheTokenPairIsRestored)
{
    writeVault(kMinimalVault);
    backend->entries.insert(kTokensKey, QStringLiteral(R"({"a":"acc","r":"ref"})"));
    auto model = makeModel();
    runTask(model->init());
    EXPECT_EQ(model->state(), VaultState::locked);
    ASSERT_TRUE(model->document());
    EXPECT_EQ(model->api().tokens(), (TokenPair{QStringLiteral("acc"), QStringLiteral("ref")}));
}

TEST_F(AppModelInit, MalformedTokenEntriesAreIgnored)
{
    // Each entry is rejected: a number for 'a', a missing 'r', a non-object, text that is not
    // JSON, an empty entry, and a well-formed pair with an extra member nested too deep. Each
    // leaves the API without tokens.
    const std::string entries[] = {R"({"a":5,"r":"ref"})", R"({"a":"acc"})", "[1]", "not json", "",
                                   R"({"a":"acc","r":"ref","x":)" + nestedJson(64) + "}"}; // past the depth bound
    for (const std::string &entry : entries) {
        backend->entries.insert(kTokensKey, QString::fromStdString(entry));
        auto model = makeModel();
        runTask(model->init());
        EXPECT_FALSE(model->api().tokens()) << entry;
        // No vault file exists here, so the state is noVault whatever the token entry holds.
        EXPECT_EQ(model->state(), VaultState::noVault);
    }
}

TEST_F(AppModelInit, AnUnreadableVaultIsLoggedOnceAndTreatedAsNoVault)
{
    LogCapture log;
    writeVault(R"({"format":"something-else"})");
    auto model = makeModel();
    runTask(model->init());
    EXPECT_EQ(model->state(), VaultState::noVault);
    EXPECT_EQ(log.count("corvane: vault load failed: "), 1);
}

// An intact vault file with one member of "kdf" nested 50,000 arrays deep: start-up refuses it
// as unreadable (rather than recursing down it), keeps it byte for byte, and a new vault sets
// it aside.
TEST(AppModelStart, AVaultFileNestedPastTheDepthBoundIsUnreadableAndKept)
{
    ModelRig rig;
    rig.createVault();
    // The first model is destroyed before the file is rewritten; rig.start below builds a new one
    // that reads the edited file.
    rig.model.reset();
    QByteArray deep = rig.fileBytes();
    // The saved text has 'vault_key_sealed' right after the kdf object, so the new member goes
    // just inside that object's closing brace. ASSERT_GT stops the test if the text is not found.
    const qsizetype kdfEnd = deep.indexOf("},\"vault_key_sealed\"");
    ASSERT_GT(kdfEnd, 0);
    deep.insert(kdfEnd, QByteArray::fromStdString(",\"x\":" + nestedJson(50'000)));
    {
        QFile f(rig.vaultPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(deep), deep.size());
    }

    LogCapture log;
    rig.start();
    EXPECT_EQ(rig.model->state(), VaultState::noVault);
    EXPECT_TRUE(rig.model->vaultFileUnreadable());
    EXPECT_EQ(log.count("corvane: vault load failed: FormatException(vault file nests arrays and objects deeper than 64 levels)"), 1);
    EXPECT_EQ(rig.fileBytes(), deep);

    rig.createVault();
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
    EXPECT_FALSE(rig.model->vaultFileUnreadable());
    // Exactly one set-aside copy is found by its name pattern, and it holds the deep bytes
    // unchanged.
    const QStringList aside = QDir(rig.dir.path()).entryList({QStringLiteral("vault.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(rig.dir.filePath(aside.front()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), deep);
}

TEST_F(AppModelInit, StoredSettingsOfTheWrongTypeOrRangeReadAsDefaults)
{
    struct Case {
        const char *key;
        QVariant value;
    } bad[] = {
        {"themeMode", 7},
        {"autoLockMinutes", QStringLiteral("x")},
        {"clipboardSeconds", -5},
        {"revealSeconds", 2.5},
        {"biometricsEnabled", QStringLiteral("maybe")},
    };
    // Five rejected values, each logged once: 7 is no theme mode, text is no count of minutes, -5
    // is out of range, 2.5 is not whole, and 'maybe' is no boolean.
    LogCapture log;
    for (const auto &c : bad)
        prefs.setValue(QLatin1String(c.key), c.value);
    auto model = makeModel();
    runTask(model->init());
    EXPECT_EQ(model->themeMode(), AppThemeMode::system);
    EXPECT_EQ(model->autoLockMinutes(), 5);
    EXPECT_EQ(model->clipboardSeconds(), 30);
    EXPECT_EQ(model->revealSeconds(), 30);
    EXPECT_FALSE(model->biometricsEnabled());
    EXPECT_EQ(log.count("corvane: setting "), 5);
}

TEST_F(AppModelInit, SettersStoreAndNotify)
{
    prefs.setValue(QStringLiteral("autoLockMinutes"), QStringLiteral("15")); // INI files hold text
    // Text 'true' reads as a boolean, just as '15' reads as 15.
    prefs.setValue(QStringLiteral("biometricsEnabled"), QStringLiteral("true"));
    auto model = makeModel();
    runTask(model->init());
    EXPECT_EQ(model->autoLockMinutes(), 15);
    EXPECT_TRUE(model->biometricsEnabled());

    int notified = 0;
    QObject::connect(model.get(), &AppModel::changed, [&] { ++notified; });
    model->setThemeMode(AppThemeMode::dark);
    // The theme is stored as its integer, with dark being 2.
    EXPECT_EQ(prefs.value(QStringLiteral("themeMode"))->toInt(), 2);
    model->setLocaleOverride(QStringLiteral("fr"));
    EXPECT_EQ(prefs.stringValue(QStringLiteral("locale")), QStringLiteral("fr"));
    // Clearing the override removes the key instead of storing an empty value.
    model->setLocaleOverride(std::nullopt);
    EXPECT_FALSE(prefs.value(QStringLiteral("locale")));
    model->setClipboardSeconds(60);
    model->setRevealSeconds(10);
    model->setAutoLockMinutes(1);
    // Six setter calls produce six changed signals, one per call.
    EXPECT_EQ(notified, 6);

    // A second model over the same preferences reads back what the setters stored.
    auto reread = makeModel();
    runTask(reread->init());
    EXPECT_EQ(reread->themeMode(), AppThemeMode::dark);
    EXPECT_EQ(reread->clipboardSeconds(), 60);
    EXPECT_EQ(reread->autoLockMinutes(), 1);
    EXPECT_FALSE(reread->localeOverride());
}

TEST(StoreChannel, Parse)
{
    // Parsing ignores case and surrounding spaces, and a name it does not know maps to direct. In
    // this build the current channel is direct.
    EXPECT_EQ(StoreChannels::parse(QStringLiteral("  ApPle ")), StoreChannel::apple);
    EXPECT_EQ(StoreChannels::parse(QStringLiteral("google")), StoreChannel::google);
    EXPECT_EQ(StoreChannels::parse(QStringLiteral("microsoft")), StoreChannel::direct);
    EXPECT_EQ(StoreChannels::current(), StoreChannel::direct);
}

} // namespace
