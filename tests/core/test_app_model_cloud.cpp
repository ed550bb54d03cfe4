// The account paths of the key operations against the loopback test service: a password
// change or a kit renewal never leaves the device and the account out of step, and an
// account recovery replaces a foreign vault only after moving its file aside.
#include "test_cloud_rig.h"

#include "core/crypto/recovery_key.h"

#include <QDir>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Tests how the model keeps the vault file and the account on the fake service in step through
// password changes, recovery-kit renewals and their undo, and recovery with a kit. Each test
// starts from a vault that was created, given one item and linked to an account, with the
// service's request log emptied so that targetsOf lists only the test's own calls. Failures are
// steered from two sides: cloud.scriptNext replies, including stalled ones held until
// releaseStalls, and breakSaves and repairSaves on the device's file writes. The checks compare
// account snapshots with fileDocument, and re-unlock after start to prove what the file holds.
class LinkedVault : public ::testing::Test {
protected:
    // Declared before device, so by member order it is built before the device and destroyed after
    // it.
    FakeCloud cloud;
    ModelRig device;
    // Kit text returned by createVault, used later to recover on other devices and to tell a
    // renewed kit apart.
    QString kit;
    // Id of the item saved before linking; the in-place recovery test checks it still reads
    // "kept".
    QString itemId;

    // A vault registered with the service and signed in on this device, left unlocked.
    void SetUp() override
    {
        attach(device, cloud);
        kit = device.createVault();
        itemId = device.saveNew(QStringLiteral("kept"));
        seedLinkedAccount(device, cloud);
        // Without this, the linking requests would lead every targetsOf list, and exact
        // comparisons such as the two-entry one in the first test would fail.
        cloud.clearRequests();
    }

    // Read anew at each call, so a check made after an operation sees the account as it is then.
    Json account() const { return cloud.snapshot(kEmail); }
};

TEST_F(LinkedVault, APasswordChangeUpdatesTheAccountFirst)
{
    runTask(device.model->changeMasterPassword(kPassword, kOtherPassword));
    // The sealed key is put before the password is posted; the checks below tie salt, sealed key
    // and an auth key re-derived from the new password and the file's salt to the account.
    EXPECT_EQ(targetsOf(cloud), (std::vector<std::string>{"PUT /v1/vault/key", "POST /v1/account/password"}));
    const VaultDocument file = device.fileDocument();
    EXPECT_EQ(account()["kdf_salt"], toBase64(file.salt));
    EXPECT_EQ(account()["vault_key_sealed"], file.vaultKeySealed);
    MasterKeys keys = runTask(deriveMasterKeys(kOtherPassword, file.salt, file.kdf));
    EXPECT_EQ(account()["auth_key"], toBase64(keys.authKey));
}

TEST_F(LinkedVault, ARefusedPasswordChangePutsThePreviousKeyBack)
{
    const VaultDocument before = device.fileDocument();
    // A 503 on the password post only; the key PUT before it still succeeds, so the model must
    // undo it.
    cloud.scriptNext("POST", "/v1/account/password",
                     {503, R"({"error":{"code":"maintenance","message":"later"}})"});
    // try with ADD_FAILURE rather than EXPECT_THROW, so the error code can also be checked.
    try {
        runTask(device.model->changeMasterPassword(kPassword, kOtherPassword));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.code(), "maintenance");
    }
    // The third entry is the undo: a second key PUT carrying the previous sealed key.
    EXPECT_EQ(targetsOf(cloud),
              (std::vector<std::string>{"PUT /v1/vault/key", "POST /v1/account/password", "PUT /v1/vault/key"}));
    EXPECT_EQ(account()["vault_key_sealed"], before.vaultKeySealed);
    EXPECT_EQ(account()["kdf_salt"], toBase64(before.salt));
    EXPECT_EQ(device.fileDocument(), before);
    EXPECT_TRUE(runTask(device.model->verifyMasterPassword(kPassword)));
}

TEST_F(LinkedVault, APasswordChangeTheFileCannotTakeIsTakenBackOnTheAccountToo)
{
    const VaultDocument before = device.fileDocument();
    // The service accepts both calls, and then the file write fails.
    device.breakSaves();
    EXPECT_THROW(runTask(device.model->changeMasterPassword(kPassword, kOtherPassword)), IoError);
    // Undo runs in reverse order: the password post back first, then the previous key PUT.
    EXPECT_EQ(targetsOf(cloud), (std::vector<std::string>{"PUT /v1/vault/key", "POST /v1/account/password",
                                                          "POST /v1/account/password", "PUT /v1/vault/key"}));
    EXPECT_EQ(account()["vault_key_sealed"], before.vaultKeySealed);
    EXPECT_EQ(account()["kdf_salt"], toBase64(before.salt));
    EXPECT_TRUE(runTask(device.model->verifyMasterPassword(kPassword))) << "memory follows the file";
    EXPECT_EQ(device.fileDocument(), before);
    device.repairSaves();
    // With saves working again, this save brings the account's salt back to the file's, as the
    // next check shows.
    device.saveNew(QStringLiteral("next change"));
    EXPECT_EQ(account()["kdf_salt"], toBase64(device.fileDocument().salt));
    device.start();
    // Unlocking after a restart with the old password proves the file kept the previous key.
    device.unlock(kPassword);
}

TEST_F(LinkedVault, APasswordChangeTheAccountWillNotTakeBackIsKeptForTheNextSave)
{
    device.breakSaves();
    // The first password call goes through; the one that would take it back is refused.
    cloud.scriptNext("POST", "/v1/account/password", {200, R"({"data":{}})"});
    // Scripted replies are used in order: the first goes to the change, the second refuses the
    // post that would undo it.
    cloud.scriptNext("POST", "/v1/account/password", {503, R"({"error":{"code":"maintenance","message":"later"}})"});
    EXPECT_THROW(runTask(device.model->changeMasterPassword(kPassword, kOtherPassword)), IoError);
    EXPECT_TRUE(runTask(device.model->verifyMasterPassword(kOtherPassword))) << "memory follows the account";
    device.repairSaves();
    // After repair, this save writes the new key, so the restarted device unlocks with the new
    // password.
    device.saveNew(QStringLiteral("next change"));
    device.start();
    device.unlock(kOtherPassword);
}

TEST_F(LinkedVault, ALockDuringTheServiceCallDoesNotUndoThePasswordChange)
{
    // stallBeforeHeaders holds this reply until releaseStalls, so the lock lands while the
    // password post is in flight.
    cloud.scriptNext("POST", "/v1/account/password", {200, R"({"data":{}})", "application/json", {},
                                                       FakeCloud::Mode::stallBeforeHeaders});
    auto changing = device.model->changeMasterPassword(kPassword, kOtherPassword);
    // Two targets means both the key PUT and the password post have been sent.
    ASSERT_TRUE(spinUntil([&] { return targetsOf(cloud).size() == 2; }));
    device.model->lock();
    cloud.releaseStalls();
    // The task completes without throwing, state stays locked, and the restart proves the new key
    // reached the file.
    runTask(std::move(changing));
    EXPECT_EQ(device.model->state(), VaultState::locked);
    device.start();
    device.unlock(kOtherPassword);
}

TEST_F(LinkedVault, AKitRenewalUpdatesTheAccountAndUndoesItWhenNotSaved)
{
    const std::string oldCopy = account()["vault_key_recovery"];
    const std::string oldAuth = account()["recovery_auth"];
    device.breakSaves();
    // A failed save after the PUT must restore both the recovery copy and its authenticator on the
    // account.
    EXPECT_THROW(runTask(device.model->regenerateRecoveryKit(kPassword)), IoError);
    EXPECT_EQ(account()["vault_key_recovery"], oldCopy);
    EXPECT_EQ(account()["recovery_auth"], oldAuth);
    device.repairSaves();

    const QString newKit = runTask(device.model->regenerateRecoveryKit(kPassword));
    const VaultDocument file = device.fileDocument();
    EXPECT_EQ(account()["vault_key_recovery"], *file.vaultKeyRecovery);
    EXPECT_EQ(account()["recovery_auth"], *file.recoveryAuth);
    EXPECT_EQ(account()["vault_key_sealed"], file.vaultKeySealed);
    // A successful renewal yields different kit text, and the account mirrors all three file
    // fields.
    EXPECT_NE(newKit, kit);
}

TEST_F(LinkedVault, OverlappingKeyOperationsLeaveTheAccountInStepWithTheFile)
{
    // The renewal finishes its one derivation first; run at once, the change (two
    // derivations) would then put the recovery copy it read before the renewal back.
    auto renewing = device.model->regenerateRecoveryKit(kPassword);
    auto changing = device.model->changeMasterPassword(kPassword, kOtherPassword);
    const QString newKit = runTask(std::move(renewing));
    runTask(std::move(changing));
    const VaultDocument file = device.fileDocument();
    EXPECT_EQ(account()["vault_key_recovery"], *file.vaultKeyRecovery);
    EXPECT_EQ(account()["recovery_auth"], *file.recoveryAuth);
    EXPECT_EQ(account()["vault_key_sealed"], file.vaultKeySealed);
    EXPECT_EQ(account()["kdf_salt"], toBase64(file.salt));

    // A device with no vault recovering with the renewed kit and a third password proves the
    // account holds the renewal's recovery copy after both operations.
    ModelRig fresh;
    attach(fresh, cloud);
    fresh.start();
    runTask(fresh.model->recoverWithKit(kEmail, QStringLiteral("third password"), newKit, std::nullopt));
    EXPECT_EQ(fresh.model->state(), VaultState::unlocked);
}

TEST_F(LinkedVault, ALockDuringARenewalPutsTheAccountsPreviousKitBack)
{
    const std::string oldCopy = account()["vault_key_recovery"];
    const std::string oldAuth = account()["recovery_auth"];
    const QByteArray before = device.fileBytes();
    cloud.scriptNext("PUT", "/v1/vault/key", {200, R"({"data":{}})", "application/json", {},
                                               FakeCloud::Mode::stallBeforeHeaders});
    auto renewing = device.model->regenerateRecoveryKit(kPassword);
    ASSERT_TRUE(spinUntil([&] { return targetsOf(cloud).size() == 1; }));
    device.model->lock();
    cloud.releaseStalls();
    // The renewal ends with the "locked" state error, the account gets the previous kit back, and
    // the file bytes are untouched.
    EXPECT_EQ(stateErrorOf(std::move(renewing)), "locked");
    EXPECT_EQ(account()["vault_key_recovery"], oldCopy);
    EXPECT_EQ(account()["recovery_auth"], oldAuth);
    EXPECT_EQ(device.fileBytes(), before);
}

TEST_F(LinkedVault, UndoingARenewalPutsTheAccountsPreviousKitBack)
{
    const std::string oldCopy = account()["vault_key_recovery"];
    const QString unseen = runTask(device.model->regenerateRecoveryKit(kPassword));
    device.model->lock(); // the undo runs while locked, when the kit can no longer be shown
    // Given the kit that was never shown, the undo restores the previous recovery copy on both the
    // account and the file.
    runTask(device.model->undoRecoveryKitRenewal(unseen));
    EXPECT_EQ(account()["vault_key_recovery"], oldCopy);
    EXPECT_EQ(*device.fileDocument().vaultKeyRecovery, oldCopy);
}

TEST_F(LinkedVault, RecoveryOnAFreshDeviceTakesTheAccountsVault)
{
    ModelRig fresh;
    attach(fresh, cloud);
    fresh.start();
    // Padded, mixed-case email; the first request's body shows it trimmed and lower-cased.
    runTask(fresh.model->recoverWithKit(QStringLiteral("  Ana@Example.TEST "), kOtherPassword, kit, std::nullopt));
    EXPECT_EQ(cloud.requests().front().body["email"], "ana@example.test");
    EXPECT_EQ(fresh.model->state(), VaultState::unlocked);
    EXPECT_EQ(fresh.model->syncStarts, 1) << "a linked vault syncs after the unlock";
    const VaultDocument file = fresh.fileDocument();
    EXPECT_EQ(file.accountEmail, kEmail);
    EXPECT_TRUE(file.deviceId);
    EXPECT_EQ(account()["kdf_salt"], toBase64(file.salt));
    // Both devices hold the same recovery copy, so the original kit still works after recovery.
    EXPECT_EQ(file.vaultKeyRecovery, device.fileDocument().vaultKeyRecovery) << "the kit keeps working";
    EXPECT_TRUE(fresh.backend->entries.contains(kTokensKey));
    // The last request registers the device under the id written to the file.
    EXPECT_EQ(cloud.requests().back().body["device"]["client_id"], file.deviceId->toStdString());
}

TEST_F(LinkedVault, RecoveryReplacesAVaultOfNoAccountOnlyAfterMovingItsFileAside)
{
    ModelRig other;
    attach(other, cloud);
    // A vault never linked to any account, with an item the service never received.
    other.createVault();
    other.saveNew(QStringLiteral("never pushed"));
    const QByteArray previous = other.fileBytes();
    other.start();
    LogCapture log;
    runTask(other.model->recoverWithKit(kEmail, kOtherPassword, kit, std::nullopt));
    EXPECT_EQ(other.model->state(), VaultState::unlocked);
    EXPECT_EQ(other.fileDocument().accountEmail, kEmail);
    // The pattern needs a dot after "json", so vault.json itself is not matched, only the copy
    // moved aside.
    const QStringList aside = QDir(other.dir.path()).entryList({QStringLiteral("vault.json.*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile moved(other.dir.filePath(aside.front()));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    // The moved file is byte-identical to the vault before recovery.
    EXPECT_EQ(moved.readAll(), previous);
    EXPECT_TRUE(log.containsText("moved aside"));
}

TEST_F(LinkedVault, RecoveryOfTheSameAccountUpdatesTheVaultInPlace)
{
    // Same account in different case and with a leading space, so recovery must treat it as this
    // account: no file moved aside, and the item is kept.
    device.editFileAndRestart([](VaultDocument &d) { d.accountEmail = QStringLiteral(" Ana@EXAMPLE.test"); });
    runTask(device.model->recoverWithKit(kEmail, kOtherPassword, kit, std::nullopt));
    EXPECT_EQ(device.model->items().value(itemId).name, QStringLiteral("kept"));
    EXPECT_TRUE(QDir(device.dir.path()).entryList({QStringLiteral("vault.json.*")}, QDir::Files).isEmpty());
    EXPECT_EQ(account()["kdf_salt"], toBase64(device.fileDocument().salt));
}

TEST_F(LinkedVault, ARecoveryTheServiceCompletedIsWrittenEvenAfterALock)
{
    ModelRig fresh;
    attach(fresh, cloud);
    fresh.start();
    cloud.scriptNext("POST", "/v1/auth/recover/complete",
                     {200, R"({"data":{"tokens":{"access_token":"acc2","refresh_token":"ref2"},"device_id":"d"}})",
                      "application/json", {}, FakeCloud::Mode::stallBeforeHeaders});
    auto recovering = fresh.model->recoverWithKit(kEmail, kOtherPassword, kit, std::nullopt);
    // Two targets: the recover request and its completion.
    ASSERT_TRUE(spinUntil([&] { return targetsOf(cloud).size() == 2; }));
    fresh.model->onLifecycleDetached();
    cloud.releaseStalls();
    runTask(std::move(recovering));
    // The vault ends locked, with no items in memory, yet file, email and new tokens are written,
    // and the new password unlocks it.
    EXPECT_EQ(fresh.model->state(), VaultState::locked);
    EXPECT_TRUE(fresh.model->items().isEmpty());
    EXPECT_EQ(fresh.fileDocument().accountEmail, kEmail);
    EXPECT_TRUE(fresh.backend->entries.value(kTokensKey).contains(QStringLiteral("acc2")));
    fresh.unlock(kOtherPassword);
}

TEST_F(LinkedVault, AServiceRefusalOfARecoveryChangesNothing)
{
    ModelRig fresh;
    attach(fresh, cloud);
    fresh.start();
    // A 403 on the first recover call: state stays noVault and no file is written.
    cloud.scriptNext("POST", "/v1/auth/recover", {403, R"({"error":{"code":"totp_required","message":""}})"});
    try {
        runTask(fresh.model->recoverWithKit(kEmail, kOtherPassword, kit, std::nullopt));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.code(), "totp_required");
    }
    EXPECT_EQ(fresh.model->state(), VaultState::noVault);
    EXPECT_TRUE(fresh.fileBytes().isEmpty());

    // A kit of another vault: the service does not know its authenticator.
    const QString foreign = QString::fromStdString(formatRecoveryKey(newRecoveryKey()));
    try {
        runTask(fresh.model->recoverWithKit(kEmail, kOtherPassword, foreign, std::nullopt));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.code(), "invalid_credentials");
    }
    EXPECT_EQ(fresh.model->state(), VaultState::noVault);
}

} // namespace
