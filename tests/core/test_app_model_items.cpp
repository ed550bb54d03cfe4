// Items in the model: save, trash, restore, purge, the lists, the push debounce and the
// clipboard countdown.
#include "core/clipboard_countdown.h"
#include "test_app_model_rig.h"

#include "core/vault/codec.h"

#include <QUuid>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Names in list order, so tests compare sorting as well as contents.
std::vector<QString> namesOf(const std::vector<ItemListEntry> &list)
{
    std::vector<QString> names;
    for (const auto &e : list)
        names.push_back(e.item.name);
    return names;
}

TEST(AppModelItems, ANewItemIsSealedStoredAndDirty)
{
    ModelRig rig;
    rig.createVault();
    // Taken before the save; the fake clock does not move by itself, so the save stamps this exact
    // time.
    const Timestamp now = rig.clock.now();
    const QString id = rig.saveNew(QStringLiteral("mail"));
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    // Ids are random (version 4) UUIDs.
    EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
    EXPECT_EQ(rig.notified, 1);

    const ItemData &held = rig.model->items().value(id);
    EXPECT_EQ(held.createdAt, now);
    EXPECT_EQ(held.updatedAt, now);

    const VaultDocument file = rig.fileDocument();
    const VaultEntry *entry = file.entries.find(id);
    ASSERT_TRUE(entry);
    // A new entry starts at revision 0, not trashed, with its id in the dirty set.
    EXPECT_EQ(entry->revision, 0);
    EXPECT_FALSE(entry->deleted);
    EXPECT_TRUE(file.dirty.contains(id));
    // The file holds the item sealed, never in clear.
    EXPECT_FALSE(rig.fileBytes().contains("pw of mail"));
    // Reading the file back left the model's copy unchanged.
    EXPECT_EQ(rig.model->items().value(id), held);
}

TEST(AppModelItems, ASaveKeepsTheCreationTimeAndTakesItemsOutOfTheTrash)
{
    ModelRig rig;
    rig.createVault();
    const Timestamp created = rig.clock.now();
    const QString id = rig.saveNew(QStringLiteral("site"));
    // The hour apart makes a later updatedAt distinguishable from createdAt.
    rig.clock.advance(1h);
    runTask(rig.model->deleteItem(id));
    EXPECT_TRUE(rig.model->document()->entries.find(id)->deletedAt);
    EXPECT_EQ(namesOf(rig.model->trashedItems()), std::vector<QString>{QStringLiteral("site")});
    EXPECT_TRUE(rig.model->visibleItems().empty());

    rig.clock.advance(1h);
    // Built from an empty ItemData with no creation time, yet the save keeps the stored creation
    // time.
    ItemData edited;
    edited.name = QStringLiteral("site 2");
    runTask(rig.model->saveItem(id, edited));
    const ItemData &held = rig.model->items().value(id);
    EXPECT_EQ(held.createdAt, created);
    EXPECT_EQ(held.updatedAt, rig.clock.now());
    const VaultEntry *entry = rig.model->document()->entries.find(id);
    // Saving a trashed item clears both the deleted flag and its deletion time, moving it back to
    // the visible list.
    EXPECT_FALSE(entry->deleted);
    EXPECT_FALSE(entry->deletedAt);
    EXPECT_EQ(namesOf(rig.model->visibleItems()), std::vector<QString>{QStringLiteral("site 2")});
    EXPECT_TRUE(rig.model->trashedItems().empty());
}

TEST(AppModelItems, TrashRestoreAndPurge)
{
    ModelRig rig;
    rig.createVault();
    const QString id = rig.saveNew(QStringLiteral("x"));
    runTask(rig.model->deleteItem(id));
    EXPECT_TRUE(rig.fileDocument().entries.find(id)->deleted);
    // Trashing keeps the decrypted item in memory, because the trash list shows it.
    EXPECT_TRUE(rig.model->items().contains(id)) << "the trash shows trashed items";
    runTask(rig.model->restoreItem(id));
    EXPECT_FALSE(rig.fileDocument().entries.find(id)->deleted);
    EXPECT_FALSE(rig.fileDocument().entries.find(id)->deletedAt);

    // Unknown ids: delete and restore do nothing at all; purge still records a deletion.
    const QByteArray before = rig.fileBytes();
    // Reset so the count below covers only the calls that follow.
    rig.notified = 0;
    runTask(rig.model->deleteItem(QStringLiteral("nope")));
    runTask(rig.model->restoreItem(QStringLiteral("nope")));
    EXPECT_EQ(rig.notified, 0);
    EXPECT_EQ(rig.fileBytes(), before);
    runTask(rig.model->purgeItem(QStringLiteral("nope")));
    // The unknown id is marked dirty even though no entry exists.
    EXPECT_TRUE(rig.fileDocument().dirty.contains(QStringLiteral("nope")));

    runTask(rig.model->purgeItem(id));
    const VaultDocument file = rig.fileDocument();
    EXPECT_TRUE(file.dirty.contains(id));
    // A purge removes the entry from file and memory but keeps the id dirty, so the deletion still
    // waits to be pushed.
    EXPECT_FALSE(file.entries.contains(id));
    EXPECT_FALSE(rig.model->items().contains(id));
    // Counted from the reset: 0 after the unknown delete and restore, 1 after the unknown purge, 2
    // after this purge.
    EXPECT_EQ(rig.notified, 2);
}

// A listener reads from each notification what it changed: the one id of an item change,
// everything for the rest.
TEST(AppModelItems, EachNotificationTellsWhatChanged)
{
    ModelRig rig;
    rig.createVault();
    const QString kept = rig.saveNew(QStringLiteral("kept"));
    std::vector<ModelChange> seen;
    // lastChange is read inside each emission, so every recorded value describes that one
    // notification.
    QObject::connect(rig.model.get(), &AppModel::changed, [&] { seen.push_back(rig.model->lastChange()); });
    // Exactly one notification, naming only the given id and not marked as everything.
    auto only = [&](const QString &id) {
        EXPECT_EQ(seen.size(), 1u);
        if (!seen.empty()) {
            EXPECT_FALSE(seen.back().everything);
            EXPECT_EQ(seen.back().items, std::vector<QString>{id});
        }
        seen.clear();
    };
    // At least one notification, every one marked everything; the ASSERT returns only from the
    // lambda.
    auto everything = [&] {
        ASSERT_FALSE(seen.empty());
        for (const ModelChange &c : seen)
            EXPECT_TRUE(c.everything);
        seen.clear();
    };

    const QString id = rig.saveNew(QStringLiteral("x"));
    only(id);
    ItemData edited = rig.model->items().value(id);
    edited.name = QStringLiteral("y");
    runTask(rig.model->saveItem(id, edited));
    only(id);
    runTask(rig.model->deleteItem(id));
    only(id);
    runTask(rig.model->restoreItem(id));
    only(id);
    runTask(rig.model->purgeItem(id));
    only(id);
    // Locking, unlocking and a settings change describe themselves as everything, not as single
    // ids.
    rig.model->lock();
    everything();
    rig.unlock();
    everything();
    rig.model->setClipboardSeconds(45);
    everything();
    // The untouched item came back with the unlock.
    EXPECT_TRUE(rig.model->items().contains(kept));
}

TEST(AppModelItems, ListsSortByLowerCasedName)
{
    ModelRig rig;
    rig.createVault();
    for (const char *name : {"beta", "Alpha", "alpha2", "Zed", "_under"})
        rig.saveNew(QString::fromLatin1(name));
    const QString gone = rig.saveNew(QStringLiteral("gone"));
    // A trashed item leaves the visible list and shows only in the trash list.
    runTask(rig.model->deleteItem(gone));
    // Code-unit order of the lower-cased names: "_" (0x5F) sorts before "a", after "Z".
    const std::vector<QString> expected = {QStringLiteral("_under"), QStringLiteral("Alpha"), QStringLiteral("alpha2"),
                                           QStringLiteral("beta"), QStringLiteral("Zed")};
    // "alpha" is a prefix of "alpha2", so it sorts first; "zed" comes last.
    EXPECT_EQ(namesOf(rig.model->visibleItems()), expected);
    EXPECT_EQ(namesOf(rig.model->trashedItems()), std::vector<QString>{QStringLiteral("gone")});
}

TEST(AppModelItems, OperationsNeedAnUnlockedVault)
{
    ModelRig rig;
    // No vault exists yet, so item operations fail with "no vault" and the list is empty.
    rig.start();
    EXPECT_EQ(stateErrorOf(rig.model->saveItem(std::nullopt, ItemData{})), "no vault");
    EXPECT_EQ(stateErrorOf(rig.model->purgeItem(QStringLiteral("x"))), "no vault");
    EXPECT_TRUE(rig.model->visibleItems().empty());
    // With a vault that exists but is locked, the error is "locked" and the file is not written.
    rig.lockedVault();
    const QByteArray before = rig.fileBytes();
    EXPECT_EQ(stateErrorOf(rig.model->saveItem(std::nullopt, ItemData{})), "locked");
    EXPECT_EQ(stateErrorOf(rig.model->deleteItem(QStringLiteral("x"))), "locked");
    EXPECT_EQ(rig.fileBytes(), before);
}

TEST(AppModelItems, AFailedSaveLeavesNothingOfTheChangeForTheNextSave)
{
    ModelRig rig;
    rig.createVault();
    rig.breakSaves();
    ItemData item;
    item.name = QStringLiteral("first");
    // A fixed id is passed because a failed save returns no id to look up afterwards.
    QString firstId = QStringLiteral("11111111-2222-4333-8444-555555555555");
    EXPECT_THROW(runTask(rig.model->saveItem(firstId, item)), IoError);
    EXPECT_FALSE(rig.model->items().contains(firstId));
    // Not in the dirty set either, so no later push carries it.
    EXPECT_FALSE(rig.model->document()->dirty.contains(firstId));
    EXPECT_FALSE(rig.fileDocument().entries.contains(firstId));

    rig.repairSaves();
    const QString second = rig.saveNew(QStringLiteral("second"));
    const VaultDocument file = rig.fileDocument();
    // The next save writes only the new item and brings back nothing of the failed one.
    EXPECT_FALSE(file.entries.contains(firstId));
    EXPECT_TRUE(file.entries.contains(second));
}

TEST(AppModelItems, ASaveThatFinishesAfterALockPutsNothingBack)
{
    ModelRig rig;
    rig.createVault();
    // The account email links the vault to an account, the case in which changes schedule a push.
    rig.editFileAndRestart([](VaultDocument &d) { d.accountEmail = QStringLiteral("ana@example.test"); });
    rig.unlock();
    ItemData item;
    item.name = QStringLiteral("late");
    auto saving = rig.model->saveItem(std::nullopt, item); // waits for the file write
    // The lock comes while the save still waits for the file write.
    rig.model->lock();
    const QString id = runTask(std::move(saving));
    // The lock cleared the items, and the save finishing afterwards does not refill them.
    EXPECT_TRUE(rig.model->items().isEmpty());
    EXPECT_EQ(rig.scheduler.activeCount(), 0) << "no push is scheduled after the lock";
    EXPECT_TRUE(rig.fileDocument().entries.contains(id)) << "the sealed write completes";
    rig.unlock();
    // The sealed write is there and opens at the next unlock.
    EXPECT_EQ(rig.model->items().value(id).name, QStringLiteral("late"));
}

TEST(AppModelItems, ExpiredTrashIsPurgedAtUnlock)
{
    ModelRig rig;
    rig.createVault();
    const QString keep = rig.saveNew(QStringLiteral("keep"));
    const QString old = rig.saveNew(QStringLiteral("old"));
    const QString younger = rig.saveNew(QStringLiteral("younger"));
    const QString undated = rig.saveNew(QStringLiteral("undated"));
    // The reference time: "old" and "undated" are trashed at this moment.
    const Timestamp start = rig.clock.now();
    runTask(rig.model->deleteItem(old));
    runTask(rig.model->deleteItem(undated));
    rig.clock.advance(std::chrono::hours(24));
    // "younger" is trashed a day later than the other two.
    runTask(rig.model->deleteItem(younger));
    // A trashed entry without a deletion time is judged by its change time.
    rig.editFileAndRestart([&](VaultDocument &d) {
        // Cleared so the check below sees only ids the purge itself marks dirty.
        d.entries.find(undated)->deletedAt.reset();
        d.entries.find(undated)->updatedAt = start - 1s;
        d.dirty.clear();
    });

    // Set to 30 days and 1 s after start. "old" (trashed at start) and "undated" (changed at start
    // − 1 s) are past 30 days. "younger" (trashed at start + 24 h) is 29 days and 1 s old and is
    // kept.
    rig.clock.set(start + std::chrono::seconds(30 * 24 * 3600) + 1s);
    rig.unlock();
    const VaultDocument file = rig.fileDocument();
    for (const QString &gone : {old, undated}) {
        EXPECT_FALSE(file.entries.contains(gone));
        // Purged entries leave the file but stay dirty for the next push.
        EXPECT_TRUE(file.dirty.contains(gone));
        EXPECT_FALSE(rig.model->items().contains(gone));
    }
    EXPECT_TRUE(file.entries.contains(younger)) << "trashed 29 days ago";
    EXPECT_TRUE(rig.model->items().contains(younger));
    EXPECT_TRUE(file.entries.contains(keep));

    // Nothing due: the unlock writes nothing.
    rig.model->lock();
    const QByteArray before = rig.fileBytes();
    rig.unlock();
    // With nothing due, the unlock leaves the file byte for byte as it was.
    EXPECT_EQ(rig.fileBytes(), before);
}

TEST(AppModelItems, APurgeThatCannotBeSavedDoesNotKeepTheUserOut)
{
    ModelRig rig;
    rig.createVault();
    const QString old = rig.saveNew(QStringLiteral("old"));
    runTask(rig.model->deleteItem(old));
    // Restarting leaves the vault locked, so the next unlock runs the trash purge.
    rig.start();
    // 31 days is past the 30-day limit, so the trashed item is due.
    rig.clock.advance(std::chrono::hours(24 * 31));
    rig.breakSaves();
    LogCapture log;
    rig.unlock();
    // The failed purge write is logged once and does not stop the unlock.
    EXPECT_EQ(rig.model->state(), VaultState::unlocked);
    EXPECT_TRUE(rig.model->document()->entries.contains(old)) << "still in the trash, as in the file";
    EXPECT_EQ(log.count("corvane: trash purge not saved: "), 1);
    EXPECT_EQ(rig.model->trashedItems().size(), 1u);
    rig.repairSaves();
    rig.saveNew(QStringLiteral("next"));
    // A later save writes memory, which still holds the item in the trash.
    EXPECT_TRUE(rig.fileDocument().entries.contains(old));
    rig.model->lock();
    rig.unlock(); // tried again, and written this time
    EXPECT_FALSE(rig.fileDocument().entries.contains(old));
    EXPECT_TRUE(rig.model->trashedItems().empty());
}

TEST(AppModelItems, ABurstOfChangesPushesOnceTwoSecondsAfterTheLast)
{
    ModelRig rig;
    rig.createVault();
    rig.editFileAndRestart([](VaultDocument &d) { d.accountEmail = QStringLiteral("ana@example.test"); });
    rig.unlock();
    // Taken after the unlock, since the count is only compared against this baseline.
    const int afterUnlock = rig.model->syncStarts;
    rig.saveNew(QStringLiteral("1"));
    rig.scheduler.advance(900ms);
    const QString two = rig.saveNew(QStringLiteral("2"));
    rig.scheduler.advance(900ms);
    // Changes come at 0, 0.9 s and 1.8 s, and each restarts the 2-second wait, so the push is due
    // at 3.8 s.
    runTask(rig.model->deleteItem(two));
    // At 3.799 s, 1 ms short of two seconds after the last change, nothing has started.
    rig.scheduler.advance(1999ms);
    EXPECT_EQ(rig.model->syncStarts, afterUnlock);
    rig.scheduler.advance(1ms);
    EXPECT_EQ(rig.model->syncStarts, afterUnlock + 1);
    // One push for the whole burst; no repeat follows.
    rig.scheduler.advance(10s);
    EXPECT_EQ(rig.model->syncStarts, afterUnlock + 1);

    // A push waiting when the vault locks is dropped (the dirty ids wait for the next sync).
    rig.saveNew(QStringLiteral("3"));
    // Locking drops the waiting push.
    rig.model->lock();
    rig.scheduler.advance(10s);
    EXPECT_EQ(rig.model->syncStarts, afterUnlock + 1);

    ModelRig unlinked;
    unlinked.createVault();
    unlinked.saveNew(QStringLiteral("1"));
    unlinked.scheduler.advance(10s);
    // A vault without an account email schedules no push at all.
    EXPECT_EQ(unlinked.model->syncStarts, 0);
}

// ---- clipboard --------------------------------------------------------------------------

TEST(AppModelClipboard, TheCountdownEmptiesTheClipboardWhateverItHolds)
{
    ModelRig rig;
    rig.createVault();
    rig.model->setClipboardSeconds(10);
    rig.notified = 0;
    // The copy is marked secret and sends no model notification.
    runTask(rig.model->copySecret(QStringLiteral("s3cret")));
    EXPECT_EQ(rig.clipboard.text, QStringLiteral("s3cret"));
    EXPECT_TRUE(rig.clipboard.secret);
    EXPECT_EQ(rig.notified, 0);

    rig.scheduler.advance(5s);
    // The countdown restarts at 5 s, so it now ends at 15 s instead of 10 s.
    runTask(rig.model->copySecret(QStringLiteral("second"))); // restarts the countdown
    // At 14 s it is still running.
    rig.scheduler.advance(9s);
    EXPECT_EQ(rig.clipboard.text, QStringLiteral("second"));
    // The clipboard now holds another program's text.
    rig.clipboard.text = QStringLiteral("copied by another program");
    rig.model->lock(); // does not stop the countdown
    rig.scheduler.advance(1s);
    // At 15 s the clipboard is emptied even though the text is no longer the copied secret.
    EXPECT_EQ(rig.clipboard.text, QString());
    EXPECT_EQ(rig.clipboard.clears, 1);
    EXPECT_FALSE(rig.model->clipboardCountdownRunning());
    rig.scheduler.advance(60s);
    // The countdown ran once; later time clears nothing more.
    EXPECT_EQ(rig.clipboard.clears, 1);
}

// A timer that runs only when the test says so, as a stopped or suspended process misses the
// ticks of that time (the fake scheduler would catch them up).
class ManualScheduler final : public Scheduler {
public:
    // cancel only flips a flag, which tick checks before running the callback.
    struct Handle final : TimerHandle {
        bool on = true;
        void cancel() override { on = false; }
        bool active() const override { return on; }
    };
    // The interval is ignored and only the latest callback is kept; it runs only when tick() is
    // called.
    std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds, Callback cb) override
    {
        m_cb = std::move(cb);
        auto h = std::make_unique<Handle>();
        m_handle = h.get();
        return h;
    }
    // One-shot requests get no handle and never fire.
    std::unique_ptr<TimerHandle> oneShot(std::chrono::milliseconds, Callback) override { return nullptr; }
    // Runs the callback only while the handle has not been cancelled.
    void tick() { if (m_handle && m_handle->on) m_cb(); }

private:
    Callback m_cb;
    Handle *m_handle = nullptr;
};

// The clipboard is emptied at the first tick once the model's clock has passed the copy time
// plus the chosen seconds, however few ticks ran in between.
TEST(AppModelClipboard, TheCountdownEndsByTheClockAfterMissedTicks)
{
    MemoryPreferences prefs;
    AppSettings settings(prefs);
    settings.setClipboardSeconds(10);
    FakeClock clock;
    ManualScheduler scheduler;
    FakeClipboard clipboard;
    // The countdown is built directly on the fake clock and manual scheduler, without a model.
    ClipboardCountdown countdown(&clipboard, clock, scheduler, settings);
    runTask(countdown.copy(QStringLiteral("s3cret")));
    clock.advance(2s);
    // At 2 s the tick finds less than the 10 s passed and leaves the text.
    scheduler.tick();
    clock.advance(40s); // suspended: no tick ran
    // Without a tick nothing runs, even though 42 s have now passed.
    EXPECT_EQ(clipboard.text, QStringLiteral("s3cret"));
    // The first tick after the gap sees 42 s, well past 10 s, and clears at once.
    scheduler.tick();
    EXPECT_EQ(clipboard.text, QString());
    EXPECT_FALSE(countdown.running());
}

TEST(AppModelClipboard, ASecretDoesNotOutliveTheProgram)
{
    ModelRig rig;
    rig.createVault();
    runTask(rig.model->copySecret(QStringLiteral("s3cret")));
    // Destroying the model while the countdown runs clears the clipboard.
    rig.model.reset(); // the process ends while the countdown runs
    EXPECT_EQ(rig.clipboard.text, QString());
    EXPECT_EQ(rig.clipboard.clears, 1);

    // Once the countdown has run out the clipboard is not touched again.
    rig.start();
    runTask(rig.model->copySecret(QStringLiteral("s3cret")));
    rig.scheduler.advance(30s);
    rig.clipboard.text = QStringLiteral("the user's own text");
    rig.model->flushClipboardCountdown();
    rig.model.reset();
    // The countdown had already run out, so tearing down the model leaves the user's text alone.
    EXPECT_EQ(rig.clipboard.text, QStringLiteral("the user's own text"));
}

} // namespace
