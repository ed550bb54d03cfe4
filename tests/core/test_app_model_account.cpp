// Account operations of the model against the loopback test service: registration and
// sign-in, sign-in to an account that holds another vault, restore onto an empty device,
// sign-out and account deletion.
#include "test_cloud_rig.h"

#include <QDir>
#include <QFile>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Every end of the account link the model announces.
struct LinkEnds {
    // Connects in the constructor and disconnects in the destructor, so the lambda, which captures
    // this, cannot run once a LinkEnds declared inside a loop body is gone while its model still
    // lives.
    explicit LinkEnds(AppModel &model)
        : connection(QObject::connect(&model, &AppModel::linkEnded, [this](LinkEnded how) { seen.push_back(how); }))
    {
    }
    ~LinkEnds() { QObject::disconnect(connection); }
    // Each LinkEnded the model emitted, in order; tests read deleted and outcome from it.
    std::vector<LinkEnded> seen;
    QMetaObject::Connection connection;
};

// A vault linked to a new account on `svc`, with an item edited since its last push; answers
// the item's id.
QString linkedWithAnEdit(ModelRig &rig, FakeCloud &svc)
{
    // The service is attached before the vault exists. The item is saved before link, so the
    // sign-in pushes it. The edit made after link is the change that stays in the dirty set.
    attach(rig, svc);
    rig.createVault();
    const QString id = rig.saveNew(QStringLiteral("kept"));
    link(rig, svc);
    runTask(rig.model->saveItem(id, website(QStringLiteral("edited"))));
    return id;
}

class AccountTest : public ::testing::Test {
protected:
    FakeCloud cloud;
    ModelRig device;

    // Every test's device talks to the fixture's service; other rigs attach themselves.
    void SetUp() override { attach(device, cloud); }
    // The service's view of the test account; it is null once the account is deleted.
    Json account() const { return cloud.snapshot(kEmail); }
    bool tokensStored() const { return device.backend->entries.contains(kTokensKey); }
    // Another device that made the account with a vault holding one item.
    void accountWithAVault(ModelRig &owner)
    {
        // Leaves the account holding a vault, its key and one item pushed from owner.
        attach(owner, cloud);
        owner.createVault();
        owner.saveNew(QStringLiteral("from the account"));
        link(owner, cloud);
    }
};

TEST_F(AccountTest, RegisteringAndSigningInUploadsTheVaultAndPushesEveryItem)
{
    device.createVault();
    const QString kept = device.saveNew(QStringLiteral("kept"));
    const QString binned = device.saveNew(QStringLiteral("binned"));
    runTask(device.model->deleteItem(binned));
    // Counting restarts here so the check below sees only what registration notifies.
    device.notified = 0;

    // Registration alone does not link. The new device id is saved to the file, but no account
    // email, no tokens and no change signal follow.
    runTask(device.model->registerAccount(kEmail, kPassword));
    const VaultDocument registered = device.fileDocument();
    ASSERT_TRUE(registered.deviceId);
    EXPECT_EQ(cloud.requests().back().body["device"]["client_id"], registered.deviceId->toStdString())
        << "the new device id goes out and is saved";
    EXPECT_FALSE(registered.accountEmail);
    EXPECT_FALSE(tokensStored());
    EXPECT_EQ(device.notified, 0);

    // The address is verified with the code the service recorded for it.
    runTask(device.model->verifyEmail(kEmail, QString::fromStdString(*cloud.emailCode(kEmail))));
    // Cleared so the list below holds only the sign-in's requests.
    cloud.clearRequests();
    runTask(device.model->loginAccount(kEmail, kPassword));
    // Sign-in runs in this order: pre-login, login, upload the vault key, pull changes from
    // revision 0 in pages of up to 500, then push the local items.
    EXPECT_EQ(targetsOf(cloud), (std::vector<std::string>{"POST /v1/auth/prelogin", "POST /v1/auth/login",
                                                          "PUT /v1/vault/key", "GET /v1/vault/items?since=0&limit=500",
                                                          "POST /v1/vault/items"}));
    const VaultDocument file = device.fileDocument();
    EXPECT_EQ(file.accountEmail, kEmail);
    EXPECT_TRUE(file.dirty.empty());
    // After the push, the file and the account agree on revision, sealed key, recovery copy and
    // recovery authentication.
    EXPECT_EQ(file.revision, account()["revision"].get<std::int64_t>());
    EXPECT_EQ(account()["vault_key_sealed"], file.vaultKeySealed);
    EXPECT_EQ(account()["vault_key_recovery"], *file.vaultKeyRecovery);
    EXPECT_EQ(account()["recovery_auth"], *file.recoveryAuth);
    EXPECT_EQ(account()["items"][kept.toStdString()]["blob"], file.entries.find(kept)->blob);
    EXPECT_TRUE(account()["items"][binned.toStdString()]["deleted"].get<bool>()) << "a trashed item goes as a deletion";
    EXPECT_EQ(device.model->syncStatus(), SyncStatus::synced);
    EXPECT_FALSE(device.model->lastSyncError());

    // The pair is kept in the secret backend as JSON, with 'a' for access and 'r' for refresh, and
    // matches the pair the API holds.
    const Json stored = Json::parse(device.backend->entries.value(kTokensKey).toStdString());
    EXPECT_EQ(stored["a"], device.model->api().tokens()->access.toStdString());
    EXPECT_EQ(stored["r"], device.model->api().tokens()->refresh.toStdString());
}

// The account already holds a vault (made on another device): signing in here moves this
// vault under the account's key without losing anything of it.
class SignInToAnotherVault : public AccountTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SignInToAnotherVault, BringsEverythingUnderTheAccountsKey)
{
    // Run with biometrics off and on, to see the biometric entry follow the key change.
    const bool biometrics = GetParam();
    ModelRig owner;
    accountWithAVault(owner);
    // The account's vault key, used to read the service's copies and to compare with the biometric
    // entry.
    const SecretBytes accountKey = vaultKeyOf(owner.fileDocument());

    device.start();
    // A different password gives this vault its own salt and key.
    runTask(device.model->createVault(kOtherPassword));
    const QString mine = device.saveNew(QStringLiteral("mine"));
    const QString binned = device.saveNew(QStringLiteral("binned"));
    runTask(device.model->deleteItem(binned));
    // An entry that did not open at unlock (sealed under some other key).
    const QString damaged = QStringLiteral("0b5c7f0e-1111-4222-8333-944455556666");
    // Sealed under a random key, so no unlock of this vault can open it.
    const std::string damagedBlob = encryptItem(randomBytes(32), damaged, website(QStringLiteral("lost")));
    // Written into the file and reloaded, so after unlock the entry is present but unreadable.
    device.editFileAndRestart([&](VaultDocument &d) {
        VaultEntry e;
        e.id = damaged;
        e.blob = damagedBlob;
        d.entries.put(e);
    });
    device.unlock(kOtherPassword);
    runTask(device.model->setBiometricsEnabled(biometrics));

    LogCapture log;
    signIn(device, cloud);

    const VaultDocument file = device.fileDocument();
    EXPECT_EQ(toBase64(file.salt), account()["kdf_salt"]);
    EXPECT_EQ(file.vaultKeySealed, account()["vault_key_sealed"]);
    EXPECT_FALSE(file.vaultKeyRecovery) << "the recovery copy opened the previous key only";
    EXPECT_FALSE(file.recoveryAuth);
    EXPECT_TRUE(log.containsText("recovery kit must be renewed"));
    EXPECT_EQ(file.entries.find(damaged)->blob, damagedBlob) << "kept byte for byte";
    EXPECT_EQ(log.count("corvane: item " + damaged.toStdString() + " unreadable, kept under the previous vault key"), 1);
    EXPECT_FALSE(account()["items"].contains(damaged.toStdString()));
    // The service's copy of 'mine' opens under the account's key, so the item was sealed again
    // before the push.
    EXPECT_EQ(serviceName(cloud, accountKey, mine), QStringLiteral("mine"));
    EXPECT_EQ(device.backend->entries.contains(kBioVaultKey), biometrics);
    if (biometrics) {
        EXPECT_EQ(device.backend->entries.value(kBioVaultKey).toStdString(), toBase64(accountKey));
    }

    // The next unlock, with the account's password, opens all of it, the trash too.
    device.start();
    // The old password no longer verifies against the re-keyed file.
    EXPECT_FALSE(runTask(device.model->verifyMasterPassword(kOtherPassword)));
    device.unlock(kPassword);
    EXPECT_EQ(visibleNames(*device.model), (QStringList{"from the account", "mine"}));
    EXPECT_EQ(trashedNames(*device.model), QStringList{"binned"});
    if (biometrics) {
        device.model->lock();
        // The biometric entry now holds the account's key, so unlocking with it still works.
        EXPECT_TRUE(runTask(device.model->unlockWithBiometrics(QStringLiteral("open"))));
    }
}

// Each run is named after whether biometrics are on.
INSTANTIATE_TEST_SUITE_P(Biometrics, SignInToAnotherVault, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "on" : "off"; });

// A service that names derivation parameters below the floor would have the device derive
// its authentication key cheaply: they are refused before any derivation (sign-in, restore and
// deletion share that derivation), naming the parameter, and nothing but the pre-login goes out.
TEST_F(AccountTest, APreloginAnswerBelowTheFloorIsRefusedBeforeAnyDerivation)
{
    device.kdfFloor = PreloginKdfFloor{}; // the product's floor, not the rig's cheap one
    device.start();
    device.createVault();
    struct Case {
        const char *email;
        Json kdf;
        const char *refused;
    };
    // Memory of 19 * 1024 - 1 and a single pass both fall under the product's floor. Each refusal
    // must start with the name of the parameter that failed.
    const Case cases[] = {
        {"low-memory@example.test", Json{{"algo", "argon2id"}, {"m", 19 * 1024 - 1}, {"t", 3}, {"p", 1}}, "kdf parameter m"},
        {"one-pass@example.test", Json{{"algo", "argon2id"}, {"m", 65536}, {"t", 1}, {"p", 4}}, "kdf parameter t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email);
        FakeCloud::AccountSeed seed;
        seed.email = QString::fromLatin1(c.email);
        // The auth key and salt are arbitrary, because the refusal comes before either could be
        // used.
        seed.authKey = toBase64(ByteVector(32, 1));
        seed.kdf = c.kdf;
        seed.kdfSalt = toBase64(ByteVector(16, 2));
        cloud.addAccount(seed);
        // Answers the KdfException's message, or a marker that starts with neither parameter name,
        // so a missing refusal shows in the failure text.
        const auto refusal = [&](QCoro::Task<void> task) {
            try {
                runTask(std::move(task));
            } catch (const KdfException &e) {
                return e.message();
            }
            return std::string("no KdfException");
        };
        cloud.clearRequests();
        const std::string message = refusal(device.model->loginAccount(seed.email, kPassword));
        // rfind from position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(message.rfind(c.refused, 0), 0u) << message;
        EXPECT_EQ(targetsOf(cloud), std::vector<std::string>{"POST /v1/auth/prelogin"});
    }
    // Neither refusal links the vault.
    EXPECT_FALSE(device.fileDocument().accountEmail);
}

TEST_F(AccountTest, SigningInAgainToTheSameAccountKeepsTheKeyAndTheRecoveryCopy)
{
    device.createVault();
    const QString id = device.saveNew(QStringLiteral("kept"));
    link(device, cloud);
    // Signing out leaves the vault under the account's key, so signing in again finds that same
    // key.
    runTask(device.model->logoutAccount());
    const VaultDocument before = device.fileDocument();
    LogCapture log;
    signIn(device, cloud);
    const VaultDocument after = device.fileDocument();
    EXPECT_EQ(after.vaultKeyRecovery, before.vaultKeyRecovery);
    EXPECT_EQ(after.entries.find(id)->blob, before.entries.find(id)->blob) << "nothing was sealed again";
    EXPECT_FALSE(log.containsText("recovery kit"));
    EXPECT_EQ(device.model->syncStatus(), SyncStatus::synced);
}

TEST_F(AccountTest, ARefusedSignInLeavesTheVaultUnlinked)
{
    struct Case {
        const char *label;
        std::string code; // expected ApiException code, "seal" for the account key's SealException
        std::function<void(FakeCloud::AccountSeed &, const VaultDocument &)> arrange;
    };
    // Derives the keys the device would derive from this password, salt and parameters, and
    // answers the authentication key in base64. A seed can thus match or miss the device's sign-in
    // on purpose.
    auto authOf = [](const QString &password, const ByteVector &salt, const KdfParams &kdf) {
        MasterKeys keys = runTask(deriveMasterKeys(password, salt, kdf));
        return toBase64(keys.authKey);
    };
    const std::vector<Case> cases = {
        {"account without a vault, other salt", "vault_mismatch",
         [&](FakeCloud::AccountSeed &s, const VaultDocument &d) {
             // The salt and auth key agree with each other but not with the vault's own salt.
             ByteVector salt(16, 7);
             s.kdfSalt = toBase64(salt);
             s.authKey = authOf(kPassword, salt, d.kdf);
         }},
        {"wrong password", "invalid_credentials",
         [&](FakeCloud::AccountSeed &s, const VaultDocument &d) { s.authKey = authOf(kOtherPassword, d.salt, d.kdf); }},
        {"address not verified", "email_unverified", [](FakeCloud::AccountSeed &s, const VaultDocument &) { s.verified = false; }},
        {"two-factor codes on", "totp_required",
         [](FakeCloud::AccountSeed &s, const VaultDocument &) { s.totpSecret = "JBFHX9CSUMMI2IFV"; }},
        {"account vault sealed under another password", "seal",
         [](FakeCloud::AccountSeed &s, const VaultDocument &) {
             // The account's vault key is sealed under a random key the password cannot open. The
             // failure is a SealException, not a service code.
             s.vaultKeySealed = seal(randomBytes(32), randomBytes(32), "corvant/vaultkey/v1");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A new service and rig per case, so nothing one case sets up reaches the next.
        FakeCloud service;
        ModelRig rig;
        attach(rig, service);
        rig.createVault();
        rig.saveNew(QStringLiteral("kept"));
        const VaultDocument doc = rig.fileDocument();
        FakeCloud::AccountSeed seed;
        seed.email = kEmail;
        // The seed starts out matching this vault's parameters, salt and password; only arrange
        // makes it differ.
        seed.kdf = doc.kdf.toJson();
        seed.kdfSalt = toBase64(doc.salt);
        seed.authKey = authOf(kPassword, doc.salt, doc.kdf);
        c.arrange(seed, doc);
        service.addAccount(seed);

        // Stays empty if nothing is thrown, which fails the comparison below.
        std::string code;
        try {
            runTask(rig.model->loginAccount(kEmail, kPassword));
        } catch (const ApiException &e) {
            code = e.code();
        } catch (const SealException &) {
            code = "seal";
        }
        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(rig.model->linked());
        EXPECT_FALSE(rig.fileDocument().accountEmail);
        EXPECT_EQ(rig.model->syncStatus(), SyncStatus::localOnly);
        // Nothing was uploaded or fetched, and the account's sealed key is as seeded (null when
        // the seed had none).
        EXPECT_EQ(countRequests(service, "PUT", "/v1/vault/key"), 0);
        EXPECT_EQ(countRequests(service, "GET", "/v1/vault/items"), 0);
        EXPECT_EQ(service.snapshot(kEmail)["vault_key_sealed"], seed.vaultKeySealed ? Json(*seed.vaultKeySealed) : Json(nullptr));
    }
}

TEST_F(AccountTest, ADemandForATwoFactorCodeIsAnsweredByRepeatingTheSignIn)
{
    device.createVault();
    registerVerified(device, cloud);
    runTask(device.model->loginAccount(kEmail, kPassword));
    // Two-factor codes are turned on through the linked session, then the device signs out.
    runTask(device.model->api().totpSetup());
    runTask(device.model->api().totpEnable(QString::fromStdString(cloud.totpCode(kEmail))));
    runTask(device.model->logoutAccount());

    // Without a code the sign-in fails and leaves the vault unlinked.
    EXPECT_EQ(apiCodeOf(device.model->loginAccount(kEmail, kPassword)), "totp_required");
    EXPECT_FALSE(device.model->linked());
    // The third argument is the mailed email code, which is not needed here; the fourth is the
    // two-factor code.
    runTask(device.model->loginAccount(kEmail, kPassword, std::nullopt, QString::fromStdString(cloud.totpCode(kEmail))));
    EXPECT_TRUE(device.model->linked());
    EXPECT_EQ(device.model->syncStatus(), SyncStatus::synced);
}

TEST_F(AccountTest, SignInNeedsAnOpenVault)
{
    device.start();
    // Both refusals come from the model itself, before any request goes out.
    EXPECT_EQ(stateErrorOf(device.model->loginAccount(kEmail, kPassword)), "no vault");
    device.lockedVault();
    EXPECT_EQ(stateErrorOf(device.model->loginAccount(kEmail, kPassword)), "locked");
    EXPECT_TRUE(cloud.requests().empty());

    // Locked while the service answers: the account's key cannot be brought in any more.
    device.unlock();
    registerVerified(device, cloud);
    const QByteArray before = device.fileBytes();
    // The next login answer is held until releaseStalls, so the sign-in stays suspended.
    FakeCloud::Scripted hold;
    hold.mode = FakeCloud::Mode::holdThenServe;
    cloud.scriptNext("POST", "/v1/auth/login", hold);
    auto signingIn = device.model->loginAccount(kEmail, kPassword);
    // Waits until the held login request has reached the service.
    ASSERT_TRUE(spinUntil([&] { return countRequests(cloud, "POST", "/v1/auth/login") == 1; }));
    // Locking while the answer is held makes the resumed sign-in fail as locked and write nothing.
    device.model->lock();
    cloud.releaseStalls();
    EXPECT_EQ(stateErrorOf(std::move(signingIn)), "locked");
    EXPECT_FALSE(device.model->linked());
    EXPECT_EQ(device.fileBytes(), before);
}

TEST_F(AccountTest, RestoringOntoAnEmptyDeviceTakesTheAccountsVault)
{
    ModelRig owner;
    accountWithAVault(owner);

    device.start();
    // adopt restores the account's vault onto a device that has none.
    adopt(device, cloud);
    EXPECT_EQ(device.model->state(), VaultState::unlocked);
    EXPECT_EQ(device.model->syncStarts, 1) << "the linked vault syncs after the unlock";
    const VaultDocument file = device.fileDocument();
    EXPECT_EQ(file.accountEmail, kEmail);
    EXPECT_EQ(toBase64(file.salt), account()["kdf_salt"]);
    EXPECT_EQ(file.kdf.toJson(), account()["kdf"]);
    EXPECT_EQ(file.vaultKeySealed, account()["vault_key_sealed"]);
    EXPECT_FALSE(file.vaultKeyRecovery);
    ASSERT_TRUE(file.deviceId);
    EXPECT_EQ(cloud.requests().back().body["device"]["client_id"], file.deviceId->toStdString());
    // The restoring device gets a device id of its own, which it sends to the service, rather than
    // the owner's id.
    EXPECT_NE(file.deviceId, owner.fileDocument().deviceId);
    EXPECT_TRUE(tokensStored());
    EXPECT_TRUE(device.model->canRecover());

    // Items arrive with the first sync, not with the restore itself.
    runTask(device.model->syncNow());
    EXPECT_EQ(visibleNames(*device.model), QStringList{"from the account"});
}

TEST_F(AccountTest, ARestoreNeedsAnAccountVaultAndAnEmptyDevice)
{
    device.start();
    {
        // owner is destroyed at the end of this block; the account it registered stays on the
        // service.
        ModelRig owner;
        attach(owner, cloud);
        owner.createVault();
        registerVerified(owner, cloud); // registered, never signed in: no vault key yet
    }
    // With no vault key on the account there is nothing to restore, and no local file is created.
    EXPECT_EQ(apiCodeOf(device.model->adoptAccount(kEmail, kPassword)), "vault_missing");
    EXPECT_EQ(device.model->state(), VaultState::noVault);
    EXPECT_FALSE(QFile::exists(device.vaultPath()));

    device.createVault();
    cloud.clearRequests();
    // With a local vault present, the restore is refused before any request.
    EXPECT_EQ(stateErrorOf(device.model->adoptAccount(kEmail, kPassword)), "vault exists");
    EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(AccountTest, SigningOutUnlinksEvenWhenTheServiceCannotBeReached)
{
    // The sign-out request is answered, refused with 503, or never answered.
    enum class Service { answers, refuses, offline };
    for (Service service : {Service::answers, Service::refuses, Service::offline}) {
        SCOPED_TRACE(int(service));
        FakeCloud svc;
        ModelRig rig;
        const QString id = linkedWithAnEdit(rig, svc);
        if (service == Service::refuses)
            svc.scriptNext("POST", "/v1/auth/logout", {503, R"({"error":{"code":"maintenance","message":""}})"});
        if (service == Service::offline) {
            // The answer stalls before its headers, and the 100 ms header timeout ends the wait
            // quickly.
            svc.scriptNext("POST", "/v1/auth/logout", {200, "{}", "application/json", {}, FakeCloud::Mode::stallBeforeHeaders});
            ApiLimits limits;
            limits.headerTimeout = std::chrono::milliseconds(100);
            rig.model->api().setLimits(limits);
        }
        const VaultDocument before = rig.fileDocument();
        rig.notified = 0;
        // Sign-out completes in all three cases.
        runTask(rig.model->logoutAccount());

        EXPECT_FALSE(rig.backend->entries.contains(kTokensKey));
        EXPECT_FALSE(rig.model->api().tokens());
        EXPECT_EQ(rig.model->syncStatus(), SyncStatus::localOnly);
        EXPECT_FALSE(rig.model->lastSyncError());
        EXPECT_GT(rig.notified, 0);
        EXPECT_EQ(rig.model->state(), VaultState::unlocked);
        const VaultDocument file = rig.fileDocument();
        EXPECT_FALSE(file.accountEmail);
        // The revision resets to 0, while the device id is kept.
        EXPECT_EQ(file.revision, 0);
        EXPECT_EQ(file.deviceId, before.deviceId);
        EXPECT_TRUE(file.dirty.contains(id)) << "the unpushed edit stays for a later sign-in";
        EXPECT_EQ(rig.model->items().value(id).name, QStringLiteral("edited"));
        // Releases any held request before this iteration's service goes away.
        svc.releaseStalls();
    }
}

// A link change the file cannot take leaves the vault as the file has it: still unlinked under
// its own key after a sign-in (the items open, no session is kept), still linked and signed in
// after a sign-out (which ends no session then).
TEST_F(AccountTest, LinkChangesTheFileCannotTakeLeaveTheVaultAsTheFileHasIt)
{
    ModelRig owner;
    accountWithAVault(owner);

    device.start();
    runTask(device.model->createVault(kOtherPassword));
    const QString mine = device.saveNew(QStringLiteral("mine"));
    // The file bytes and the in-memory document as they stand, for comparison after the failed
    // sign-in.
    const QByteArray before = device.fileBytes();
    const std::optional<VaultDocument> inMemory = device.model->document();
    // From here, saves of this device fail with IoError.
    device.breakSaves();
    // This device is new to the account: it is asked for the mailed code first.
    EXPECT_EQ(apiCodeOf(device.model->loginAccount(kEmail, kPassword)), "email_code_required");
    // With the mailed code the sign-in reaches its save, which fails, and the link change is
    // dropped in memory as well.
    EXPECT_THROW(runTask(device.model->loginAccount(kEmail, kPassword, QString::fromStdString(*cloud.emailCode(kEmail)))),
                 IoError);
    EXPECT_EQ(device.model->document(), inMemory);
    EXPECT_FALSE(device.model->linked());
    EXPECT_FALSE(device.model->api().tokens());
    EXPECT_FALSE(tokensStored());
    EXPECT_EQ(visibleNames(*device.model), QStringList{"mine"}) << "the items open under the vault's own key";
    EXPECT_EQ(device.fileBytes(), before);
    // Once saves are repaired, a later save succeeds, and a restart with the vault's own password
    // opens both items.
    device.repairSaves();
    device.saveNew(QStringLiteral("after"));
    device.start();
    device.unlock(kOtherPassword);
    EXPECT_EQ(visibleNames(*device.model), (QStringList{"after", "mine"}));
    EXPECT_TRUE(device.model->items().contains(mine));

    FakeCloud svc;
    ModelRig rig;
    const QString id = linkedWithAnEdit(rig, svc);
    const QByteArray linkedFile = rig.fileBytes();
    // Saves fail again, now for a linked rig, so the sign-out cannot write the unlinked file.
    rig.breakSaves();
    EXPECT_THROW(runTask(rig.model->logoutAccount()), IoError);
    EXPECT_TRUE(rig.model->linked());
    EXPECT_TRUE(rig.model->api().tokens());
    EXPECT_TRUE(rig.backend->entries.contains(kTokensKey));
    EXPECT_EQ(rig.fileBytes(), linkedFile);
    // No sign-out request went out, because the file could not record the change.
    for (const auto &request : svc.requests())
        EXPECT_NE(request.target, "/v1/auth/logout") << "the session is not ended";
    rig.repairSaves();
    // After the repair the sign-out goes through, and the unpushed edit stays dirty.
    runTask(rig.model->logoutAccount());
    EXPECT_FALSE(rig.fileDocument().accountEmail);
    EXPECT_TRUE(rig.fileDocument().dirty.contains(id));
}

class DeleteAccount : public AccountTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeleteAccount, KeepsOrWipesTheLocalVault)
{
    // Run once keeping the local vault and once wiping it.
    const bool wipe = GetParam();
    device.createVault();
    const QString id = device.saveNew(QStringLiteral("kept"));
    // Biometrics are on, so the wipe can be seen removing their entry.
    runTask(device.model->setBiometricsEnabled(true));
    link(device, cloud);
    runTask(device.model->saveItem(id, website(QStringLiteral("edited")))); // a push is pending
    // Counting restarts so the check below sees only what the deletion notifies.
    device.notified = 0;

    // No two-factor code is given; the last argument chooses the wipe.
    runTask(device.model->deleteAccount(kPassword, std::nullopt, wipe));
    EXPECT_TRUE(account().is_null()) << "the account is gone";
    EXPECT_FALSE(device.backend->entries.contains(kTokensKey));
    EXPECT_EQ(device.model->syncStatus(), SyncStatus::localOnly);
    // No push stays scheduled: what is left is the idle check and the periodic sync of an
    // open vault (and nothing at all once it is wiped).
    EXPECT_EQ(device.scheduler.activeCount(), wipe ? 0 : 2);
    EXPECT_GT(device.notified, 0);
    if (wipe) {
        EXPECT_EQ(device.model->state(), VaultState::noVault);
        EXPECT_FALSE(device.model->document());
        EXPECT_FALSE(QFile::exists(device.vaultPath()));
        EXPECT_FALSE(device.backend->entries.contains(kBioVaultKey));
        EXPECT_TRUE(device.model->items().isEmpty());
    } else {
        EXPECT_EQ(device.model->state(), VaultState::unlocked);
        const VaultDocument file = device.fileDocument();
        EXPECT_FALSE(file.accountEmail);
        EXPECT_EQ(file.revision, 0);
        EXPECT_EQ(device.model->items().value(id).name, QStringLiteral("edited"));
        EXPECT_TRUE(device.backend->entries.contains(kBioVaultKey));
    }
}

// Once the service has deleted the account, the local part cannot undo that: the deletion
// completes and says what failed, the vault stays unlinked in memory (or gone), and the next
// save that succeeds writes the unlinked state. A full disk breaks the save, and a non-empty
// folder where the save's temporary file goes breaks the erasure.
TEST_P(DeleteAccount, ALocalFailureAfterTheServiceDeletedTheAccountIsReported)
{
    const bool wipe = GetParam();
    device.createVault();
    const QString id = device.saveNew(QStringLiteral("kept"));
    link(device, cloud);
    // mkpath puts a child inside the folder, so the folder is not empty.
    const QString blocked = device.vaultPath() + QStringLiteral(".tmp");
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/blocked")));
    device.breakSaves();
    LogCapture log;
    // The deletion returns an outcome instead of throwing: notErased when wiping, notSaved when
    // keeping.
    EXPECT_EQ(runTask(device.model->deleteAccount(kPassword, std::nullopt, wipe)),
              wipe ? DeletionOutcome::notErased : DeletionOutcome::notSaved);
    EXPECT_TRUE(account().is_null());
    EXPECT_FALSE(device.model->linked());
    EXPECT_FALSE(device.backend->entries.contains(kTokensKey));
    EXPECT_EQ(device.model->state(), wipe ? VaultState::noVault : VaultState::unlocked);
    EXPECT_TRUE(log.containsText(std::string("corvane: account link ended; ") + (wipe ? "erasing" : "saving")
                                 + " the local vault failed: IoError"));
    EXPECT_EQ(apiCodeOf(device.model->deleteAccount(kPassword, std::nullopt, wipe)), "unauthenticated")
        << "nothing is linked any more";
    // A wiped vault leaves no file or items to check further.
    if (wipe)
        return;
    EXPECT_TRUE(device.fileDocument().accountEmail) << "the disk still names the account";
    // A change the file does not take either is undone, but the link stays ended: going back
    // to what the disk holds would bring the deleted account back, and write it next.
    EXPECT_THROW(runTask(device.model->saveItem(id, website(QStringLiteral("lost")))), IoError);
    EXPECT_FALSE(device.model->linked());
    EXPECT_EQ(device.model->items().value(id).name, QStringLiteral("kept"));
    // With the blocking folder gone and saves repaired, saving works again.
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    device.repairSaves();
    runTask(device.model->saveItem(id, website(QStringLiteral("edited"))));
    EXPECT_FALSE(device.fileDocument().accountEmail) << "the next save writes the unlinked vault";
    EXPECT_FALSE(device.model->linked());
}

// The service carries the deletion out but its answer never arrives: the attempt fails as
// "offline" with the device still linked. What comes next finds the account's session gone
// and finishes what the user chose: a retry of the deletion (with the choice made then), or
// any other call of that account (with the choice made when it was sent), which the model
// announces itself.
TEST_P(DeleteAccount, ALostAnswerIsFinishedByWhatComesNext)
{
    const bool wipe = GetParam();
    // Two ways to finish the deletion: repeating it, or the next sync.
    for (const bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "retried" : "next sync");
        FakeCloud svc;
        ModelRig rig;
        attach(rig, svc);
        rig.createVault();
        const QString id = rig.saveNew(QStringLiteral("kept"));
        link(rig, svc);
        // The service carries out the deletion, then its answer stalls; the 300 ms header timeout
        // turns that into 'offline'.
        svc.scriptNext("DELETE", "/v1/account", {.mode = FakeCloud::Mode::serveThenStall});
        ApiLimits limits;
        limits.headerTimeout = std::chrono::milliseconds(300);
        rig.model->api().setLimits(limits);
        EXPECT_EQ(apiCodeOf(rig.model->deleteAccount(kPassword, std::nullopt, wipe)), "offline");
        EXPECT_TRUE(svc.snapshot(kEmail).is_null()) << "the service did delete it";
        EXPECT_TRUE(rig.model->linked());

        // Attached only now, so it records what finishes the deletion and not the failed attempt.
        LinkEnds ended(*rig.model);
        if (retry) {
            EXPECT_EQ(runTask(rig.model->deleteAccount(kPassword, std::nullopt, wipe)), DeletionOutcome::done);
            EXPECT_EQ(ended.seen.size(), 0u) << "the retry reports it itself";
        } else {
            // The sync meets the ended session. The announcement may come after syncNow returns,
            // hence spinUntil.
            runTask(rig.model->syncNow());
            ASSERT_TRUE(spinUntil([&] { return ended.seen.size() == 1u; }));
            const auto how = ended.seen.at(0);
            EXPECT_TRUE(how.deleted);
            EXPECT_EQ(how.outcome, DeletionOutcome::done);
        }
        EXPECT_FALSE(rig.model->linked());
        EXPECT_FALSE(rig.model->api().tokens());
        EXPECT_FALSE(rig.backend->entries.contains(kTokensKey));
        EXPECT_EQ(rig.model->syncStatus(), SyncStatus::localOnly);
        if (wipe) {
            EXPECT_EQ(rig.model->state(), VaultState::noVault);
            EXPECT_FALSE(QFile::exists(rig.vaultPath()));
        } else {
            EXPECT_EQ(rig.model->state(), VaultState::unlocked);
            EXPECT_FALSE(rig.fileDocument().accountEmail);
            EXPECT_TRUE(rig.model->items().contains(id));
        }
        // Releases the stalled answer before this iteration's service goes away.
        svc.releaseStalls();
    }
}

INSTANTIATE_TEST_SUITE_P(Wipe, DeleteAccount, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "wipe" : "keep"; });

// Tokens the service refuses and that no refresh renews leave the vault signed out (kept,
// unlocked, its items and dirty set intact) with the model saying so, whichever call met the
// refusal; a refresh that merely did not get through keeps the link for a later attempt.
TEST_F(AccountTest, ASessionRefusedForGoodSignsTheVaultOut)
{
    struct Case {
        const char *name;
        std::function<void(FakeCloud &, ModelRig &)> arrange;
        // Whether the case must end the link.
        bool signedOut;
    };
    // The body of a 401 that refuses the token.
    const std::string refused = R"({"error":{"code":"invalid_token","message":""}})";
    const std::vector<Case> cases = {
        {"refresh refused",
         [&](FakeCloud &svc, ModelRig &) {
             // Expired access tokens force a refresh, and its 401 refuses the session.
             svc.expireAccessTokens();
             svc.scriptNext("POST", "/v1/auth/refresh", {.status = 401, .body = refused});
         },
         true},
        {"no pair held", [](FakeCloud &, ModelRig &rig) { rig.model->api().setTokens(std::nullopt); }, true},
        {"refresh not answered",
         [](FakeCloud &svc, ModelRig &rig) {
             svc.expireAccessTokens();
             // The refresh is never answered; the 300 ms timeout makes it a failure that leaves
             // the session standing.
             svc.scriptNext("POST", "/v1/auth/refresh", {.mode = FakeCloud::Mode::stallBeforeHeaders});
             ApiLimits limits;
             limits.headerTimeout = std::chrono::milliseconds(300);
             rig.model->api().setLimits(limits);
         },
         false},
        {"refresh failed on the service",
         [](FakeCloud &svc, ModelRig &) {
             svc.expireAccessTokens();
             // A 503 is a failure on the service's side, not a refusal of the session.
             svc.scriptNext("POST", "/v1/auth/refresh", {.status = 503, .body = R"({"error":{"code":"maintenance"}})"});
         },
         false},
    };
    for (const Case &tc : cases) {
        // Each case is met once by a sync and once by a deletion.
        for (const bool byDeletion : {false, true}) {
            SCOPED_TRACE(std::string(tc.name) + (byDeletion ? ", met by a deletion" : ", met by a sync"));
            FakeCloud svc;
            ModelRig rig;
            const QString id = linkedWithAnEdit(rig, svc);
            // The arrangement comes after linking, so it acts on a live session.
            tc.arrange(svc, rig);
            LinkEnds ended(*rig.model);
            if (byDeletion) {
                try {
                    // A wiping deletion that must fail here; sessionRefused must agree with
                    // whether the case signs out.
                    runTask(rig.model->deleteAccount(kPassword, std::nullopt, true));
                    ADD_FAILURE() << "the deletion went through";
                } catch (const ApiException &e) {
                    EXPECT_EQ(e.sessionRefused(), tc.signedOut) << e.code();
                }
            } else {
                runTask(rig.model->syncNow());
            }
            if (tc.signedOut) {
                // The sign-out is announced as a link end with deleted false.
                ASSERT_TRUE(spinUntil([&] { return ended.seen.size() == 1u; }));
                EXPECT_FALSE(ended.seen.at(0).deleted);
                EXPECT_FALSE(rig.model->linked());
                EXPECT_FALSE(rig.fileDocument().accountEmail);
                EXPECT_FALSE(rig.backend->entries.contains(kTokensKey));
                EXPECT_EQ(rig.model->syncStatus(), SyncStatus::localOnly);
                EXPECT_FALSE(rig.model->lastSyncError());
            } else {
                EXPECT_EQ(ended.seen.size(), 0u);
                EXPECT_TRUE(rig.model->linked());
                EXPECT_TRUE(rig.backend->entries.contains(kTokensKey));
                // The deletion's own request was answered (401) before the renewal failed: a
                // refusal later is a sign-out, never taken for that deletion carried out.
                svc.releaseStalls();
                // A refresh refused outright afterwards does sign the vault out.
                svc.expireAccessTokens();
                svc.scriptNext("POST", "/v1/auth/refresh", {.status = 401, .body = refused});
                runTask(rig.model->syncNow());
                ASSERT_TRUE(spinUntil([&] { return ended.seen.size() == 1u; }));
                EXPECT_FALSE(ended.seen.at(0).deleted);
                EXPECT_FALSE(rig.model->linked());
            }
            EXPECT_FALSE(svc.snapshot(kEmail).is_null()) << "the account itself stays";
            // In every case the vault stays open, with the edit in memory and in the dirty set.
            EXPECT_EQ(rig.model->state(), VaultState::unlocked);
            EXPECT_EQ(rig.model->items().value(id).name, QStringLiteral("edited"));
            EXPECT_TRUE(rig.fileDocument().dirty.contains(id));
            svc.releaseStalls();
        }
    }
}

TEST_F(AccountTest, AnAccountDeletionTheServiceRefusesChangesNothing)
{
    device.createVault();
    // An unlinked vault is refused locally, before any request.
    EXPECT_EQ(apiCodeOf(device.model->deleteAccount(kPassword, std::nullopt, true)), "unauthenticated");
    EXPECT_TRUE(cloud.requests().empty());

    link(device, cloud);
    runTask(device.model->api().totpSetup());
    runTask(device.model->api().totpEnable(QString::fromStdString(cloud.totpCode(kEmail))));
    const QByteArray before = device.fileBytes();
    // A missing two-factor code and a wrong password are both refused by the service and change
    // nothing on the device.
    EXPECT_EQ(apiCodeOf(device.model->deleteAccount(kPassword, std::nullopt, true)), "totp_required");
    EXPECT_EQ(apiCodeOf(device.model->deleteAccount(kOtherPassword, std::nullopt, true)), "invalid_credentials");
    EXPECT_EQ(device.fileBytes(), before);
    EXPECT_TRUE(device.model->linked());
    EXPECT_TRUE(device.backend->entries.contains(kTokensKey));
    EXPECT_EQ(device.model->state(), VaultState::unlocked);

    // With the right password and code the deletion goes through, keeping the local vault.
    runTask(device.model->deleteAccount(kPassword, QString::fromStdString(cloud.totpCode(kEmail)), false));
    EXPECT_FALSE(device.model->linked());
}

} // namespace
