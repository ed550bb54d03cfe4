// Every seed of the fuzz corpora and every input a fuzz run kept as a crash goes through its
// reader's contract check here, so that a fixed crash stays fixed without a fuzz build.

#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace corvane::fuzz {

// Test names and failure messages show the target's name.
void PrintTo(const FuzzTarget &target, std::ostream *os)
{
    *os << target.name;
}

namespace {

QString folderOf(const char *kind, std::string_view target)
{
    return QStringLiteral(CORVANE_FUZZ_DIR "/%1/%2").arg(QLatin1String(kind), QString::fromUtf8(target.data(), qsizetype(target.size())));
}

class FuzzRegression : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzRegression, SeedsAndKeptCrashesKeepTheContract)
{
    const FuzzTarget &target = GetParam();
    int seeds = 0;
    for (const char *kind : {"corpus", "crashes"}) {
        const QFileInfoList files = QDir(folderOf(kind, target.name)).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &info : files) {
            QFile file(info.filePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << info.filePath().toStdString();
            const QByteArray bytes = file.readAll();
            try {
                target.check(ByteSpan(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
            } catch (const std::exception &e) {
                ADD_FAILURE() << info.filePath().toStdString() << ": " << e.what();
            }
            if (kind == std::string_view("corpus"))
                ++seeds;
        }
    }
    EXPECT_GT(seeds, 0) << "a fuzz target without seeds starts from nothing";
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzRegression, ::testing::ValuesIn(fuzzTargets().begin(), fuzzTargets().end()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FuzzRegressionLayout, EveryCorpusAndCrashFolderNamesATarget)
{
    for (const char *kind : {"corpus", "crashes"}) {
        const QStringList folders = QDir(QStringLiteral(CORVANE_FUZZ_DIR "/") + QLatin1String(kind))
                                        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &folder : folders)
            EXPECT_NE(findFuzzTarget(folder.toStdString()), nullptr) << kind << "/" << folder.toStdString();
    }
}

} // namespace
} // namespace corvane::fuzz
