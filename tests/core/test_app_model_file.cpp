// The model and its vault file when the file system fails or another program changes the file:
// a change the file never took leaves memory as the file is, and a file that is not the one
// last read or written is never written over.
#include "test_app_model_rig.h"

#include "core/crypto/seal.h"

#include <QFileInfo>

#include <cerrno>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The paths the model reported a replaced vault file moved to.
struct SetAsidePaths {
    // Each emission of vaultFileSetAside appends its path to seen. The lambda captures this, so
    // the object must stay where it was built while connected.
    explicit SetAsidePaths(AppModel &model)
        : connection(QObject::connect(&model, &AppModel::vaultFileSetAside, [this](const QString &p) { seen.push_back(p); }))
    {
    }
    // Disconnecting here keeps a later emission from the model from writing into a destroyed seen
    // vector. That matters whenever the model outlives this helper.
    ~SetAsidePaths() { QObject::disconnect(connection); }
    // Paths in the order they were reported; tests read its size as the number of times the user
    // was told.
    std::vector<QString> seen;
    QMetaObject::Connection connection;
};

// Everything a failed change must leave untouched: the parsed document, the decrypted items, both
// lists as ids in display order, and the raw file bytes.
struct Snapshot {
    std::optional<VaultDocument> document;
    QHash<QString, ItemData> items;
    std::vector<QString> visible, trashed;
    QByteArray file;
};

// Keeps the list's order, so comparing two results checks order as well as membership.
std::vector<QString> idsOf(const std::vector<ItemListEntry> &list)
{
    std::vector<QString> ids;
    for (const auto &e : list)
        ids.push_back(e.id);
    return ids;
}

Snapshot snapshotOf(ModelRig &rig)
{
    // The file is compared as bytes, not as a parsed document, so even a rewrite with the same
    // content would show as a difference.
    return Snapshot{rig.model->document(), rig.model->items(), idsOf(rig.model->visibleItems()),
                    idsOf(rig.model->trashedItems()), rig.fileBytes()};
}

void expectSame(const Snapshot &before, ModelRig &rig, const std::string &what)
{
    // Labels every failure below with the operation and failing step that led to it.
    SCOPED_TRACE(what);
    const Snapshot now = snapshotOf(rig);
    EXPECT_EQ(now.document, before.document);
    EXPECT_EQ(now.items, before.items);
    EXPECT_EQ(now.visible, before.visible);
    EXPECT_EQ(now.trashed, before.trashed);
    EXPECT_EQ(now.file, before.file);
    // The durable write goes through a ".tmp" file beside the vault; a failure at any step must
    // not leave it behind.
    EXPECT_FALSE(QFileInfo::exists(rig.vaultPath() + QStringLiteral(".tmp")));
}

// Every item change, failing at every step of the durable write: memory, lists and file stay as
// they were, the next save writes only what memory holds, and an unlock shows the same.
TEST(AppModelFile, AnItemChangeTheFileNeverTookLeavesTheModelAsItWas)
{
    using Step = LocalStore::WriteStep;
    // Each operation gets the id of a live item and of a trashed one, so every operation has a
    // valid target.
    struct Op {
        const char *name;
        std::function<void(ModelRig &, const QString &live, const QString &trashed)> run;
    } ops[] = {
        {"new item", [](ModelRig &r, const QString &, const QString &) { r.saveNew(QStringLiteral("new one")); }},
        {"edit",
         [](ModelRig &r, const QString &live, const QString &) {
             // QHash::value returns a copy, so changing it touches nothing in the model until
             // saveItem runs.
             ItemData item = r.model->items().value(live);
             item.name = QStringLiteral("renamed");
             item.fields.set(QStringLiteral("password"), QStringLiteral("changed"));
             runTask(r.model->saveItem(live, item));
         }},
        {"trash", [](ModelRig &r, const QString &live, const QString &) { runTask(r.model->deleteItem(live)); }},
        {"restore", [](ModelRig &r, const QString &, const QString &t) { runTask(r.model->restoreItem(t)); }},
        {"purge", [](ModelRig &r, const QString &, const QString &t) { runTask(r.model->purgeItem(t)); }},
        {"purge live", [](ModelRig &r, const QString &live, const QString &) { runTask(r.model->purgeItem(live)); }},
    };
    // Six operations times four failing steps gives 24 cases, each on a fresh rig so no case sees
    // another's leftovers.
    for (const Op &op : ops) {
        // The steps of LocalStore's durable write in order. Failing each in turn shows that no
        // step leaves part of the change in memory or on disk.
        for (const Step step : {Step::create, Step::write, Step::flush, Step::rename}) {
            // The step is printed as the enum's underlying integer value.
            const std::string what = std::string(op.name) + " failing at step " + std::to_string(int(step));
            ModelRig rig;
            rig.createVault();
            // "first" is never touched by any operation; it is the item the recovery save edits
            // further down.
            const QString first = rig.saveNew(QStringLiteral("first"));
            const QString live = rig.saveNew(QStringLiteral("live"));
            const QString trashed = rig.saveNew(QStringLiteral("trashed"));
            rig.saveNew(QStringLiteral("last"));
            // With one item trashed, both lists are non-empty, so restore and purge have something
            // to act on and both lists are checked.
            runTask(rig.model->deleteItem(trashed));
            const Snapshot before = snapshotOf(rig);
            int notifiedBefore = rig.notified;

            // ENOSPC stands for a full disk; the store throws IoError when the write reaches this
            // step.
            rig.model->store().failWriteStepForTests(step, ENOSPC);
            EXPECT_THROW(op.run(rig, live, trashed), IoError) << what;
            expectSame(before, rig, what);
            EXPECT_GT(rig.notified, notifiedBefore) << what << ": the screens are told to show the file's state";

            // The next change writes itself and nothing of the failed one.
            rig.model->store().failWriteStepForTests(std::nullopt);
            ItemData again = rig.model->items().value(first);
            again.name = QStringLiteral("first again");
            // This save rewrites the whole file from memory, so anything the failed operation left
            // in memory would now reach the file.
            runTask(rig.model->saveItem(first, again));
            VaultDocument expected = *before.document;
            VaultDocument file = rig.fileDocument();
            // An equal count rules out a stray new item from "new item" and a lost entry from
            // either purge.
            EXPECT_EQ(file.entries.size(), expected.entries.size()) << what;
            for (const VaultEntry &entry : std::as_const(expected.entries)) {
                const VaultEntry *written = file.entries.find(entry.id);
                ASSERT_TRUE(written) << what;
                // "first" differs from the snapshot only because of the save just made, so only
                // the other entries are compared byte for byte.
                if (entry.id != first) {
                    EXPECT_EQ(*written, entry) << what;
                }
            }
            rig.model->lock();
            // Unlocking reads the file again, so the lists now come from what was written, not
            // from memory.
            rig.unlock();
            EXPECT_EQ(idsOf(rig.model->visibleItems()), before.visible) << what;
            EXPECT_EQ(idsOf(rig.model->trashedItems()), before.trashed) << what;
        }
    }
}

TEST(AppModelFile, AnImportStopsAtTheItemTheFileRefusedAndKeepsTheOnesBefore)
{
    ModelRig rig;
    rig.createVault();
    const QString one = rig.saveNew(QStringLiteral("imported 1"));
    // The first item is written; only the second save meets the failing write.
    rig.model->store().failWriteStepForTests(LocalStore::WriteStep::write, ENOSPC);
    EXPECT_THROW(rig.saveNew(QStringLiteral("imported 2")), IoError);
    rig.model->store().failWriteStepForTests(std::nullopt);
    // The item saved before the failure stays both in memory and in the file, with one entry and
    // no trace of the refused one.
    EXPECT_EQ(idsOf(rig.model->visibleItems()), std::vector<QString>{one});
    EXPECT_EQ(rig.fileDocument().entries.size(), 1);
}

TEST(AppModelFile, KeyChangesTheFileNeverTookLeaveTheOldKeys)
{
    ModelRig rig;
    const QString kit = rig.createVault();
    rig.saveNew(QStringLiteral("kept"));
    const QByteArray before = rig.fileBytes();
    // EIO at the flush step: the password change gets as far as writing the bytes before it fails.
    rig.model->store().failWriteStepForTests(LocalStore::WriteStep::flush, EIO);
    EXPECT_THROW(runTask(rig.model->changeMasterPassword(kPassword, kOtherPassword)), IoError);
    EXPECT_TRUE(runTask(rig.model->verifyMasterPassword(kPassword)));
    EXPECT_FALSE(runTask(rig.model->verifyMasterPassword(kOtherPassword)));
    rig.model->lock();
    // Recovery also writes the file, so with the failure still set it throws IoError too and the
    // vault stays locked.
    EXPECT_THROW(runTask(rig.model->recoverWithKit(std::nullopt, kOtherPassword, kit, std::nullopt)), IoError);
    EXPECT_EQ(rig.model->state(), VaultState::locked);
    EXPECT_TRUE(runTask(rig.model->verifyMasterPassword(kPassword)));
    // Neither failed key change altered a byte of the file.
    EXPECT_EQ(rig.fileBytes(), before);
    rig.model->store().failWriteStepForTests(std::nullopt);
    // Once writes work again, the old password still opens the vault with its one item.
    rig.unlock(kPassword);
    EXPECT_EQ(rig.model->visibleItems().size(), 1u);
}

// The file of another vault (another device's, a backup), holding one item "theirs".
QByteArray anotherVaultFile()
{
    // A second rig with its own vault and keys. Its bytes are a complete, valid vault file that
    // this rig's model did not write.
    ModelRig other;
    other.createVault();
    other.saveNew(QStringLiteral("theirs"));
    return other.fileBytes();
}

// Another program puts another vault where this one's file is (a sync tool, a backup restore).
TEST(AppModelFile, AFileReplacedWhileUnlockedIsMovedAsideNotWrittenOver)
{
    const QByteArray theirs = anotherVaultFile();

    ModelRig rig;
    rig.createVault();
    const QString mine = rig.saveNew(QStringLiteral("mine"));
    SetAsidePaths setAside(*rig.model);
    // Writes the other vault's bytes over this rig's file behind the model's back, as an outside
    // program would.
    LocalStore::writeFileDurably(rig.vaultPath(), theirs.toStdString());

    // This save finds a file that is not the one last read or written. It moves that file aside,
    // then writes its own document.
    rig.saveNew(QStringLiteral("mine too"));
    ASSERT_EQ(setAside.seen.size(), 1u);
    const QString moved = setAside.seen.front();
    // The moved file keeps the vault's name plus a "changed-" suffix and stays in the vault's own
    // directory.
    EXPECT_TRUE(QFileInfo(moved).fileName().startsWith(QStringLiteral("vault.json.changed-"))) << moved.toStdString();
    EXPECT_EQ(QFileInfo(moved).absolutePath(), QFileInfo(rig.vaultPath()).absolutePath());
    QFile kept(moved);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), theirs);
    // Two entries, "mine" and "mine too": the written file is built from memory, with nothing
    // taken from the other vault.
    EXPECT_EQ(rig.fileDocument().entries.size(), 2);
    EXPECT_TRUE(rig.fileDocument().entries.contains(mine));

    rig.saveNew(QStringLiteral("and one more")); // this program's own file now: nothing to set aside
    EXPECT_EQ(setAside.seen.size(), 1u);
}

// The other vault is moved aside, then the write fails (a full disk): it stays kept, memory
// stays as this program last saved it, and the user is told where the other file is with the
// save that then succeeds.
TEST(AppModelFile, AReplacedFileMovedAsideBeforeAFailedWriteIsToldByTheNextSave)
{
    const QByteArray theirs = anotherVaultFile();

    ModelRig rig;
    rig.createVault();
    const QString mine = rig.saveNew(QStringLiteral("mine"));
    SetAsidePaths setAside(*rig.model);
    LocalStore::writeFileDurably(rig.vaultPath(), theirs.toStdString());

    // The move aside happens first, then the write itself fails.
    rig.model->store().failWriteStepForTests(LocalStore::WriteStep::write, ENOSPC);
    EXPECT_THROW(rig.saveNew(QStringLiteral("not written")), IoError);
    // The notice is held back until a save succeeds, so the user is pointed at the moved file
    // together with a file that holds their changes.
    EXPECT_TRUE(setAside.seen.empty()) << "nothing was saved beside it yet";
    EXPECT_FALSE(QFileInfo::exists(rig.vaultPath() + QStringLiteral(".tmp")));
    // The moved file is found by its name pattern, since no path was reported yet.
    const QStringList aside = QDir(rig.dir.path()).entryList({QStringLiteral("vault.json.changed-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(rig.dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), theirs);
    // The refused item never reached memory.
    EXPECT_EQ(idsOf(rig.model->visibleItems()), std::vector<QString>{mine});

    rig.model->store().failWriteStepForTests(std::nullopt);
    rig.saveNew(QStringLiteral("written"));
    ASSERT_EQ(setAside.seen.size(), 1u);
    // The successful save reports the path of the file moved during the failed attempt, not a new
    // one.
    EXPECT_EQ(setAside.seen.front(), rig.dir.filePath(aside.first()));
    // "mine" and "written": the failed "not written" item left nothing.
    EXPECT_EQ(rig.fileDocument().entries.size(), 2);
    rig.saveNew(QStringLiteral("and one more"));
    EXPECT_EQ(setAside.seen.size(), 1u) << "told once";
}

TEST(AppModelFile, AFileReplacedWhileLockedIsReadAgainAtUnlock)
{
    ModelRig other;
    other.createVault();
    const QString theirs = other.saveNew(QStringLiteral("theirs"));
    // The other vault now opens only with kOtherPassword, so the password that works tells which
    // file was read.
    runTask(other.model->changeMasterPassword(kPassword, kOtherPassword));
    const QByteArray theirBytes = other.fileBytes();

    ModelRig rig;
    rig.createVault();
    rig.saveNew(QStringLiteral("mine"));
    rig.model->lock();
    // The file is replaced while the model holds no keys.
    LocalStore::writeFileDurably(rig.vaultPath(), theirBytes.toStdString());

    EXPECT_THROW(rig.unlock(kPassword), SealException) << "the file's own password opens it";
    rig.unlock(kOtherPassword);
    // The unlock read the replaced file, so only the other vault's item shows.
    EXPECT_EQ(idsOf(rig.model->visibleItems()), std::vector<QString>{theirs});
    // Unlocking did not rewrite the file.
    EXPECT_EQ(rig.fileBytes(), theirBytes);
    SetAsidePaths setAside(*rig.model);
    rig.saveNew(QStringLiteral("added here"));
    // The file was read at unlock, so it counts as the one last read and is not set aside.
    EXPECT_TRUE(setAside.seen.empty());
    // The other vault's item plus the one added here.
    EXPECT_EQ(rig.fileDocument().entries.size(), 2);
}

TEST(AppModelFile, AFileMadeUnreadableWhileLockedTakesTheUnreadablePathAtUnlock)
{
    struct Case {
        const char *name;
        QByteArray bytes; // none: the file is removed
    } cases[] = {
        {"garbage", QByteArray("{\"kdf\":")},
        {"empty", QByteArray("")},
        {"removed", QByteArray()},
    };
    // Three kinds of bad file: a cut-off JSON text, an empty file, and no file at all.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelRig rig;
        rig.lockedVault();
        // Decided by the name because the "empty" and "removed" byte arrays both hold zero bytes.
        const bool removed = std::string(c.name) == "removed";
        if (removed)
            ASSERT_TRUE(QFile::remove(rig.vaultPath()));
        else
            LocalStore::writeFileDurably(rig.vaultPath(), c.bytes.toStdString());
        // Unlock fails with the "no vault" state error and leaves the model with no vault.
        EXPECT_EQ(stateErrorOf(rig.model->unlock(kPassword)), "no vault");
        EXPECT_EQ(rig.model->state(), VaultState::noVault);
        // Only a file that exists but cannot be read is flagged unreadable; a missing file is
        // simply no vault.
        EXPECT_EQ(rig.model->vaultFileUnreadable(), !removed);
        if (!removed) {
            // The unreadable file is left exactly as it was, not overwritten or deleted.
            EXPECT_EQ(rig.fileBytes(), c.bytes);
        }
    }
}

TEST(AppModelFile, AnEmptyFileAtTheStartIsKeptAsUnreadable)
{
    ModelRig rig;
    // The empty file is written before the model starts, so startup is the first to read it.
    LocalStore::writeFileDurably(rig.vaultPath(), std::string());
    rig.start();
    EXPECT_EQ(rig.model->state(), VaultState::noVault);
    EXPECT_TRUE(rig.model->vaultFileUnreadable());
    // Creating a vault here must not write over the unreadable file.
    rig.createVault();
    const QStringList aside = QDir(rig.dir.path()).entryList({QStringLiteral("vault.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    // Size 0 shows the file moved aside as "unreadable-" is the original empty one.
    EXPECT_EQ(QFileInfo(rig.dir.filePath(aside.first())).size(), 0);
}

} // namespace
