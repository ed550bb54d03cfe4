// Synchronisation of a linked vault against the loopback test service: when it runs, the
// pull, the merge cases, the push passes and stale answers, failures, and what a lock or an
// unlink does to a run under way.
#include "test_cloud_rig.h"

#include <QFileInfo>

#include <algorithm>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Every test starts from a fresh service and a device whose vault was created and then linked to
// it, so all runs below sync against that one account.
class SyncTest : public ::testing::Test {
public: // the failure table arranges through these
    FakeCloud cloud;
    ModelRig device;
    // The vault key read from the device's own file after linking. putRemote encrypts with it and
    // serviceName reads with it, so remote items look like this vault's own and the service's
    // copies can be checked by name.
    SecretBytes key;

    // The requests and notifications that creating and linking cause are cleared last, so each
    // test counts only what its own runs do.
    void SetUp() override
    {
        attach(device, cloud);
        device.createVault();
        link(device, cloud);
        key = vaultKeyOf(device.fileDocument());
        cloud.clearRequests();
        device.notified = 0;
    }

    // Another device's change of an item, as the service stores it.
    std::int64_t putRemote(const QString &id, const QString &name)
    {
        // Returns the revision the service gives the change. Tests compare file revisions with it,
        // as with at500 and landed.
        return cloud.putRemoteItem(kEmail, id, encryptItem(key, id, website(name)));
    }
    QString save(const std::optional<QString> &id, const QString &name)
    {
        // With no id a new item is made; with an id that item is overwritten. Either way the
        // item's id is returned and its change is waiting to be pushed.
        return runTask(device.model->saveItem(id, website(name)));
    }
    std::int64_t serviceRevision() const { return cloud.snapshot(kEmail)["revision"].get<std::int64_t>(); }
    // The held reply arrives at the service and waits there until releaseStalls, which keeps a run
    // under way for as long as a test needs it.
    static FakeCloud::Scripted hold()
    {
        FakeCloud::Scripted s;
        s.mode = FakeCloud::Mode::holdThenServe;
        return s;
    }
};

// Covers three guard cases: a vault that is not linked, a locked vault, and a second call while a
// run is still in flight.
TEST_F(SyncTest, RunsOnlyForAnOpenLinkedVaultAndNeverTwiceAtOnce)
{
    ModelRig unlinked;
    attach(unlinked, cloud);
    unlinked.createVault();
    runTask(unlinked.model->syncNow());
    EXPECT_EQ(unlinked.notified, 0);

    // A lock notifies by itself, so the counter is reset after it and only the sync's own
    // notifications are counted.
    device.model->lock();
    device.notified = 0;
    runTask(device.model->syncNow());
    EXPECT_EQ(device.notified, 0);
    EXPECT_TRUE(cloud.requests().empty());

    device.unlock();
    cloud.clearRequests();
    device.notified = 0;
    // Holding the pull keeps the first run open, so the second syncNow meets syncing() == true.
    cloud.scriptNext("GET", "/v1/vault/items", hold());
    auto first = device.model->syncNow();
    // The run is known to be under way only once its single request has reached the service.
    ASSERT_TRUE(spinUntil([&] { return cloud.requests().size() == 1; }));
    EXPECT_TRUE(device.model->syncing());
    runTask(device.model->syncNow()); // returns at once, without a request or a notification
    EXPECT_EQ(device.notified, 0);
    cloud.releaseStalls();
    runTask(std::move(first));
    EXPECT_FALSE(device.model->syncing());
    EXPECT_EQ(countRequests(cloud, "GET", "/v1/vault/items"), 1);
    // Exactly one notification, from the end of the first run; the refused second call adds none.
    EXPECT_EQ(device.notified, 1);
}

// 501 remote changes against a page of 500: the first run pulls one page, stores the 500th
// change's revision and reports synced; the second run asks from there and gets the last item.
TEST_F(SyncTest, OneRunPullsAtMost500ItemsAndTheNextGoesOnFromThere)
{
    const std::int64_t start = device.fileDocument().revision;
    std::int64_t at500 = 0;
    for (int i = 0; i < 501; ++i) {
        const std::int64_t r = putRemote(newId(), QStringLiteral("remote %1").arg(i));
        // i == 499 is the 500th change, counting from zero.
        if (i == 499)
            at500 = r;
    }
    runTask(device.model->syncNow());
    // A single GET and no POST, because nothing local is dirty.
    EXPECT_EQ(targetsOf(cloud), std::vector<std::string>{"GET /v1/vault/items?since=" + std::to_string(start) + "&limit=500"});
    EXPECT_EQ(device.model->items().size(), 500);
    // The stored revision is that of the 500th change, not the 501st, so the second run's
    // since=at500 brings exactly the one item left.
    EXPECT_EQ(device.fileDocument().revision, at500);
    EXPECT_EQ(device.model->syncStatus(), SyncStatus::synced);

    cloud.clearRequests();
    runTask(device.model->syncNow());
    EXPECT_EQ(targetsOf(cloud), std::vector<std::string>{"GET /v1/vault/items?since=" + std::to_string(at500) + "&limit=500"});
    EXPECT_EQ(device.model->items().size(), 501);
}

// Each row puts one item into a local state and gives it a remote change, then a single sync
// merges all rows at once and every row's outcome is checked.
TEST_F(SyncTest, MergesEachCaseOfLocalAndRemoteChange)
{
    enum class Local { absent, clean, edited, trashed };
    enum class Remote { edited, sameAsLocal, deleted, foreignKey, notAnObject };
    enum class Name { none, original, localEdit, remoteEdit, unreadable };
    // One row gives the expected name in three places (live, trash, service) plus whether a
    // conflict copy appears and whether an unreadable line is logged.
    struct Case {
        const char *label;
        Local local;
        Remote remote;
        Name live;      // the item's name among the live items
        Name trashed;   // its name in the trash
        Name onService; // the service's copy after the run
        bool conflictCopy;
        bool logged; // "remote item <id> unreadable"
    };
    // For example, "edited differently on both" keeps the remote edit live and on the service and
    // keeps the local edit as a copy. "edited here, deleted there" moves the local edit to the
    // trash. "trashed here, edited there" brings the item back live.
    const std::vector<Case> cases = {
        {"clean, edited there", Local::clean, Remote::edited, Name::remoteEdit, Name::none, Name::remoteEdit, false, false},
        {"clean, deleted there", Local::clean, Remote::deleted, Name::none, Name::none, Name::none, false, false},
        {"edited alike on both", Local::edited, Remote::sameAsLocal, Name::localEdit, Name::none, Name::localEdit, false, false},
        {"edited differently on both", Local::edited, Remote::edited, Name::remoteEdit, Name::none, Name::remoteEdit, true, false},
        {"edited here, unreadable there", Local::edited, Remote::foreignKey, Name::localEdit, Name::none, Name::localEdit, false, true},
        {"edited here, deleted there", Local::edited, Remote::deleted, Name::none, Name::localEdit, Name::none, false, false},
        {"clean, unreadable there", Local::clean, Remote::foreignKey, Name::original, Name::none, Name::unreadable, false, true},
        {"clean, not an object there", Local::clean, Remote::notAnObject, Name::original, Name::none, Name::unreadable, false, true},
        {"trashed here, edited there", Local::trashed, Remote::edited, Name::remoteEdit, Name::none, Name::remoteEdit, false, false},
        {"new there", Local::absent, Remote::edited, Name::remoteEdit, Name::none, Name::remoteEdit, false, false},
        {"new there, already deleted", Local::absent, Remote::deleted, Name::none, Name::none, Name::none, false, false},
    };
    // Names carry the row index, so no two rows share a name. "?" is the value expected from
    // serviceName for a service copy this vault's key cannot read.
    auto nameOf = [](std::size_t i, Name n) -> QString {
        switch (n) {
        case Name::none: return {};
        case Name::original: return QStringLiteral("original %1").arg(i);
        case Name::localEdit: return QStringLiteral("local edit %1").arg(i);
        case Name::remoteEdit: return QStringLiteral("remote edit %1").arg(i);
        case Name::unreadable: return QStringLiteral("?");
        }
        return {};
    };

    // Rows with no local copy get only a fresh id, never saved here, so the remote change is the
    // first the device learns of them.
    std::vector<QString> ids(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        ids[i] = cases[i].local == Local::absent ? newId() : save(std::nullopt, nameOf(i, Name::original));
    // This first run pushes every original, so after it the only dirty marks are the edits and
    // trashings made below.
    runTask(device.model->syncNow()); // everything local is on the service and clean
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].local == Local::edited)
            save(ids[i], nameOf(i, Name::localEdit));
        if (cases[i].local == Local::trashed)
            runTask(device.model->deleteItem(ids[i]));
        switch (cases[i].remote) {
        case Remote::edited: putRemote(ids[i], nameOf(i, Name::remoteEdit)); break;
        case Remote::sameAsLocal: putRemote(ids[i], nameOf(i, Name::localEdit)); break;
        // A nullopt blob is what the "deleted there" rows give the service for the item.
        case Remote::deleted: cloud.putRemoteItem(kEmail, ids[i], std::nullopt); break;
        case Remote::foreignKey:
            // A random 32-byte key stands for another vault's key, so this vault's key cannot
            // decrypt the item.
            cloud.putRemoteItem(kEmail, ids[i], encryptItem(randomBytes(32), ids[i], website(QStringLiteral("x"))));
            break;
        // An unencrypted blob whose content is the JSON array "[1]" rather than an item.
        case Remote::notAnObject: cloud.putRemoteItem(kEmail, ids[i], toBase64(asBytes("[1]"))); break;
        }
    }

    // Capturing starts only now, so the "unreadable" lines counted come from the merge run alone.
    LogCapture log;
    runTask(device.model->syncNow());

    const AppModel &m = *device.model;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.label);
        const QString id = ids[i];
        const VaultEntry *entry = m.document()->entries.find(id);
        // A trashed item is still listed in items(); only the entry's deleted flag tells live from
        // trash.
        const bool listedLive = entry && !entry->deleted && m.items().contains(id);
        EXPECT_EQ(listedLive ? m.items().value(id).name : QString(), nameOf(i, c.live));
        if (listedLive) {
            // Checks that the blob in the document decrypts to the same name that items() shows.
            EXPECT_EQ(decryptItem(key, id, entry->blob).name, nameOf(i, c.live)) << "the stored copy is the one shown";
        }
        const bool listedTrashed = entry && entry->deleted && m.items().contains(id);
        EXPECT_EQ(listedTrashed ? m.items().value(id).name : QString(), nameOf(i, c.trashed));
        EXPECT_EQ(serviceName(cloud, key, id), nameOf(i, c.onService));
        // A conflict copy is named after the local edit with " (conflit)" appended, and it must
        // have reached the service too.
        const QString copyName = nameOf(i, Name::localEdit) + QStringLiteral(" (conflit)");
        int copies = 0;
        for (auto it = m.items().begin(); it != m.items().end(); ++it) {
            if (it->name == copyName) {
                ++copies;
                EXPECT_EQ(serviceName(cloud, key, it.key()), copyName) << "the copy is pushed";
                EXPECT_EQ(it->fields, website(copyName).fields);
            }
        }
        EXPECT_EQ(copies, c.conflictCopy ? 1 : 0);
        EXPECT_EQ(log.count("corvane: remote item " + id.toStdString() + " unreadable: "), c.logged ? 1 : 0);
    }
    // Over the whole list, the number of conflict copies must equal the number of rows that expect
    // one, so no row makes a stray copy.
    int allCopies = 0;
    for (const ItemData &item : m.items())
        allCopies += item.name.endsWith(QStringLiteral(" (conflit)")) ? 1 : 0;
    EXPECT_EQ(allCopies, std::count_if(cases.begin(), cases.end(), [](const Case &c) { return c.conflictCopy; }));
    EXPECT_EQ(m.syncStatus(), SyncStatus::synced);
    // After a full merge no id is left dirty, and the file's revision matches the service's.
    EXPECT_TRUE(device.fileDocument().dirty.empty());
    EXPECT_EQ(device.fileDocument().revision, serviceRevision());
}

// The push is held while another device's change lands, so its answer comes back stale. The run
// must merge the newer item and push again from that answer's revision.
TEST_F(SyncTest, AStaleAnswerMergesTheNewerItemsAndPushesAgain)
{
    const QString mine = save(std::nullopt, QStringLiteral("mine"));
    cloud.scriptNext("POST", "/v1/vault/items", hold());
    auto run = device.model->syncNow();
    ASSERT_TRUE(spinUntil([&] { return countRequests(cloud, "POST", "/v1/vault/items") == 1; }));
    const QString theirs = newId();
    // The landed change moves the service's revision past the base the held push was sent with.
    const std::int64_t landed = putRemote(theirs, QStringLiteral("theirs"));
    cloud.releaseStalls();
    runTask(std::move(run));

    const auto requests = cloud.requests();
    ASSERT_EQ(countRequests(cloud, "POST", "/v1/vault/items"), 2);
    // The second POST's base_revision equals landed, the revision the stale answer reported.
    EXPECT_EQ(requests.back().body["base_revision"], landed) << "the second pass starts from the stale answer's revision";
    EXPECT_EQ(device.model->items().value(theirs).name, QStringLiteral("theirs"));
    EXPECT_EQ(serviceName(cloud, key, mine), QStringLiteral("mine"));
    EXPECT_EQ(device.model->syncStatus(), SyncStatus::synced);
}

// Every POST is answered stale, at the current revision with no newer items. After three passes
// the run gives up without an error, the item stays dirty, and an unscripted later run delivers
// it.
TEST_F(SyncTest, ThreeStaleAnswersLeaveThePushPending)
{
    const QString mine = save(std::nullopt, QStringLiteral("mine"));
    const std::string stale =
        R"({"data":{"revision":)" + std::to_string(serviceRevision()) + R"(,"stale":true,"newer_items":[]}})";
    for (int i = 0; i < 3; ++i)
        cloud.scriptNext("POST", "/v1/vault/items", {200, stale});
    runTask(device.model->syncNow());
    EXPECT_EQ(countRequests(cloud, "POST", "/v1/vault/items"), 3);
    EXPECT_EQ(device.model->syncStatus(), SyncStatus::pending);
    EXPECT_FALSE(device.model->lastSyncError());
    EXPECT_TRUE(device.fileDocument().dirty.contains(mine));

    runTask(device.model->syncNow());
    EXPECT_EQ(device.model->syncStatus(), SyncStatus::synced);
    EXPECT_EQ(serviceName(cloud, key, mine), QStringLiteral("mine"));
}

// Runs once per kind of change on the same fixture. Requests are cleared at the start of each
// pass, so the counts are per pass.
TEST_F(SyncTest, AChangeMadeWhileAPushIsUnderWayIsPushedToo)
{
    enum class Change { save, trash };
    for (Change change : {Change::save, Change::trash}) {
        SCOPED_TRACE(change == Change::save ? "save" : "trash");
        const QString id = save(std::nullopt, QStringLiteral("first"));
        cloud.clearRequests();
        cloud.scriptNext("POST", "/v1/vault/items", hold());
        auto run = device.model->syncNow();
        // Waits until the first push is at the service before changing the item, so the change is
        // made while that push is in flight.
        ASSERT_TRUE(spinUntil([&] { return countRequests(cloud, "POST", "/v1/vault/items") == 1; }));
        if (change == Change::save)
            save(id, QStringLiteral("second"));
        else
            runTask(device.model->deleteItem(id));
        cloud.releaseStalls();
        runTask(std::move(run));
        EXPECT_EQ(countRequests(cloud, "POST", "/v1/vault/items"), 2);
        // A trashed item leaves no name on the service.
        EXPECT_EQ(serviceName(cloud, key, id), change == Change::save ? QStringLiteral("second") : QString());
        EXPECT_EQ(device.model->syncStatus(), SyncStatus::synced);
        EXPECT_TRUE(device.fileDocument().dirty.empty());
    }
}

// Each row arranges one cause of failure and checks the run's status, its recorded error, its log
// and what stays dirty. The same row then shows that a later run delivers once the cause is
// removed.
TEST_F(SyncTest, AFailedRunRecordsItsCauseAndKeepsTheChanges)
{
    struct Case {
        const char *label;
        std::function<void(SyncTest &)> arrange;
        SyncStatus status;
        QString error;
        std::string logPrefix;
        bool stillDirty; // the push did not go through, or the file did not take its outcome
        // Most failures notify once, at the end of the run; the file case also notifies for the
        // rollback.
        int notifications = 1;
    };
    const std::vector<Case> cases = {
        {"no connection",
         [](SyncTest &t) {
             // The pull gets no headers, and with a 100 ms header limit the run fails as offline,
             // which leaves it pending rather than in error.
             FakeCloud::Scripted s;
             s.mode = FakeCloud::Mode::stallBeforeHeaders;
             t.cloud.scriptNext("GET", "/v1/vault/items", s);
             ApiLimits limits;
             limits.headerTimeout = 100ms;
             t.device.model->api().setLimits(limits);
         },
         SyncStatus::pending, QStringLiteral("offline"), "corvane: sync failed: ApiException(offline, )", true},
        {"refused by the service",
         [](SyncTest &t) {
             // Only the push is refused. The 503 body's code becomes lastSyncError and the status
             // becomes error.
             t.cloud.scriptNext("POST", "/v1/vault/items", {503, R"({"error":{"code":"maintenance","message":"later"}})"});
         },
         SyncStatus::error, QStringLiteral("maintenance"), "corvane: sync failed: ApiException(maintenance, later)", true},
        // The merge is taken back with the file's state (one notification for that, one for the
        // run's end): the pushed item is marked again, and the next run finds it on the service.
        {"file not writable", [](SyncTest &t) { t.device.breakSaves(); }, SyncStatus::error, QStringLiteral("local_IoError"),
         "corvane: sync failed locally: IoError(", true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each row adds a fresh dirty item and takes a snapshot of the file, so the row can check
        // that the failed run wrote nothing.
        const QString id = save(std::nullopt, QStringLiteral("unsent"));
        const VaultDocument before = device.fileDocument();
        c.arrange(*this);
        LogCapture log;
        device.notified = 0;
        runTask(device.model->syncNow());
        EXPECT_EQ(device.model->syncStatus(), c.status);
        EXPECT_EQ(device.model->lastSyncError(), c.error);
        EXPECT_EQ(log.count(c.logPrefix), 1);
        // A local failure is followed by the stack it was handled on, one frame a line.
        const int frames = log.count("corvane:   #");
        // The log holds only the prefix line and the stack frames, nothing else.
        EXPECT_EQ(log.lines().size(), 1u + std::size_t(frames));
        // Stack frames appear only for the local failure.
        EXPECT_EQ(frames > 0, c.logPrefix.find("locally") != std::string::npos);
        EXPECT_EQ(device.notified, c.notifications);
        EXPECT_EQ(device.fileDocument(), before) << "a failed run saves nothing";
        EXPECT_EQ(device.model->document()->dirty.contains(id), c.stillDirty);

        // Once the cause is gone the next run delivers.
        cloud.releaseStalls();
        device.model->api().setLimits(ApiLimits{});
        if (device.savesBroken)
            device.repairSaves();
        runTask(device.model->syncNow());
        EXPECT_EQ(device.model->syncStatus(), SyncStatus::synced);
        EXPECT_FALSE(device.model->lastSyncError());
        EXPECT_EQ(serviceName(cloud, key, id), QStringLiteral("unsent"));
    }
}

// Each kind of interruption uses its own service and rig, so a sign-out or lock does not touch the
// fixture's device.
TEST_F(SyncTest, ALockOrSignOutDuringARunDropsItsResults)
{
    enum class Interruption { lockDuringPull, signOutDuringPull, lockDuringPush };
    for (Interruption what : {Interruption::lockDuringPull, Interruption::signOutDuringPull, Interruption::lockDuringPush}) {
        SCOPED_TRACE(int(what));
        FakeCloud svc;
        ModelRig rig;
        attach(rig, svc);
        rig.createVault();
        link(rig, svc);
        const SecretBytes vaultKey = vaultKeyOf(rig.fileDocument());
        // "mine" is dirty on the device, while "theirs" exists only on the service.
        const QString mine = runTask(rig.model->saveItem(std::nullopt, website(QStringLiteral("mine"))));
        const QString theirs = newId();
        svc.putRemoteItem(kEmail, theirs, encryptItem(vaultKey, theirs, website(QStringLiteral("theirs"))));
        const VaultDocument before = rig.fileDocument();
        const SyncStatus statusBefore = rig.model->syncStatus();
        svc.clearRequests();

        // A pull answer that would bring "theirs", held back until the interruption happened.
        const bool duringPush = what == Interruption::lockDuringPush;
        if (duringPush) {
            svc.scriptNext("POST", "/v1/vault/items", hold());
        } else {
            // The pull reply is built by hand from the service snapshot: "theirs" at the current
            // revision, held before its headers until releaseStalls.
            Json item = svc.snapshot(kEmail)["items"][theirs.toStdString()];
            item["id"] = theirs.toStdString();
            Json answer = Json::object();
            answer["data"]["items"] = Json::array({item});
            answer["data"]["revision"] = svc.snapshot(kEmail)["revision"];
            FakeCloud::Scripted held{200, dumpCompact(answer)};
            held.mode = FakeCloud::Mode::stallBeforeHeaders;
            svc.scriptNext("GET", "/v1/vault/items", held);
        }
        auto run = rig.model->syncNow();
        ASSERT_TRUE(spinUntil([&] { return countRequests(svc, duringPush ? "POST" : "GET", "/v1/vault/items") == 1; }));
        // The interruption happens while the held request is still open.
        if (what == Interruption::signOutDuringPull)
            runTask(rig.model->logoutAccount());
        else
            rig.model->lock();
        svc.releaseStalls();
        runTask(std::move(run));
        EXPECT_FALSE(rig.model->syncing());

        // What came in after the interruption was dropped: the pull's items, or the push's
        // outcome (the item stays dirty, the revision is the pull's).
        const VaultDocument &doc = *rig.model->document();
        // During a push the pull has already finished and merged "theirs". During a pull its items
        // are dropped.
        EXPECT_EQ(doc.entries.contains(theirs), duringPush);
        EXPECT_TRUE(doc.dirty.contains(mine));
        // After a sign-out the vault is local only: revision 0, no push tried, and no unlock step
        // follows.
        if (what == Interruption::signOutDuringPull) {
            EXPECT_EQ(rig.model->syncStatus(), SyncStatus::localOnly);
            EXPECT_EQ(doc.revision, 0);
            EXPECT_EQ(countRequests(svc, "POST", "/v1/vault/items"), 0);
            continue;
        }
        EXPECT_EQ(rig.model->syncStatus(), statusBefore);
        EXPECT_EQ(rig.fileDocument(), before) << "the dropped run saved nothing";
        if (duringPush) {
            // The service took the push, so its revision is one above the document's, which kept
            // the pull's revision when the push's outcome was dropped.
            EXPECT_EQ(doc.revision, svc.snapshot(kEmail)["revision"].get<std::int64_t>() - 1);
        }

        // The next run after the unlock puts everything right, without a conflict copy for the
        // push the service took while the run was being dropped.
        rig.unlock();
        runTask(rig.model->syncNow());
        EXPECT_EQ(visibleNames(*rig.model), (QStringList{"mine", "theirs"}));
        EXPECT_EQ(rig.model->syncStatus(), SyncStatus::synced);
        EXPECT_EQ(serviceName(svc, vaultKey, mine), QStringLiteral("mine"));
    }
}

// The only change is remote, so nothing is pushed. Both the file and the new entry carry the
// revision the pull brought.
TEST_F(SyncTest, AQuietRunPushesNothingAndSavesThePulledRevision)
{
    const QString theirs = newId();
    const std::int64_t revision = putRemote(theirs, QStringLiteral("theirs"));
    runTask(device.model->syncNow());
    EXPECT_EQ(countRequests(cloud, "POST", "/v1/vault/items"), 0);
    EXPECT_EQ(device.model->syncStatus(), SyncStatus::synced);
    EXPECT_EQ(device.fileDocument().revision, revision);
    EXPECT_EQ(device.fileDocument().entries.find(theirs)->revision, revision);
}

TEST_F(SyncTest, UnlockPushDebounceAndTheTimerStartRealRuns)
{
    // runSyncs makes the model's own triggers start real runs. Setting it in onStart puts it in
    // place before init and before the unlock's sync.
    device.onStart = [ca = cloud.caCertificatePem()](ObservedModel &m) {
        m.api().addCaCertificateForTesting(ca);
        m.runSyncs = true;
    };
    // Restarted so that onStart, which only runs on a new model, applies.
    device.start();
    // 60 minutes is far above the roughly 300 s the scheduler advances while the vault is
    // unlocked.
    device.model->setAutoLockMinutes(60);
    auto pulls = [&] { return countRequests(cloud, "GET", "/v1/vault/items"); };
    auto settle = [&] { ASSERT_TRUE(spinUntil([&] { return !device.model->syncing(); })); };

    device.unlock();
    EXPECT_TRUE(device.model->syncing()) << "an unlock of a linked vault syncs";
    settle();
    EXPECT_EQ(pulls(), 1);

    const QString id = save(std::nullopt, QStringLiteral("debounced"));
    // The debounce after a save is 2 s: at 1999 ms no run has started, and at 2000 ms one has.
    device.scheduler.advance(1999ms);
    EXPECT_FALSE(device.model->syncing());
    device.scheduler.advance(1ms);
    EXPECT_TRUE(device.model->syncing());
    settle();
    EXPECT_EQ(pulls(), 2);
    EXPECT_EQ(serviceName(cloud, key, id), QStringLiteral("debounced"));

    // This brings the total advance since the unlock to 300 s, when the periodic run is due.
    device.scheduler.advance(300s - 2s);
    EXPECT_TRUE(device.model->syncing()) << "the periodic sync";
    settle();
    EXPECT_EQ(pulls(), 3);

    // Once the vault is locked, 600 s of timer brings no further pull.
    device.model->lock();
    device.scheduler.advance(600s);
    EXPECT_FALSE(device.model->syncing());
    EXPECT_EQ(pulls(), 3);
}

} // namespace
