// The Linux self-update from end to end: the driver program, copied with the marker into a
// bundle in a temporary folder, checks the loopback feed, downloads and verifies the archive,
// swaps the bundle and ends; the restart script then starts the new program from the same
// folder. A tampered archive and a folder that is not a bundle change nothing.
#include "core/updates/update_install.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

constexpr QFile::Permissions kExec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

class UpdateEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString bundle = temp.path() + QStringLiteral("/Corvane");
    QString exeName = QFileInfo(QStringLiteral(CORVANE_UPDATE_DRIVER)).fileName();
    QString mark = temp.path() + QStringLiteral("/mark");

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(bundle));
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_UPDATE_DRIVER), bundle + QLatin1Char('/') + exeName));
        QFile marker(bundle + QLatin1Char('/') + QLatin1String(kBundleMarker));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }

    // The new release: a bundle whose program only leaves a mark.
    QString makeArchive()
    {
        const QString tree = temp.path() + QStringLiteral("/release");
        const QString program = tree + QStringLiteral("/bundle/") + exeName;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
        QFile f(program);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho \"new program in $(dirname \"$0\")\" > \"$CORVANE_UPDATE_MARK\"\n");
        f.close();
        f.setPermissions(kExec);
        const QString archive = temp.path() + QStringLiteral("/corvane-1.3.0-linux.tar.gz");
        QProcess tar;
        tar.start(systemTarPath(), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), tree, QStringLiteral("bundle")});
        EXPECT_TRUE(tar.waitForFinished(10000));
        EXPECT_EQ(tar.exitCode(), 0);
        return archive;
    }

    struct Run {
        int exitCode = -1;
        QString output;
    };
    Run runDriver(const QString &program, QStringList arguments)
    {
        QProcess driver;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANE_UPDATE_MARK"), mark);
        env.insert(QStringLiteral("TMPDIR"), temp.path()); // the download folder lands here
        driver.setProcessEnvironment(env);
        driver.setProcessChannelMode(QProcess::MergedChannels);
        driver.start(program, arguments);
        EXPECT_TRUE(driver.waitForFinished(120000));
        return Run{driver.exitCode(), QString::fromLocal8Bit(driver.readAll())};
    }

    // The old bundle, the staging folder and the private download folder.
    QStringList leftovers() const
    {
        return QDir(temp.path()).entryList({QStringLiteral("Corvane.old-*"), QStringLiteral(".corvane-update-*"),
                                            QStringLiteral("corvane-update-*")},
                                           QDir::AllEntries | QDir::Hidden | QDir::System);
    }
};

TEST_F(UpdateEndToEnd, InstallsAndStartsTheNewProgram)
{
    const Run run = runDriver(bundle + QLatin1Char('/') + exeName, {QStringLiteral("--offer"), makeArchive()});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char *line : {"clipboard: holds a secret", "offered: 1.3.0", "phase: downloading", "phase: verifying",
                             "phase: restarting", "clipboard: wiped"})
        EXPECT_TRUE(run.output.contains(QLatin1String(line))) << line << "\n" << run.output.toStdString();

    // Only the wait for the new program polls: it starts once the driver's process has gone.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(mark) && waited.elapsed() < 10000)
        QThread::msleep(50);
    QFile m(mark);
    ASSERT_TRUE(m.open(QIODevice::ReadOnly)) << "the new program did not start";
    EXPECT_EQ(QString::fromLocal8Bit(m.readAll()).trimmed(), QStringLiteral("new program in ") + bundle);
    EXPECT_TRUE(QFileInfo::exists(bundle + QLatin1Char('/') + QLatin1String(kBundleMarker)));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(UpdateEndToEnd, TamperedArchiveChangesNothing)
{
    const QString program = bundle + QLatin1Char('/') + exeName;
    const QByteArray before = [&] {
        QFile f(program);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const Run run = runDriver(program, {QStringLiteral("--offer"), makeArchive(), QStringLiteral("--tamper")});
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("failed: checksum"))) << run.output.toStdString();
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(QDir(temp.path()).entryList({QStringLiteral("corvane-update-*")}, QDir::AllEntries).isEmpty());
}

TEST_F(UpdateEndToEnd, BuildFolderIsNotWritable)
{
    // The program where it was built: its folder is no bundle, so nothing there is replaced.
    const QString buildDir = QFileInfo(QStringLiteral(CORVANE_UPDATE_DRIVER)).absolutePath();
    const QStringList before = QDir(buildDir).entryList(QDir::AllEntries | QDir::Hidden);
    const Run run = runDriver(QStringLiteral(CORVANE_UPDATE_DRIVER), {QStringLiteral("--offer"), makeArchive()});
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("failed: notWritable"))) << run.output.toStdString();
    EXPECT_EQ(QDir(buildDir).entryList(QDir::AllEntries | QDir::Hidden), before);
    EXPECT_FALSE(QFileInfo::exists(mark));
}

} // namespace
