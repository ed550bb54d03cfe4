// Unlocking, locking, the throttle, the idle and absence rules, biometric unlock.
#include "test_app_model_rig.h"

#include "core/crypto/recovery_key.h"
#include "core/crypto/seal.h"
#include "core/vault/codec.h"
#include "core/vault_items.h"

#include <set>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// ---- the state machine ------------------------------------------------------------------

enum class Start { noVault, locked, unlocked };

// One row of the state-machine table: the state to start from, the operation to run, and what the
// loop checks afterwards, namely the final state, how many notifications arrived, whether the
// vault file's bytes changed, and the text of any StateError.
struct Transition {
    const char *name;
    Start start;
    std::function<void(ModelRig &, const QString &kit)> run;
    VaultState expected;
    // Counted from zero after setup. A refused operation such as "create over a vault" expects 0,
    // while a lock without a vault still expects 1.
    int notifications;
    bool fileChanges;
    std::string stateError; // "" when the operation succeeds
};

TEST(AppModelStates, TransitionTable)
{
    using S = Start;
    using V = VaultState;
    // Recovers to kOtherPassword, not kPassword. In "recover locally" the table expects the file
    // to change and the state to become unlocked. Without a vault it must fail with "no_recovery"
    // and leave the file alone.
    const auto recover = [](ModelRig &r, const QString &kit) {
        // Without a vault there is no kit of its own: any well-formed one.
        const QString key = kit.isEmpty() ? QString::fromStdString(formatRecoveryKey(newRecoveryKey())) : kit;
        runTask(r.model->recoverWithKit(std::nullopt, kOtherPassword, key, std::nullopt));
    };
    // The loop checks every row the same way. The wrong-password row catches its own SealException
    // inside the lambda, because the loop only catches StateError. So its error stays "" and it
    // still expects one notification.
    const Transition table[] = {
        {"lock without a vault", S::noVault, [](ModelRig &r, const QString &) { r.model->lock(); }, V::noVault, 1, false, ""},
        {"lock while locked", S::locked, [](ModelRig &r, const QString &) { r.model->lock(); }, V::locked, 1, false, ""},
        {"lock while unlocked", S::unlocked, [](ModelRig &r, const QString &) { r.model->lock(); }, V::locked, 1, false, ""},
        {"detach while unlocked", S::unlocked, [](ModelRig &r, const QString &) { r.model->onLifecycleDetached(); }, V::locked, 1, false, ""},
        {"unlock", S::locked, [](ModelRig &r, const QString &) { r.unlock(); }, V::unlocked, 1, false, ""},
        {"unlock, wrong password", S::locked,
         [](ModelRig &r, const QString &) { EXPECT_THROW(r.unlock(kOtherPassword), SealException); }, V::locked, 1, false, ""},
        {"unlock without a vault", S::noVault, [](ModelRig &r, const QString &) { r.unlock(); }, V::noVault, 0, false, "no vault"},
        {"biometric unlock", S::locked,
         [](ModelRig &r, const QString &) { EXPECT_TRUE(runTask(r.model->unlockWithBiometrics(QStringLiteral("why")))); },
         V::unlocked, 1, false, ""},
        {"create", S::noVault, [](ModelRig &r, const QString &) { runTask(r.model->createVault(kPassword)); }, V::unlocked, 1, true, ""},
        {"create over a vault", S::locked, [](ModelRig &r, const QString &) { runTask(r.model->createVault(kPassword)); },
         V::locked, 0, false, "vault exists"},
        {"recover locally", S::locked, recover, V::unlocked, 1, true, ""},
        {"recover without a vault", S::noVault, recover, V::noVault, 0, false, "no_recovery"},
        {"change password", S::unlocked,
         [](ModelRig &r, const QString &) { runTask(r.model->changeMasterPassword(kPassword, kOtherPassword)); }, V::unlocked,
         1, true, ""},
        {"verify password", S::locked,
         [](ModelRig &r, const QString &) { EXPECT_TRUE(runTask(r.model->verifyMasterPassword(kPassword))); }, V::locked, 0,
         false, ""},
        {"resume after a long absence", S::unlocked,
         [](ModelRig &r, const QString &) {
             // The pause moment is read from rig.clock, so time moves on the clock rather than
             // through the scheduler. Six minutes is more than the 300 s auto-lock time the idle
             // tests use, so resuming locks.
             r.model->onLifecyclePaused();
             r.clock.advance(6min);
             r.model->onLifecycleResumed();
         },
         V::locked, 1, false, ""},
        {"idle past the auto-lock time", S::unlocked, [](ModelRig &r, const QString &) { r.scheduler.advance(320s); },
         V::locked, 1, false, ""},
    };

    // Each row builds its own rig, so no row inherits state, counters or timers from the one
    // before.
    for (const Transition &t : table) {
        SCOPED_TRACE(t.name);
        ModelRig rig;
        QString kit;
        // A row that starts without a vault only starts the rig. Every other row turns biometrics
        // on first, so the "biometric unlock" row finds a stored copy to unlock with.
        if (t.start == S::noVault) {
            rig.start();
        } else {
            runTask(rig.start().setBiometricsEnabled(true));
            // lockedVault returns the recovery kit, and the kit is passed to each row. Only the
            // recover lambda uses it.
            kit = rig.lockedVault();
            if (t.start == S::unlocked)
                rig.unlock();
        }
        // The counter is reset and the file is snapshotted after setup, so only the row's own
        // operation is measured.
        rig.notified = 0;
        const QByteArray before = rig.fileBytes();
        std::string error;
        // Any other exception type escapes and fails the test, rather than being compared with
        // stateError.
        try {
            t.run(rig, kit);
        } catch (const StateError &e) {
            error = e.what();
        }
        EXPECT_EQ(error, t.stateError);
        EXPECT_EQ(rig.model->state(), t.expected);
        EXPECT_EQ(rig.notified, t.notifications);
        EXPECT_EQ(rig.fileBytes() != before, t.fileChanges);
        // A document is loaded in every end state except noVault. This holds even when locked.
        EXPECT_EQ(rig.model->document().has_value(), t.expected != V::noVault);
        // Lock, detach, absence, idle and a failed unlock must each leave no scheduler entry
        // active once the vault is not unlocked.
        if (t.expected != V::unlocked) {
            EXPECT_EQ(rig.scheduler.activeCount(), 0) << "no unlocked timer outlives the unlocked state";
        }
    }
}

// ---- the throttle -----------------------------------------------------------------------

TEST(AppModelThrottle, WaitingTimesFollowTheScheduleAndASuccessClearsThem)
{
    ModelRig rig;
    rig.lockedVault();
    // The wait after each failure in turn: the first two failures cost nothing, the third costs 30
    // s, the fourth 60 s, and the fifth and sixth 300 s each.
    const std::chrono::seconds expectedWait[] = {0s, 0s, 30s, 60s, 300s, 300s};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        rig.notified = 0;
        EXPECT_THROW(rig.unlock(kOtherPassword), SealException);
        EXPECT_EQ(rig.model->failedUnlocks(), i + 1);
        EXPECT_EQ(rig.notified, 1);
        // An empty optional means there is no wait. The value is compared in microseconds, e.g.
        // 30s becomes 30000000us.
        const auto remaining = rig.model->unlockDelayRemaining();
        if (expectedWait[i] == 0s) {
            EXPECT_FALSE(remaining);
            continue;
        }
        ASSERT_TRUE(remaining);
        EXPECT_EQ(*remaining, std::chrono::microseconds(expectedWait[i]));

        // Refused without counting, also at the very end of the wait; accepted a moment later.
        rig.clock.advance(expectedWait[i] - 1s);
        // The clock advances cumulatively across iterations, so each wait starts from the moment
        // of its own failure. On the third failure, unlocking at 29 s and at 30 s is still
        // refused.
        EXPECT_EQ(stateErrorOf(rig.model->unlock(kPassword)), "throttled");
        rig.clock.advance(1s);
        EXPECT_EQ(stateErrorOf(rig.model->unlock(kPassword)), "throttled");
        // Refused attempts do not count, so the count stays at i + 1 even though the correct
        // password was offered twice.
        EXPECT_EQ(rig.model->failedUnlocks(), i + 1);
        // One microsecond past the end of the wait, the delay is gone. The next iteration's
        // failure is then counted normally.
        rig.clock.advance(1us);
        EXPECT_FALSE(rig.model->unlockDelayRemaining());
    }

    // A correct password sets the count to zero and clears the blocked-until time. After a lock,
    // one failure gives a count of 1 with no delay, so the schedule starts over.
    rig.unlock();
    EXPECT_EQ(rig.model->failedUnlocks(), 0);
    EXPECT_FALSE(rig.model->unlockBlockedUntil());
    rig.model->lock();
    EXPECT_THROW(rig.unlock(kOtherPassword), SealException);
    EXPECT_EQ(rig.model->failedUnlocks(), 1);
    EXPECT_FALSE(rig.model->unlockDelayRemaining());
}

TEST(AppModelThrottle, BiometricAndRecoveryUnlocksClearTheCount)
{
    ModelRig rig;
    runTask(rig.start().setBiometricsEnabled(true));
    const QString kit = rig.lockedVault();
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW(rig.unlock(kOtherPassword), SealException);
    ASSERT_TRUE(rig.model->unlockDelayRemaining());
    ASSERT_TRUE(runTask(rig.model->unlockWithBiometrics(QStringLiteral("why"))));
    EXPECT_EQ(rig.model->failedUnlocks(), 0);
    EXPECT_FALSE(rig.model->unlockDelayRemaining());

    rig.model->lock();
    // Waiting 31 s between failures lets each one through. After the fourth there is a 60 s wait
    // with 29 s left, and the recovery below still goes ahead and clears it.
    for (int i = 0; i < 4; ++i) {
        EXPECT_THROW(rig.unlock(kOtherPassword), SealException);
        rig.clock.advance(31s);
    }
    runTask(rig.model->recoverWithKit(std::nullopt, kOtherPassword, kit, std::nullopt));
    EXPECT_EQ(rig.model->failedUnlocks(), 0);
    EXPECT_FALSE(rig.model->unlockDelayRemaining());
}

// ---- idle and absence -------------------------------------------------------------------

TEST(AppModelIdle, LocksOnlyWhenIdleStrictlyLongerThanTheAutoLockTime)
{
    ModelRig rig;
    rig.lockedVault();
    rig.unlock();
    // After 300 s the idle time equals the limit, which does not lock. By 320 s it has passed the
    // limit.
    rig.scheduler.advance(300s); // exactly 5 minutes at the tick: not longer
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
    rig.scheduler.advance(20s);
    EXPECT_EQ(rig.model->state(), VaultState::locked);

    // Activity moves the start of the idle time; key presses are not reported at all.
    rig.unlock();
    // Activity at 200 s restarts the idle time. At 480 s the idle time is 280 s, so the vault
    // stays unlocked, although it would have locked without markActivity. 40 s later the idle time
    // is 320 s, so it locks.
    rig.scheduler.advance(200s);
    rig.model->markActivity();
    rig.scheduler.advance(280s);
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
    rig.scheduler.advance(40s);
    EXPECT_EQ(rig.model->state(), VaultState::locked);
}

TEST(AppModelIdle, AShorterAutoLockTimeAppliesFromTheNextTick)
{
    ModelRig rig;
    rig.lockedVault();
    // The vault is unlocked under a 60-minute limit. After 90 s the limit drops to one minute.
    // Setting the limit does not lock by itself; the tick at 100 s sees 100 s > 60 s.
    rig.model->setAutoLockMinutes(60);
    rig.unlock();
    rig.scheduler.advance(90s);
    rig.model->setAutoLockMinutes(1);
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
    rig.scheduler.advance(10s); // the tick at 100 s
    EXPECT_EQ(rig.model->state(), VaultState::locked);
}

TEST(AppModelIdle, ReturnAfterAnAbsence)
{
    ModelRig rig;
    rig.lockedVault();
    rig.unlock();

    // Hidden, then paused: the absence counts from the later moment.
    rig.model->onLifecyclePaused();
    rig.clock.advance(1min);
    rig.model->onLifecyclePaused();
    rig.clock.advance(5min);
    rig.model->onLifecycleResumed();
    EXPECT_EQ(rig.model->state(), VaultState::unlocked) << "exactly the auto-lock time";

    rig.model->onLifecyclePaused();
    // One second more than the auto-lock time is enough to lock on resume.
    rig.clock.advance(5min + 1s);
    rig.model->onLifecycleResumed();
    EXPECT_EQ(rig.model->state(), VaultState::locked);

    // Resuming while locked only forgets the moment.
    rig.model->onLifecyclePaused();
    rig.clock.advance(10min);
    rig.model->onLifecycleResumed();
    rig.unlock();
    rig.model->onLifecycleResumed();
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
}

TEST(AppModelTimers, RunOnlyWhileUnlockedAndSyncOnlyWhenLinked)
{
    ModelRig rig;
    rig.createVault();
    // Writing an account e-mail into the file links the vault. After the restart it is locked with
    // no timers.
    rig.editFileAndRestart([](VaultDocument &d) { d.accountEmail = QStringLiteral("ana@example.test"); });
    EXPECT_EQ(rig.scheduler.activeCount(), 0);
    rig.unlock();
    // Unlocking a linked vault starts one sync and two scheduler timers.
    EXPECT_EQ(rig.model->syncStarts, 1) << "an unlock of a linked vault starts a sync";
    EXPECT_EQ(rig.scheduler.activeCount(), 2);
    // A 60-minute limit keeps the 600 s below from locking. In that time two more syncs start,
    // giving 3.
    rig.model->setAutoLockMinutes(60);
    rig.scheduler.advance(600s);
    EXPECT_EQ(rig.model->syncStarts, 3);
    // Locking stops both timers, so 600 s more starts no sync.
    rig.model->lock();
    EXPECT_EQ(rig.scheduler.activeCount(), 0);
    rig.scheduler.advance(600s);
    EXPECT_EQ(rig.model->syncStarts, 3);

    // An unlocked vault without an account never starts a sync, even while its timers run.
    ModelRig unlinked;
    unlinked.lockedVault();
    unlinked.unlock();
    unlinked.model->setAutoLockMinutes(60);
    unlinked.scheduler.advance(600s);
    EXPECT_EQ(unlinked.model->syncStarts, 0);
}

// ---- failures during unlock -------------------------------------------------------------

TEST(AppModelUnlock, AnUnreadableEntryIsLoggedAndSkipped)
{
    // Each case replaces entry b's blob with a damaged one and names the text expected in the log
    // line. The "other id" argument is entry a.
    struct Damage {
        const char *name;
        std::function<std::string(const VaultDocument &, const QString &otherId)> blob;
        const char *failure;
    } damages[] = {
        {"not base64", [](const VaultDocument &, const QString &) { return std::string("%%%"); }, "SealException(corrupted)"},
        {"sealed for another id",
         [](const VaultDocument &d, const QString &other) { return d.entries.find(other)->blob.str(); }, "SealException(wrong_key)"},
        {"not an object", [](const VaultDocument &, const QString &) { return toBase64(asBytes("[1]")); }, "TypeError("},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        ModelRig rig;
        rig.createVault();
        const QString a = rig.saveNew(QStringLiteral("a"));
        const QString b = rig.saveNew(QStringLiteral("b"));
        const QString c = rig.saveNew(QStringLiteral("c"));
        // The blob is changed in the file itself. The restart makes the next unlock read the
        // damaged entry.
        rig.editFileAndRestart([&](VaultDocument &d) { d.entries.find(b)->blob = damage.blob(d, a); });
        // The capture begins after the edit, so only lines written by the unlock are counted.
        LogCapture log;
        rig.unlock();
        EXPECT_EQ(rig.model->state(), VaultState::unlocked);
        EXPECT_TRUE(rig.model->items().contains(a));
        EXPECT_FALSE(rig.model->items().contains(b));
        EXPECT_TRUE(rig.model->items().contains(c));
        // Exactly one line is logged, and it names b. Entries a and c still open, and the unlock
        // still ends unlocked.
        ASSERT_EQ(log.count("corvane: item " + b.toStdString() + " unreadable: "), 1);
        EXPECT_TRUE(log.containsText(damage.failure));
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

// Enough entries for every thread an unlock may use, damaged ones and empty ones among them at
// the ends of the threads' shares: the result is that of opening the entries one by one.
TEST(VaultItemsOpen, EveryShareGivesTheSameItemsAsOneByOne)
{
    const SecretBytes vaultKey = randomBytes(32);
    EntryMap entries;
    QHash<QString, ItemData> expected;
    constexpr int kCount = 2500;
    // Damaged entries sit at the first and last index, at the pair 311/312, and at 1249 just
    // before the middle of 2500. Empty entries are at 7 and at 1250, just after the middle.
    const std::set<int> damaged = {0, 311, 312, 1249, kCount - 1}, empty = {7, 1250};
    for (int i = 0; i < kCount; ++i) {
        ItemData item;
        item.type = ItemType::website;
        // The names vary in length (60 to 66 x's) and contain non-ASCII characters, so the sealed
        // blobs differ in size.
        item.name = QStringLiteral("Eintrag Nr. %1 — Größe \"%2\"").arg(i).arg(QString(60 + i % 7, QLatin1Char('x')));
        item.fields.set(QStringLiteral("password"), QString(64, QChar(u'0' + i % 10)));
        item.fields.set(i % 2 ? QStringLiteral("url") : QStringLiteral("Schlüssel"), QStringLiteral("v%1").arg(i));
        VaultEntry entry;
        // Ids are zero-padded to five digits, e.g. 42 becomes "id-00042". This makes id order
        // match index order, which the ordered comparison at the end relies on.
        entry.id = QStringLiteral("id-%1").arg(i, 5, 10, QLatin1Char('0'));
        // "[1]" is valid base64 of a JSON array, so it fails as "not an object" rather than as
        // corrupt data. Empty entries get no blob at all. Only the remaining entries are expected
        // to open.
        if (damaged.count(i))
            entry.blob = toBase64(asBytes("[1]"));
        else if (!empty.count(i))
            entry.blob = encryptItem(vaultKey, entry.id, item);
        if (!damaged.count(i) && !empty.count(i))
            expected.insert(entry.id, item);
        entries.put(std::move(entry));
    }
    const VaultItems::Opened opened = VaultItems::openEntries(vaultKey, entries.snapshot());
    // Damaged entries count as non-empty: 2500 − 2 = 2498.
    EXPECT_EQ(opened.nonEmpty, kCount - qsizetype(empty.size()));
    EXPECT_EQ(opened.items, expected);
    std::vector<QString> unreadable;
    for (const auto &[id, why] : opened.unreadable) {
        unreadable.push_back(id);
        // Each unreadable reason must mention TypeError, matching the "[1]" blobs.
        EXPECT_NE(why.find("TypeError"), std::string::npos) << why;
    }
    std::vector<QString> damagedIds;
    for (const int i : damaged)
        damagedIds.push_back(QStringLiteral("id-%1").arg(i, 5, 10, QLatin1Char('0')));
    // The entries must come out in the same order as the ascending set of damaged indices.
    EXPECT_EQ(unreadable, damagedIds);
}

TEST(AppModelUnlock, UnusableKdfParametersFailWithoutCountingOrUnlocking)
{
    ModelRig rig;
    rig.createVault();
    // An algorithm the code does not accept makes unlock throw KdfException. The vault stays
    // locked and the failure is not counted.
    rig.editFileAndRestart([](VaultDocument &d) { d.kdf.algo = "scrypt"; });
    EXPECT_THROW(rig.unlock(), KdfException);
    EXPECT_EQ(rig.model->failedUnlocks(), 0);
    EXPECT_EQ(rig.model->state(), VaultState::locked);
}

TEST(AppModelUnlock, ALockDuringDerivationWins)
{
    ModelRig rig;
    rig.lockedVault();
    // The task is created but not yet run. The lock arrives before it finishes, and the unlock's
    // result must then be discarded.
    auto unlocking = rig.model->unlock(kPassword); // waits for the Argon2 worker
    rig.model->lock();
    runTask(std::move(unlocking));
    EXPECT_EQ(rig.model->state(), VaultState::locked);
    EXPECT_TRUE(rig.model->items().isEmpty());
    EXPECT_EQ(rig.scheduler.activeCount(), 0);
    // After the abandoned unlock, a normal unlock still succeeds.
    rig.unlock();
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
}

TEST(AppModelUnlock, ALockDuringTheTrashPurgeWriteWins)
{
    ModelRig rig;
    runTask(rig.start().setBiometricsEnabled(true));
    rig.createVault();
    const QString old = rig.saveNew(QStringLiteral("old"));
    runTask(rig.model->deleteItem(old));
    rig.model->lock();
    // 31 days pass while locked, so the deleted item is old enough for the next unlock to purge
    // it.
    rig.clock.advance(std::chrono::hours(24 * 31));
    auto unlocking = rig.model->unlockWithBiometrics(QStringLiteral("why")); // waits for the purge write
    rig.model->lock();
    // The lock wins, and the biometric unlock reports false instead of unlocking.
    EXPECT_FALSE(runTask(std::move(unlocking)));
    EXPECT_EQ(rig.model->state(), VaultState::locked);
    EXPECT_TRUE(rig.model->items().isEmpty());
    EXPECT_EQ(rig.scheduler.activeCount(), 0);
}

// ---- biometric unlock -------------------------------------------------------------------

TEST(AppModelBiometrics, OnlyTheRightKeyOpensAndABadCopyIsDeleted)
{
    // copy turns the genuine stored value into the value to plant under kBioVaultKey. The
    // remaining fields give the prompt's answer and the expected outcome.
    struct Case {
        const char *name;
        std::function<QString(const QString &good)> copy;
        bool promptAnswer;
        bool unlocks;
        bool throws;
        bool copyKept;
    } cases[] = {
        {"the vault key", [](const QString &good) { return good; }, true, true, false, true},
        {"refused prompt", [](const QString &good) { return good; }, false, false, false, true},
        {"another 32-byte key", [](const QString &) { return QString::fromStdString(toBase64(randomBytes(32))); }, true,
         false, false, false},
        {"16 bytes", [](const QString &) { return QString::fromStdString(toBase64(randomBytes(16))); }, true, false, false,
         false},
        {"not base64", [](const QString &) { return QStringLiteral("not base64!"); }, true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelRig rig;
        runTask(rig.start().setBiometricsEnabled(true));
        rig.createVault();
        rig.saveNew(QStringLiteral("item"));
        const QString good = rig.backend->entries.value(kBioVaultKey);
        // 44 characters is base64 of 32 bytes: 4 × ceil(32 / 3) = 44.
        ASSERT_EQ(good.size(), 44);
        // The rig is restarted, and the chosen copy is planted after the restart, so the unlock
        // must start from it.
        rig.start();
        rig.backend->entries.insert(kBioVaultKey, c.copy(good));
        rig.prompt.answer = c.promptAnswer;
        bool unlocked = false;
        bool threw = false;
        // Only FormatException is caught. In the "not base64" case the copy is also deleted.
        try {
            unlocked = runTask(rig.model->unlockWithBiometrics(QStringLiteral("why")));
        } catch (const FormatException &) {
            threw = true;
        }
        EXPECT_EQ(unlocked, c.unlocks);
        EXPECT_EQ(threw, c.throws);
        EXPECT_EQ(rig.model->state(), c.unlocks ? VaultState::unlocked : VaultState::locked);
        EXPECT_EQ(rig.backend->entries.contains(kBioVaultKey), c.copyKept);
        EXPECT_EQ(rig.model->items().size(), c.unlocks ? 1 : 0);
    }
}

TEST(AppModelBiometrics, NoCopyMeansNoPrompt)
{
    ModelRig rig;
    rig.lockedVault();
    // With no stored copy, biometrics report unavailable and the prompt is never shown.
    EXPECT_FALSE(runTask(rig.model->biometricsAvailable()));
    EXPECT_FALSE(runTask(rig.model->unlockWithBiometrics(QStringLiteral("why"))));
    EXPECT_EQ(rig.prompt.asked, 0);
}

TEST(AppModelBiometrics, SwitchingStoresAndDeletesTheCopy)
{
    ModelRig rig;
    rig.lockedVault();
    runTask(rig.model->setBiometricsEnabled(true));
    // Enabling while locked saves the preference but stores no copy. After unlocking, the test
    // expects biometrics to be available.
    EXPECT_FALSE(rig.backend->entries.contains(kBioVaultKey)) << "nothing to store while locked";
    EXPECT_EQ(rig.prefs.boolValue(QStringLiteral("biometricsEnabled")), true);
    rig.unlock();
    EXPECT_TRUE(runTask(rig.model->biometricsAvailable()));

    // Turning biometrics off deletes the copy.
    runTask(rig.model->setBiometricsEnabled(false));
    EXPECT_FALSE(rig.backend->entries.contains(kBioVaultKey));
    EXPECT_FALSE(runTask(rig.model->biometricsAvailable()));

    rig.notified = 0;
    // Turning it on while unlocked stores a 44-character copy at once and notifies once.
    runTask(rig.model->setBiometricsEnabled(true)); // while unlocked: stored at once
    EXPECT_EQ(rig.backend->entries.value(kBioVaultKey).size(), 44);
    EXPECT_EQ(rig.notified, 1);
}

} // namespace
