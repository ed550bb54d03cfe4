#include "core/base/errors.h"
#include "core/vault/local_store.h"
#include "support/async.h"
#include "support/fake_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST_F(LocalStoreTest, AnUnreadableFileIsMovedAsideBeforeTheFirstSave)
{
    LogCapture log;
    LocalStore store(path());
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"format\":\"corvant-local-vault\",\"kdf\":"); // truncated
    f.close();
    EXPECT_THROW(runTask(store.load()), FormatException);

    runTask(store.save(sampleDocument()));
    const QStringList aside = QDir(QFileInfo(path()).absolutePath())
                                  .entryList({QStringLiteral("vault.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QFileInfo(path()).absolutePath() + QLatin1Char('/') + aside[0]),
              "{\"format\":\"corvant-local-vault\",\"kdf\":");
    EXPECT_TRUE(log.containsText("moved aside"));
    EXPECT_FALSE(log.containsText("corvant-local-vault")); // no content in the log
    // Only once: the next save simply replaces the new file.
    runTask(store.save(sampleDocument()));
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList({QStringLiteral("vault.json.unreadable-*")}).size(), 1);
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

TEST_F(LocalStoreTest, SaveFailureKeepsThePreviousFile)
{
    LocalStore store(path());
    runTask(store.save(sampleDocument(1)));
    const std::string before = readFile(path());
    // The temporary path is taken by a folder: the write must fail and leave the file whole.
    QDir().mkpath(path() + QStringLiteral(".tmp"));
    EXPECT_THROW(runTask(store.save(sampleDocument(5))), IoError);
    EXPECT_EQ(readFile(path()), before);
}

} // namespace
