// Vault keys in the model, on a vault that is not linked to an account: creation, the
// master password, the recovery kit and local recovery.
#include "core/base/error_codes.h"
#include "test_app_model_rig.h"

#include "core/crypto/recovery_key.h"
#include "core/crypto/seal.h"

#include <QRegularExpression>

using namespace corvane;
using namespace corvane::testing;

namespace {

// A well-formed key that belongs to no vault, so recovery fails on the key, not on its format.
QString foreignKit()
{
    return QString::fromStdString(formatRecoveryKey(newRecoveryKey()));
}

TEST(AppModelKeys, ANewVaultOpensWithThePasswordAndWithTheRecoveryKey)
{
    ModelRig rig;
    rig.start();
    const QString kit = runTask(rig.model->createVault(kPassword));
    // Thirteen groups of four symbols joined by dashes: 52 symbols and 64 characters. The letters
    // I, L, O and U are never used.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-HJKMNP-TV-Z]{4}(-[0-9A-HJKMNP-TV-Z]{4}){12}$")).match(kit).hasMatch())
        << kit.toStdString();
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
    // Two timers run right after creation; the tests below expect none once the vault ends up
    // locked.
    EXPECT_EQ(rig.scheduler.activeCount(), 2);
    const VaultDocument file = rig.fileDocument();
    EXPECT_EQ(file.kdf, fastKdf());
    // A 16-byte salt, revision 0 and no account email: a new vault not linked to an account.
    EXPECT_EQ(file.salt.size(), 16u);
    EXPECT_EQ(file.revision, 0);
    EXPECT_FALSE(file.accountEmail);
    EXPECT_TRUE(file.vaultKeyRecovery);
    EXPECT_EQ(file.recoveryAuth->size(), 44u);
    // The kit itself never appears in the file.
    EXPECT_FALSE(rig.fileBytes().contains(kit.toUtf8()));

    rig.start();
    rig.unlock();
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
    rig.start();
    // The lower-cased kit still recovers the vault, setting kOtherPassword as the new password.
    runTask(rig.model->recoverWithKit(std::nullopt, kOtherPassword, kit.toLower(), std::nullopt));
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
}

TEST(AppModelKeys, CreationStoresTheBiometricCopyWhenOn)
{
    ModelRig rig;
    // start() returns the model, so biometrics are switched on before the vault exists.
    runTask(rig.start().setBiometricsEnabled(true));
    rig.createVault();
    EXPECT_EQ(rig.backend->entries.value(kBioVaultKey).size(), 44);
}

TEST(AppModelKeys, AFailedFirstSaveCreatesNothing)
{
    ModelRig rig;
    rig.start();
    rig.breakSaves();
    EXPECT_THROW(runTask(rig.model->createVault(kPassword)), IoError);
    EXPECT_EQ(rig.model->state(), VaultState::noVault);
    // The model holds no document after the refused first save.
    EXPECT_FALSE(rig.model->document());
    rig.repairSaves();
    rig.createVault();
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
}

TEST(AppModelKeys, ChangingThePasswordReSealsOnlyTheVaultKey)
{
    ModelRig rig;
    // The vault is created with KDF parameters different from the rig's default.
    rig.kdf.t = 2; // the vault is made with other parameters than the current default
    rig.createVault();
    const QString id = rig.saveNew(QStringLiteral("kept"));
    const VaultDocument before = rig.fileDocument();
    rig.kdf = fastKdf();
    rig.start();
    rig.unlock();
    rig.notified = 0;

    runTask(rig.model->changeMasterPassword(kPassword, kOtherPassword));
    EXPECT_EQ(rig.notified, 1);
    const VaultDocument after = rig.fileDocument();
    // The change seals with the current default parameters, not the ones the vault was made with.
    EXPECT_EQ(after.kdf, fastKdf());
    EXPECT_NE(after.salt, before.salt);
    EXPECT_NE(after.vaultKeySealed, before.vaultKeySealed);
    // A new salt and a new password-sealed vault key, while the recovery copy stays as it was.
    EXPECT_EQ(after.vaultKeyRecovery, before.vaultKeyRecovery);
    EXPECT_EQ(after.entries.find(id)->blob, before.entries.find(id)->blob) << "items are not re-encrypted";
    EXPECT_FALSE(runTask(rig.model->verifyMasterPassword(kPassword)));
    EXPECT_TRUE(runTask(rig.model->verifyMasterPassword(kOtherPassword)));

    rig.start();
    // The old password now fails at the seal, not with a state error.
    EXPECT_THROW(rig.unlock(kPassword), SealException);
    rig.unlock(kOtherPassword);
    EXPECT_EQ(rig.model->items().value(id).name, QStringLiteral("kept"));
}

TEST(AppModelKeys, AWrongCurrentPasswordChangesAndCountsNothing)
{
    ModelRig rig;
    rig.createVault();
    const QByteArray before = rig.fileBytes();
    rig.notified = 0;
    try {
        runTask(rig.model->changeMasterPassword(kOtherPassword, QStringLiteral("x")));
        ADD_FAILURE() << "no failure";
    } catch (const SealException &e) {
        // A wrong current password throws kWrongKey.
        EXPECT_EQ(e.code(), errc::kWrongKey);
    }
    // A wrong password at a change is not counted as a failed unlock.
    EXPECT_EQ(rig.model->failedUnlocks(), 0);
    EXPECT_EQ(rig.fileBytes(), before);
    EXPECT_EQ(rig.notified, 0);
}

TEST(AppModelKeys, APasswordChangeThatCannotBeSavedLeavesTheOldPassword)
{
    ModelRig rig;
    rig.createVault();
    rig.breakSaves();
    EXPECT_THROW(runTask(rig.model->changeMasterPassword(kPassword, kOtherPassword)), IoError);
    // The old password still verifies after the failed write.
    EXPECT_TRUE(runTask(rig.model->verifyMasterPassword(kPassword)));
    rig.repairSaves();
    // This save writes memory, which still holds the old-password seal, so the restart below opens
    // with kPassword.
    rig.saveNew(QStringLiteral("later"));
    rig.start();
    rig.unlock(kPassword);
}

TEST(AppModelKeys, ANewRecoveryKitReplacesTheOldOne)
{
    ModelRig rig;
    const QString oldKit = rig.lockedVault();
    rig.unlock();
    const VaultDocument before = rig.fileDocument();
    rig.notified = 0;
    // Renewal asks for the current password.
    const QString newKit = runTask(rig.model->regenerateRecoveryKit(kPassword));
    EXPECT_NE(newKit, oldKit);
    EXPECT_EQ(rig.notified, 1);
    const VaultDocument after = rig.fileDocument();
    // The password-sealed key is untouched; only the recovery side changes.
    EXPECT_EQ(after.vaultKeySealed, before.vaultKeySealed);
    EXPECT_NE(after.recoveryAuth, before.recoveryAuth);

    rig.model->lock();
    EXPECT_EQ(stateErrorOf(rig.model->recoverWithKit(std::nullopt, kOtherPassword, oldKit, std::nullopt)),
              "recovery_key_wrong");
    // The new kit recovers and sets kOtherPassword.
    runTask(rig.model->recoverWithKit(std::nullopt, kOtherPassword, newKit, std::nullopt));
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);

    // After that recovery, kPassword is no longer the password, so renewal with it fails at the
    // seal.
    EXPECT_THROW(runTask(rig.model->regenerateRecoveryKit(kPassword)), SealException); // the password changed
    ModelRig empty;
    empty.start();
    EXPECT_EQ(stateErrorOf(empty.model->regenerateRecoveryKit(kPassword)), "no vault");
}

TEST(AppModelKeys, ARenewalThatCannotBeSavedKeepsTheOldKit)
{
    ModelRig rig;
    const QString oldKit = rig.lockedVault();
    rig.unlock();
    rig.breakSaves();
    EXPECT_THROW(runTask(rig.model->regenerateRecoveryKit(kPassword)), IoError);
    rig.repairSaves();
    // Memory still holds the old recovery copy, so this save writes it back and the old kit keeps
    // working.
    rig.saveNew(QStringLiteral("later")); // writes what memory holds
    rig.start();
    runTask(rig.model->recoverWithKit(std::nullopt, kOtherPassword, oldKit, std::nullopt));
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
}

TEST(AppModelKeys, LocalRecoveryFailures)
{
    struct Case {
        const char *name;
        std::function<void(VaultDocument &)> edit;
        std::function<QString(const QString &kit)> key;
        std::optional<QString> email;
        const char *error;
    } cases[] = {
        {"wrong key", nullptr, [](const QString &) { return foreignKit(); }, std::nullopt, "recovery_key_wrong"},
        {"no recovery copy, empty e-mail", [](VaultDocument &d) { d.vaultKeyRecovery.reset(); },
         [](const QString &kit) { return kit; }, QStringLiteral("  "), "no_recovery"},
        {"malformed key", nullptr, [](const QString &) { return QStringLiteral("ABCD-EFGH"); }, std::nullopt,
         "RecoveryKeyFormatException(expected 52 symbols, got 8)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelRig rig;
        const QString kit = rig.lockedVault();
        if (c.edit)
            rig.editFileAndRestart(c.edit);
        const QByteArray before = rig.fileBytes();
        // Stays empty if nothing throws, so a case that wrongly succeeds fails the comparison.
        std::string error;
        try {
            runTask(rig.model->recoverWithKit(c.email, kOtherPassword, c.key(kit), std::nullopt));
        } catch (const std::exception &e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        // A failed recovery neither writes the file nor unlocks.
        EXPECT_EQ(rig.fileBytes(), before);
        EXPECT_EQ(rig.model->state(), VaultState::locked);
    }
}

TEST(AppModelKeys, LocalRecoveryKeepsTheAuthenticatorOrFillsItIn)
{
    ModelRig rig;
    const QString kit = rig.lockedVault();
    const std::optional<std::string> auth = rig.fileDocument().recoveryAuth;
    runTask(rig.model->recoverWithKit(std::nullopt, kOtherPassword, kit, std::nullopt));
    // Recovery keeps the existing authenticator.
    EXPECT_EQ(rig.fileDocument().recoveryAuth, auth);
    EXPECT_TRUE(runTask(rig.model->verifyMasterPassword(kOtherPassword)));

    rig.editFileAndRestart([](VaultDocument &d) { d.recoveryAuth.reset(); });
    runTask(rig.model->recoverWithKit(std::nullopt, kPassword, kit, std::nullopt));
    // With the authenticator removed, recovery fills it in again with the same value it had.
    EXPECT_EQ(rig.fileDocument().recoveryAuth, auth);
}

TEST(AppModelKeys, ARecoveryThatFinishesAfterALockKeepsTheVaultClosed)
{
    ModelRig rig;
    const QString kit = rig.lockedVault();
    auto recovering = rig.model->recoverWithKit(std::nullopt, kOtherPassword, kit, std::nullopt);
    rig.model->lock();
    // The recovery completes after the lock but does not open the vault.
    runTask(std::move(recovering));
    EXPECT_EQ(rig.model->state(), VaultState::locked);
    EXPECT_EQ(rig.scheduler.activeCount(), 0);
    // The new password is in force: it was the user's choice, and the recovery key proved it.
    rig.start();
    rig.unlock(kOtherPassword);
}

TEST(AppModelKeys, ACreationThatFinishesAfterALockLeavesALockedVault)
{
    ModelRig rig;
    rig.start();
    auto creating = rig.model->createVault(kPassword);
    // Detaching the lifecycle while creating makes the new vault end up locked.
    rig.model->onLifecycleDetached();
    const QString kit = runTask(std::move(creating));
    // Sixty-four characters: 52 symbols plus 12 dashes.
    EXPECT_EQ(kit.size(), 64);
    EXPECT_EQ(rig.model->state(), VaultState::locked);
    EXPECT_EQ(rig.scheduler.activeCount(), 0);
    rig.unlock();
}

TEST(AppModelKeys, CanRecover)
{
    ModelRig rig;
    rig.start();
    // There is no vault to recover yet.
    EXPECT_FALSE(rig.model->canRecover());
    rig.lockedVault();
    EXPECT_TRUE(rig.model->canRecover());
    rig.editFileAndRestart([](VaultDocument &d) { d.vaultKeyRecovery.reset(); });
    // An unlinked vault without a recovery copy cannot be recovered.
    EXPECT_FALSE(rig.model->canRecover());
    rig.editFileAndRestart([](VaultDocument &d) { d.accountEmail = QStringLiteral("ana@example.test"); });
    // The recovery copy is still gone, yet the account email makes recovery possible again.
    EXPECT_TRUE(rig.model->canRecover());
}

} // namespace

namespace {

TEST(AppModelKeys, KeyOperationsTakeTurnsAndALaterOneReadsTheVaultAfresh)
{
    ModelRig rig;
    const QString oldKit = rig.lockedVault();
    rig.unlock();
    std::vector<bool> running;
    // Records the busy flag at each change signal, to count busy spans.
    QObject::connect(rig.model.get(), &AppModel::keyOperationsChanged,
                     [&] { running.push_back(rig.model->keyOperationRunning()); });

    // The renewal asks with the new password: it must see the document the change writes,
    // not the one it found when it was called.
    auto changing = rig.model->changeMasterPassword(kPassword, kOtherPassword);
    // Called before the change has finished.
    auto renewing = rig.model->regenerateRecoveryKit(kOtherPassword);
    // Busy right after both calls.
    EXPECT_TRUE(rig.model->keyOperationRunning());
    runTask(std::move(changing));
    const QString newKit = runTask(std::move(renewing));
    EXPECT_FALSE(rig.model->keyOperationRunning());
    EXPECT_EQ(running, (std::vector<bool>{true, false})) << "one busy span for both";

    rig.model->lock();
    // The renewal replaced the old kit.
    EXPECT_EQ(stateErrorOf(rig.model->recoverWithKit(std::nullopt, kPassword, oldKit, std::nullopt)),
              "recovery_key_wrong");
    rig.start();
    // Unlocking with the new password after a restart shows the change reached the file.
    rig.unlock(kOtherPassword);
    rig.model->lock();
    runTask(rig.model->recoverWithKit(std::nullopt, kPassword, newKit, std::nullopt));
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
}

TEST(AppModelKeys, AFailedOperationPassesTheTurnOn)
{
    ModelRig rig;
    rig.createVault();
    auto wrong = rig.model->changeMasterPassword(kOtherPassword, QStringLiteral("x"));
    auto renewing = rig.model->regenerateRecoveryKit(kPassword);
    EXPECT_THROW(runTask(std::move(wrong)), SealException);
    // The renewal still runs after the failed change and returns a 64-character kit.
    EXPECT_EQ(runTask(std::move(renewing)).size(), 64);
    EXPECT_FALSE(rig.model->keyOperationRunning());
}

TEST(AppModelKeys, ALockDuringARenewalKeepsThePreviousKit)
{
    ModelRig rig;
    const QString oldKit = rig.lockedVault();
    rig.unlock();
    const QByteArray before = rig.fileBytes();
    auto renewing = rig.model->regenerateRecoveryKit(kPassword);
    rig.model->lock();
    // The renewal sees the lock and fails with "locked", writing nothing.
    EXPECT_EQ(stateErrorOf(std::move(renewing)), "locked");
    EXPECT_EQ(rig.fileBytes(), before);
    runTask(rig.model->recoverWithKit(std::nullopt, kOtherPassword, oldKit, std::nullopt));
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
}

TEST(AppModelKeys, UndoingARenewalBringsThePreviousKitBack)
{
    ModelRig rig;
    const QString oldKit = rig.lockedVault();
    rig.unlock();
    const VaultDocument before = rig.fileDocument();
    // The new kit is returned but treated as never shown to the user.
    const QString unseen = runTask(rig.model->regenerateRecoveryKit(kPassword));

    LogCapture log;
    rig.notified = 0;
    // The undo is told which kit it undoes.
    runTask(rig.model->undoRecoveryKitRenewal(unseen));
    EXPECT_TRUE(log.containsText("corvane: recovery kit renewal undone"));
    // The log names the undo but never holds the kit.
    EXPECT_FALSE(log.containsText(unseen.toStdString()));
    EXPECT_EQ(rig.notified, 1);
    // The recovery copy and authenticator are back to their values before the renewal.
    EXPECT_EQ(rig.fileDocument().vaultKeyRecovery, before.vaultKeyRecovery);
    EXPECT_EQ(rig.fileDocument().recoveryAuth, before.recoveryAuth);

    rig.model->lock();
    EXPECT_EQ(stateErrorOf(rig.model->recoverWithKit(std::nullopt, kOtherPassword, unseen, std::nullopt)),
              "recovery_key_wrong");
    runTask(rig.model->recoverWithKit(std::nullopt, kOtherPassword, oldKit, std::nullopt));
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
}

TEST(AppModelKeys, OnlyTheLatestRenewalIsUndone)
{
    ModelRig rig;
    rig.createVault();
    const QString first = runTask(rig.model->regenerateRecoveryKit(kPassword));
    const QString second = runTask(rig.model->regenerateRecoveryKit(kPassword));
    const QByteArray before = rig.fileBytes();
    // Neither an older kit nor text that is no kit matches the latest renewal, so both are refused
    // and the file stays the same.
    for (const QString &kit : {first, QStringLiteral("not a kit")}) {
        SCOPED_TRACE(kit.toStdString());
        LogCapture log;
        runTask(rig.model->undoRecoveryKitRenewal(kit));
        EXPECT_TRUE(log.containsText("recovery kit renewal not undone"));
        EXPECT_EQ(rig.fileBytes(), before);
    }
    // Undoing the latest renewal brings back the first kit.
    runTask(rig.model->undoRecoveryKitRenewal(second));
    runTask(rig.model->undoRecoveryKitRenewal(second)); // a second undo finds nothing to undo
    rig.model->lock();
    EXPECT_EQ(stateErrorOf(rig.model->recoverWithKit(std::nullopt, kOtherPassword, second, std::nullopt)),
              "recovery_key_wrong");
    runTask(rig.model->recoverWithKit(std::nullopt, kOtherPassword, first, std::nullopt));
}

TEST(AppModelBiometricSupport, WithoutAPromptNoCopyIsEverWritten)
{
    ModelRig rig;
    // The platform reports no biometric prompt.
    rig.prompt.supported = false;
    rig.createVault();
    EXPECT_FALSE(runTask(rig.model->biometricsSupported()));
    // Switching on is refused, and the setting is not stored.
    EXPECT_EQ(stateErrorOf(rig.model->setBiometricsEnabled(true)), "biometrics unsupported");
    EXPECT_FALSE(rig.model->biometricsEnabled());
    EXPECT_FALSE(rig.prefs.value(QStringLiteral("biometricsEnabled")));

    // A setting stored on (an earlier version, another platform) still writes nothing, and
    // switching off stays possible and deletes a copy left behind.
    rig.prefs.setValue(QStringLiteral("biometricsEnabled"), true);
    rig.backend->entries.insert(kBioVaultKey, QStringLiteral("left behind"));
    rig.start();
    // A stored "on" setting still reads back as enabled.
    EXPECT_TRUE(rig.model->biometricsEnabled());
    // The leftover is removed before unlocking, so its absence afterwards shows the unlock wrote
    // no copy.
    rig.backend->entries.remove(kBioVaultKey);
    rig.unlock();
    EXPECT_FALSE(rig.backend->entries.contains(kBioVaultKey));
    rig.backend->entries.insert(kBioVaultKey, QStringLiteral("left behind"));
    // Switching off deletes a copy left behind, even without prompt support.
    runTask(rig.model->setBiometricsEnabled(false));
    EXPECT_FALSE(rig.model->biometricsEnabled());
    EXPECT_FALSE(rig.backend->entries.contains(kBioVaultKey));

    rig.prompt.supported = true;
    EXPECT_TRUE(runTask(rig.model->biometricsSupported()));
    runTask(rig.model->setBiometricsEnabled(true));
    // Once the prompt is supported, switching on writes a 44-character copy.
    EXPECT_EQ(rig.backend->entries.value(kBioVaultKey).size(), 44);
}

} // namespace
