#include "core/base/errors.h"
#include "core/vault/local_store.h"
#include "support/async.h"
#include "support/fake_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

VaultDocument sampleDocument(int entries = 2)
{
    VaultDocument doc;
    doc.salt = ByteVector(16, 7);
    doc.vaultKeySealed = "sealed";
    for (int i = 0; i < entries; ++i) {
        VaultEntry e;
        e.id = QStringLiteral("id-%1").arg(i);
        e.blob = "blob";
        e.updatedAt = Timestamp(std::chrono::seconds(1'700'000'000 + i));
        doc.entries.put(e);
    }
    return doc;
}

std::string readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

void writeFile(const QString &path, const std::string &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// Full paths of the files in `folder` whose names match `pattern`.
QStringList filesIn(const QString &folder, const char *pattern)
{
    QStringList paths;
    for (const QString &name : QDir(folder).entryList({QLatin1String(pattern)}, QDir::Files | QDir::System))
        paths << QDir(folder).filePath(name);
    return paths;
}

std::string textOf(const VaultDocument &doc)
{
    return dumpCompact(doc.toJson());
}

// Fails the whole run rather than let a blocked call hang it.
class Watchdog {
public:
    explicit Watchdog(const char *what)
        : m_thread([this, what] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(30), [this] { return m_finished; })) {
                  std::fprintf(stderr, "%s did not return\n", what);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

class LocalStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("deep/er/vault.json")); }
};

TEST_F(LocalStoreTest, SaveCreatesFoldersWritesPrivatelyAndLeavesNoTemporaryFile)
{
    LocalStore store(path());
    EXPECT_FALSE(runTask(store.load()).has_value());
    const VaultDocument doc = sampleDocument();
    runTask(store.save(doc));
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral(".tmp")));
    struct stat st {};
    ASSERT_EQ(::stat(path().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(path()), dumpCompact(doc.toJson()));
    EXPECT_EQ(runTask(store.load()), doc);
}

TEST_F(LocalStoreTest, SavesRunInOrderAndAWipeStartedLaterWins)
{
    LocalStore store(path());
    // Started together, not awaited one by one: the last started must decide the file.
    auto first = store.save(sampleDocument(1000));
    auto second = store.save(sampleDocument(3));
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(runTask(store.load())->entries.size(), 3);

    auto save = store.save(sampleDocument(2000));
    auto wipe = store.wipe();
    runTask(std::move(save));
    runTask(std::move(wipe));
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_FALSE(runTask(store.load()).has_value());
}

TEST_F(LocalStoreTest, SavesOneAfterAnotherWriteExactlyTheirOwnDocument)
{
    // Each save reuses the buffer of the one before, and a file of a few MiB is written in
    // several steps: larger and smaller documents in turn must each leave exactly their bytes.
    auto document = [](int entries) {
        VaultDocument doc = sampleDocument(entries);
        int n = 0;
        for (auto &e : doc.entries) {
            e.blob = std::string(size_t(900 + n % 7), char('A' + n % 26));
            ++n;
        }
        return doc;
    };
    const VaultDocument large = document(3000), smaller = document(2000), tiny = document(1);
    LocalStore store(path());
    for (const VaultDocument *doc : {&large, &smaller, &tiny, &large}) {
        runTask(store.save(*doc));
        EXPECT_EQ(readFile(path()), dumpCompact(doc->toJson())) << doc->entries.size() << " entries";
    }
    EXPECT_GT(readFile(path()).size(), size_t(2) << 20);
}

TEST_F(LocalStoreTest, WipeRemovesTheTemporaryFileAndIsQuietWithoutAFile)
{
    LocalStore store(path());
    runTask(store.wipe());
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile tmp(path() + QStringLiteral(".tmp"));
    ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
    tmp.write("half a document");
    tmp.close();
    runTask(store.save(sampleDocument()));
    runTask(store.wipe());
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral(".tmp")));
}

// A truncated document and an empty file (what an interrupted write or a full disk leaves)
// are both unreadable: the next save moves them aside byte for byte before it writes.
TEST_F(LocalStoreTest, AnUnreadableFileIsMovedAsideBeforeTheFirstSave)
{
    const struct {
        const char *name;
        std::string bytes;
        const char *error;
    } cases[] = {
        {"truncated", "{\"format\":\"corvant-local-vault\",\"kdf\":", "not valid JSON"},
        {"empty", "", "vault file is empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString file = root.filePath(QStringLiteral("vault.json"));
        writeFile(file, c.bytes);
        LogCapture log;
        LocalStore store(file);
        try {
            runTask(store.load());
            ADD_FAILURE() << "no error";
        } catch (const FormatException &e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }

        EXPECT_EQ(runTask(store.save(sampleDocument())), QString()) << "not a changed file";
        const QStringList aside = filesIn(root.path(), "vault.json.unreadable-*");
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(aside[0]), c.bytes);
        EXPECT_EQ(readFile(file), dumpCompact(sampleDocument().toJson()));
        EXPECT_TRUE(log.containsText("moved aside"));
        EXPECT_FALSE(log.containsText("corvant-local-vault")); // no content in the log
        // Only once: the next save simply replaces the new file.
        runTask(store.save(sampleDocument(3)));
        EXPECT_EQ(filesIn(root.path(), "vault.json.unreadable-*").size(), 1);
    }
}

TEST_F(LocalStoreTest, AFileThatCannotBeReadFailsToLoadAndIsKept)
{
    // A folder where the file should be: the read fails (permissions do not stop root).
    QDir().mkpath(path());
    LocalStore store(path());
    EXPECT_THROW(runTask(store.load()), IoError);
    // The save cannot move it aside into a file path that a folder holds... it moves the
    // folder aside and writes the new document.
    runTask(store.save(sampleDocument()));
    EXPECT_TRUE(QFileInfo(path()).isFile());
}

// A file past the cap is refused with a clear error before it is read (the sparse file
// takes no disk space), and is kept like any unreadable file.
TEST_F(LocalStoreTest, AFileLargerThanTheCapIsRefusedUnreadAndKept)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    ASSERT_TRUE(f.resize(kMaxVaultFileBytes + 1));
    f.close();
    LocalStore store(path());
    try {
        runTask(store.load());
        ADD_FAILURE() << "no error";
    } catch (const FormatException &e) {
        EXPECT_NE(std::string(e.what()).find("vault file too large"), std::string::npos) << e.what();
    }
    EXPECT_EQ(QFileInfo(path()).size(), kMaxVaultFileBytes + 1);
}

// The parser's message ends with what it last read, which is file content: it is cut off.
TEST_F(LocalStoreTest, AJsonErrorSaysWhereAndWhatButQuotesNoContent)
{
    try {
        LocalStore::parse("{\"salt\": \"c2VjcmV0\", \"token\": \"SECRETVALUE", nowUtc());
        ADD_FAILURE() << "no error";
    } catch (const FormatException &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("line 1, column"), std::string::npos) << what;
        EXPECT_EQ(what.find("SECRETVALUE"), std::string::npos) << what;
        EXPECT_EQ(what.find("last read"), std::string::npos) << what;
    }
}

// Whatever holds the temporary name is removed, never written through: a link there does not
// carry the vault to its target, a FIFO does not block the save, a stale file does not stop
// it. A folder there is not the save's to remove: the save takes a name of its own beside it.
TEST_F(LocalStoreTest, WhateverHoldsTheTemporaryNameIsNeverFollowed)
{
    enum class Planted { staleFile, link, fifo, folder };
    const struct {
        const char *name;
        Planted planted;
    } cases[] = {
        {"stale file", Planted::staleFile},
        {"link", Planted::link},
        {"fifo", Planted::fifo},
        {"folder", Planted::folder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString file = root.filePath(QStringLiteral("vault.json"));
        const QString tmp = file + QStringLiteral(".tmp");
        const QString victim = root.filePath(QStringLiteral("victim.txt"));
        writeFile(victim, "someone else's file");
        LocalStore store(file);
        runTask(store.save(sampleDocument(1)));
        switch (c.planted) {
        case Planted::staleFile:
            writeFile(tmp, "half a document");
            break;
        case Planted::link:
            ASSERT_EQ(::symlink(victim.toStdString().c_str(), tmp.toStdString().c_str()), 0);
            break;
        case Planted::fifo:
            ASSERT_EQ(::mkfifo(tmp.toStdString().c_str(), 0600), 0);
            break;
        case Planted::folder:
            ASSERT_TRUE(QDir().mkpath(tmp + QStringLiteral("/inside")));
            break;
        }
        {
            Watchdog watchdog("a save over a planted temporary file");
            EXPECT_EQ(runTask(store.save(sampleDocument(4))), QString());
        }
        EXPECT_EQ(readFile(victim), "someone else's file");
        EXPECT_FALSE(QFileInfo(file).isSymLink());
        EXPECT_EQ(readFile(file), textOf(sampleDocument(4)));
        struct stat st {};
        ASSERT_EQ(::stat(file.toStdString().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "owner-only, as every save";
        if (c.planted == Planted::folder) {
            // Not ours to remove: left as it was, and the save went beside it.
            EXPECT_TRUE(QFileInfo(tmp + QStringLiteral("/inside")).isDir());
            EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                      QStringList({QStringLiteral("vault.json"), QStringLiteral("victim.txt")}));
            // A save that fails beside it leaves nothing either.
            store.failWriteStepForTests(LocalStore::WriteStep::flush, ENOSPC);
            EXPECT_THROW(runTask(store.save(sampleDocument(5))), IoError);
            store.failWriteStepForTests(std::nullopt, 0);
            EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                      QStringList({QStringLiteral("vault.json"), QStringLiteral("victim.txt")}));
            EXPECT_EQ(readFile(file), textOf(sampleDocument(4)));
        } else {
            EXPECT_FALSE(QFileInfo(tmp).exists() || QFileInfo(tmp).isSymLink());
        }
    }
}

// A save that fails at any step of the durable write (a full disk, an I/O error) keeps the
// previous file byte for byte and leaves no partial temporary file to hold the space; the
// next save succeeds.
TEST_F(LocalStoreTest, ASaveFailingAtAnyStepKeepsThePreviousFileAndNoTemporaryFile)
{
    using Step = LocalStore::WriteStep;
    for (const Step step : {Step::create, Step::write, Step::flush, Step::rename}) {
        SCOPED_TRACE(int(step));
        QTemporaryDir root;
        const QString file = root.filePath(QStringLiteral("vault.json"));
        LocalStore store(file);
        runTask(store.save(sampleDocument(1)));
        const std::string before = readFile(file);
        store.failWriteStepForTests(step, ENOSPC);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                runTask(store.save(sampleDocument(500)));
                ADD_FAILURE() << "no error";
            } catch (const IoError &e) {
                EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
            }
            EXPECT_EQ(readFile(file), before);
            EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                      QStringList{QStringLiteral("vault.json")});
        }
        EXPECT_FALSE(runTask(store.changedOnDisk())) << "the file on disk is still the one written";
        store.failWriteStepForTests(std::nullopt);
        EXPECT_EQ(runTask(store.save(sampleDocument(500))), QString());
        EXPECT_EQ(readFile(file), textOf(sampleDocument(500)));
    }
}

// Another program (a file-sync tool, a backup restore, another device syncing the folder)
// changes the file between what the store last read or wrote and its next save. A file that
// is not the one known is moved aside byte for byte to the path the save reports; a file only
// touched, or copied back with the same bytes, is the same file.
TEST_F(LocalStoreTest, AFileChangedByAnotherProgramIsMovedAsideNeverOverwritten)
{
    enum class Known { nothing, load, save };
    enum class Change { replace, editInPlace, touch, copyBackSame, remove, create };
    const struct {
        const char *name;
        Known known;
        Change change;
        bool changed;
        bool movedAside;
    } cases[] = {
        {"replaced after a load", Known::load, Change::replace, true, true},
        {"replaced after a save", Known::save, Change::replace, true, true},
        {"edited in place", Known::load, Change::editInPlace, true, true},
        {"touched", Known::save, Change::touch, false, false},
        {"copied back unchanged", Known::load, Change::copyBackSame, false, false},
        {"vanished", Known::load, Change::remove, true, false},
        {"appeared where none was", Known::load, Change::create, true, true},
        {"there before the store read anything", Known::nothing, Change::create, true, true},
    };
    const std::string other = textOf(sampleDocument(7));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString file = root.filePath(QStringLiteral("vault.json"));
        const std::string original = textOf(sampleDocument(1));
        LocalStore store(file);
        if (c.known == Known::load && c.change != Change::create) {
            LocalStore::writeFileDurably(file, original);
            // Long ago, so that an edit within the clock's tick still moves the time.
            const struct timespec past[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.toStdString().c_str(), past, 0), 0);
        }
        if (c.known == Known::load)
            runTask(store.load());
        if (c.known == Known::save)
            runTask(store.save(sampleDocument(1)));
        if (c.known != Known::nothing) {
            EXPECT_FALSE(runTask(store.changedOnDisk()));
        }

        std::string now = other;
        switch (c.change) {
        case Change::replace:
            LocalStore::writeFileDurably(file, other);
            break;
        case Change::editInPlace: {
            // The same file and size, other bytes.
            now = original;
            now[now.size() / 2] = now[now.size() / 2] == '1' ? '2' : '1';
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.write(now.data(), qint64(now.size()));
            break;
        }
        case Change::touch: {
            now = original;
            const struct timespec later[2] = {{0, UTIME_OMIT}, {1'800'000'000, 5}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.toStdString().c_str(), later, 0), 0);
            break;
        }
        case Change::copyBackSame:
            now = original;
            LocalStore::writeFileDurably(file, original);
            break;
        case Change::remove:
            ASSERT_TRUE(QFile::remove(file));
            break;
        case Change::create:
            writeFile(file, other);
            break;
        }
        EXPECT_EQ(runTask(store.changedOnDisk()), c.changed);
        EXPECT_EQ(runTask(store.changedOnDisk()), c.changed) << "asking again changes nothing";

        const QString moved = runTask(store.save(sampleDocument(3)));
        const QStringList aside = filesIn(root.path(), "vault.json.changed-*");
        if (c.movedAside) {
            ASSERT_EQ(aside, QStringList{moved});
            EXPECT_EQ(readFile(moved), now);
        } else {
            EXPECT_EQ(moved, QString());
            EXPECT_TRUE(aside.isEmpty());
        }
        EXPECT_EQ(readFile(file), textOf(sampleDocument(3)));
        EXPECT_FALSE(runTask(store.changedOnDisk())) << "the file saved is the one known";
    }
}

// A wipe deletes only the file it knows; a changed one is moved aside and its path returned.
TEST_F(LocalStoreTest, AWipeMovesAChangedFileAsideInsteadOfDeletingIt)
{
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("vault.json"));
    LocalStore store(file);
    runTask(store.save(sampleDocument(1)));
    LocalStore::writeFileDurably(file, "another program's bytes");
    const QString moved = runTask(store.wipe());
    EXPECT_EQ(filesIn(root.path(), "vault.json.changed-*"), QStringList{moved});
    EXPECT_EQ(readFile(moved), "another program's bytes");
    EXPECT_FALSE(QFileInfo::exists(file));

    runTask(store.save(sampleDocument(1)));
    EXPECT_EQ(runTask(store.wipe()), QString());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(filesIn(root.path(), "vault.json*").size(), 1) << "only the changed file, moved aside";
}

// A vault file that is a link (a vault kept in a synced folder) is read and replaced at its
// target; the link stays, the temporary file and the files moved aside go beside the target,
// and what the store knows is the target.
TEST_F(LocalStoreTest, ALinkedVaultFileIsSavedThroughItsTarget)
{
    QTemporaryDir root;
    const QString synced = root.filePath(QStringLiteral("synced"));
    const QString target = synced + QStringLiteral("/vault.json");
    const QString file = root.filePath(QStringLiteral("vault.json"));
    LocalStore::writeFileDurably(target, textOf(sampleDocument(1)));
    ASSERT_EQ(::symlink("synced/vault.json", file.toStdString().c_str()), 0); // relative to its folder
    LocalStore store(file);
    EXPECT_EQ(runTask(store.load()), sampleDocument(1));

    // The temporary file goes beside the target: a folder beside the link is not in the way.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".tmp/inside")));
    EXPECT_EQ(runTask(store.save(sampleDocument(2))), QString());
    EXPECT_EQ(QFileInfo(file).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    EXPECT_EQ(readFile(target), textOf(sampleDocument(2)));
    EXPECT_FALSE(runTask(store.changedOnDisk()));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral(".tmp/inside")));
    // A folder at the target's temporary name: the save goes beside the target under a name
    // of its own, and nothing is left beside the link either.
    EXPECT_EQ(runTask(store.save(sampleDocument(3))), QString());
    EXPECT_EQ(readFile(target), textOf(sampleDocument(3)));
    EXPECT_EQ(QDir(synced).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("vault.json")});
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("vault.json")});
    ASSERT_TRUE(QDir(target + QStringLiteral(".tmp")).removeRecursively());

    // The target replaced by another program is moved aside beside it.
    LocalStore::writeFileDurably(target, textOf(sampleDocument(5)));
    EXPECT_TRUE(runTask(store.changedOnDisk()));
    const QString moved = runTask(store.save(sampleDocument(4)));
    EXPECT_EQ(filesIn(synced, "vault.json.changed-*"), QStringList{moved});
    EXPECT_EQ(readFile(moved), textOf(sampleDocument(5)));
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(readFile(target), textOf(sampleDocument(4)));
    EXPECT_EQ(filesIn(root.path(), "vault.json.*"), QStringList{}) << "nothing beside the link";
}

// A link whose target does not exist yet: the save creates the target if its folder exists,
// and otherwise fails clearly without creating anything.
TEST_F(LocalStoreTest, ADanglingLinkIsSavedThroughWhenTheTargetFolderExists)
{
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("vault.json"));
    const QString target = root.filePath(QStringLiteral("synced/new.json"));
    ASSERT_EQ(::symlink(target.toStdString().c_str(), file.toStdString().c_str()), 0);
    LocalStore store(file);
    EXPECT_FALSE(runTask(store.load()).has_value());
    try {
        runTask(store.save(sampleDocument(1)));
        ADD_FAILURE() << "no error";
    } catch (const IoError &e) {
        EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(target).absolutePath()));

    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    EXPECT_EQ(runTask(store.save(sampleDocument(1))), QString());
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(readFile(target), textOf(sampleDocument(1)));
    EXPECT_EQ(runTask(store.load()), sampleDocument(1));
}

} // namespace
