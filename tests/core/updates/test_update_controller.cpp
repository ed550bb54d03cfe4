// The update controller: the prompt rule and the stored choices on a fake clock (also through
// the real INI preferences), the checks against the loopback feed, and the install flow over
// its state table with a fake applier, a real verified download and a fake scheduler.
#include "core/updates/update_controller.h"
#include "platform/preferences.h"
#include "support/async.h"
#include "support/deep_json.h"
#include "support/fake_clock.h"
#include "update_rig.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

ReleaseInfo releaseOf(const char *version)
{
    return ReleaseInfo::fromJson(Json{{"version", version}}).value();
}

TEST(UpdateRules, KeysAndModes)
{
    const QString key = testPublicKey();
    EXPECT_EQ(buildUpdatePublicKey(), key); // test builds take the published test key
    struct KeyRow {
        QString key;
        bool usable;
    };
    const KeyRow keys[] = {
        {key, true},
        {QStringLiteral("  ") + key + QStringLiteral("\n"), true},
        {QString(), false},
        {QStringLiteral("   "), false},
        {QString::fromLatin1(QByteArray(31, 'k').toBase64()), false},
        {QString::fromLatin1(QByteArray(33, 'k').toBase64()), false},
        {QStringLiteral("not base64 at all, not 44!!!!!!!!!!!!!!!!!!!"), false},
    };
    for (const KeyRow &k : keys)
        EXPECT_EQ(isUsablePublicKey(k.key), k.usable) << k.key.toStdString();

    struct ModeRow {
        const char *platform;
        StoreChannel channel;
        bool native;
        QString key;
        UpdateInstallMode mode;
    };
    const ModeRow modes[] = {
        {"linux", StoreChannel::direct, false, key, UpdateInstallMode::linuxArchive},
        {"linux", StoreChannel::direct, false, QString(), UpdateInstallMode::none},
        {"windows", StoreChannel::direct, false, key, UpdateInstallMode::windowsInstaller},
        {"windows", StoreChannel::direct, false, QStringLiteral("short"), UpdateInstallMode::none},
        {"macos", StoreChannel::direct, true, key, UpdateInstallMode::sparkle},
        {"macos", StoreChannel::direct, false, key, UpdateInstallMode::none},
        {"linux", StoreChannel::google, false, key, UpdateInstallMode::none},
        {"haiku", StoreChannel::direct, false, key, UpdateInstallMode::none},
    };
    for (const ModeRow &m : modes) {
        AppBuildInfo b = linuxBuild(m.channel);
        b.platform = QString::fromLatin1(m.platform);
        EXPECT_EQ(updateInstallModeFor(b, m.native, m.key), m.mode) << m.platform;
    }
}

// A controller on fake time and in-memory preferences whose feed is the loopback service.
class UpdateFlow : public ::testing::Test, public ControllerRig {
protected:
    std::unique_ptr<UpdateController> controller = makeController();

    // Every notification, as (phase, percent, failure).
    struct Seen {
        UpdateInstallPhase phase;
        int percent;
        std::optional<UpdateFailure> failure;
        bool operator==(const Seen &) const = default;
    };
    std::vector<Seen> seen;
    void watch(UpdateController &c)
    {
        QObject::connect(&c, &UpdateController::changed, &c, [this, &c] { seen.push_back({c.phase(), c.percent(), c.failure()}); });
    }
};

TEST_F(UpdateFlow, PromptRuleOnTheClock)
{
    const Json latest{{"version", "1.3.0"}};
    struct Row {
        const char *name;
        std::function<void()> arrange;
        std::chrono::microseconds after; // the clock moves this far after arranging
        bool offered;
    };
    const auto later = [this] { controller->later(releaseOf("1.3.0")); };
    // A postponement of 1.3.0 by three days, as stored, with one more member.
    const auto snoozeWith = [](const std::string &extra) {
        return QString::fromStdString(R"({"version":"1.3.0","until":"2025-06-18T15:06:40.000Z","x":)" + extra + "}");
    };
    const Row rows[] = {
        {"nothing stored", [] {}, 0us, true},
        {"skipped", [this] { controller->skip(releaseOf("1.3.0")); }, 0us, false},
        {"another version skipped", [this] { controller->skip(releaseOf("1.2.9")); }, 0us, true},
        {"postponed, 3 days less 1 us later", later, std::chrono::seconds(259200) - 1us, false},
        {"postponed, exactly 3 days later", later, std::chrono::seconds(259200), true},
        {"postponed, 3 days and 1 us later", later, std::chrono::seconds(259200) + 1us, true},
        {"another version postponed", [this] { controller->later(releaseOf("1.2.9")); }, 0us, true},
        {"snooze text that is not JSON, skipped too",
         [this] {
             controller->skip(releaseOf("1.3.0"));
             prefs.setValue(QString::fromLatin1(kSnoozedKey), QStringLiteral("{not json"));
         },
         0us, true},
        {"snooze with an until that is no time",
         [this] { prefs.setValue(QString::fromLatin1(kSnoozedKey), QStringLiteral(R"({"version":"1.3.0","until":"soon"})")); },
         0us, true},
        {"snooze that is a JSON list", [this] { prefs.setValue(QString::fromLatin1(kSnoozedKey), QStringLiteral("[1]")); }, 0us,
         true},
        {"snooze with a member nested to the depth bound",
         [this, snoozeWith] { prefs.setValue(QString::fromLatin1(kSnoozedKey), snoozeWith(nestedJson(63))); }, 0us, false},
        {"snooze nested past the depth bound, skipped too",
         [this, snoozeWith] {
             controller->skip(releaseOf("1.3.0"));
             prefs.setValue(QString::fromLatin1(kSnoozedKey), snoozeWith(nestedJson(64)));
         },
         0us, true},
        {"skipped as another type", [this] { prefs.setValue(QString::fromLatin1(kSkippedVersionKey), 5); }, 0us, true},
        {"version texts compare exactly", [this] { controller->skip(releaseOf(" 1.3.0")); }, 0us, true},
    };
    offer(latest);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        prefs.remove(QString::fromLatin1(kSkippedVersionKey));
        prefs.remove(QString::fromLatin1(kSnoozedKey));
        clock.set(kStart);
        r.arrange();
        clock.advance(r.after);
        EXPECT_EQ(runTask(controller->startupCheck()).has_value(), r.offered);
    }

    // A required release is offered whatever was chosen; the menu offers a skipped one too.
    controller->skip(releaseOf("1.3.0"));
    offer(latest, "1.2.5");
    EXPECT_TRUE(runTask(controller->startupCheck()));
    offer(latest);
    EXPECT_FALSE(runTask(controller->startupCheck()));
    const std::optional<ReleaseCheck> menu = runTask(controller->menuCheck());
    ASSERT_TRUE(menu && menu->latest);
    EXPECT_EQ(menu->latest->version, QStringLiteral("1.3.0"));
}

TEST_F(UpdateFlow, ChoicesAsStoredAndReadBackFromIni)
{
    const QString path = temp.path() + QStringLiteral("/settings.ini");
    {
        std::unique_ptr<Preferences> ini = makeIniPreferences(path);
        auto c = makeController(linuxBuild(), ini.get());
        c->later(releaseOf(" 1.3.0 "));
        c->skip(releaseOf("1.2.9+build.5"));
    }
    std::unique_ptr<Preferences> ini = makeIniPreferences(path);
    EXPECT_EQ(ini->stringValue(QString::fromLatin1(kSnoozedKey)),
              QStringLiteral(R"({"version":" 1.3.0 ","until":"2025-06-18T15:06:40.000Z"})"));
    auto c = makeController(linuxBuild(), ini.get());
    const UpdatePrefs read = c->_readPrefs();
    EXPECT_EQ(read.snoozedVersion, QStringLiteral(" 1.3.0 "));
    EXPECT_EQ(read.snoozedUntil, kStart + kSnoozeDuration);
    EXPECT_EQ(read.skippedVersion, QStringLiteral("1.2.9+build.5"));

    // A postponement keeps its microseconds.
    clock.advance(1us);
    c->later(releaseOf("1.3.0"));
    EXPECT_EQ(ini->stringValue(QString::fromLatin1(kSnoozedKey)),
              QStringLiteral(R"({"version":"1.3.0","until":"2025-06-18T15:06:40.000001Z"})"));
}

TEST_F(UpdateFlow, ChecksKeepTheLastAnswer)
{
    watch(*controller);
    offer(Json{{"version", "1.3.0"}});
    ASSERT_TRUE(runTask(controller->check()));
    EXPECT_EQ(seen.size(), 1u);
    ASSERT_TRUE(controller->lastCheck());

    // A failure is no result and changes nothing.
    service.serveFeed(Json::object(), 503);
    EXPECT_FALSE(runTask(controller->check()));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(controller->lastCheck()->latest->version, QStringLiteral("1.3.0"));

    // A build without updates asks nothing.
    service.cloud.clearRequests();
    auto store = makeController(linuxBuild(StoreChannel::apple));
    EXPECT_FALSE(store->enabled());
    EXPECT_FALSE(runTask(store->check()));
    EXPECT_FALSE(runTask(store->startupCheck()));
    EXPECT_FALSE(runTask(store->install(releaseOf("1.3.0"))));
    EXPECT_TRUE(service.cloud.requests().empty());
    EXPECT_TRUE(opened.empty());
}

TEST(UpdateRules, PercentTable)
{
    struct Row {
        qint64 received, total;
        int percent;
    };
    const Row rows[] = {{0, 0, 0}, {5, 0, 0}, {5, -3, 0}, {0, 10, 0}, {999, 1000, 99}, {1000, 1000, 100}, {1500, 1000, 100},
                        {-5, 1000, 0}, {qint64(3) << 40, qint64(4) << 40, 75}};
    for (const Row &r : rows)
        EXPECT_EQ(UpdateController::percentOf(r.received, r.total), r.percent) << r.received << "/" << r.total;
}

TEST_F(UpdateFlow, InstallsAndEndsTheProgram)
{
    watch(*controller);
    const ReleaseInfo release = service.publish("/files/corvane-1.3.0.tar.gz", QByteArray(1000, 'z'));
    EXPECT_TRUE(runTask(controller->installable(release)));
    EXPECT_TRUE(installToEnd(*controller, release));
    EXPECT_EQ(quits, 1);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), (Seen{UpdateInstallPhase::downloading, 0, std::nullopt}));
    EXPECT_EQ(seen[seen.size() - 2], (Seen{UpdateInstallPhase::verifying, 100, std::nullopt}));
    EXPECT_EQ(seen.back(), (Seen{UpdateInstallPhase::restarting, 100, std::nullopt}));
    EXPECT_TRUE(controller->busy());
    // Busy: a second install and a reset change nothing.
    EXPECT_FALSE(runTask(controller->install(release)));
    controller->reset();
    EXPECT_EQ(controller->phase(), UpdateInstallPhase::restarting);
}

TEST_F(UpdateFlow, NotifiesOncePerWholePercent)
{
    UpdateLimits limits = UpdateService::shortLimits();
    limits.blockSize = 3;
    controller = makeController(linuxBuild(), nullptr, limits);
    watch(*controller);
    const ReleaseInfo release = service.publish("/files/a.bin", QByteArray(1000, 'z'));
    script->apply = [] { throw UpdateInstallException(UpdateFailure::extract, "stop here"); };
    EXPECT_FALSE(installToEnd(*controller, release));
    std::vector<int> percents;
    for (std::size_t i = 1; i < seen.size() && seen[i].phase == UpdateInstallPhase::downloading; ++i)
        percents.push_back(seen[i].percent);
    ASSERT_EQ(percents.size(), 101u); // 0 to 100, not one per block of 3 bytes
    for (int p = 0; p <= 100; ++p)
        EXPECT_EQ(percents[std::size_t(p)], p);
}

TEST_F(UpdateFlow, StateTable)
{
    const QByteArray body(2000, 'q');
    struct Row {
        const char *name;
        std::function<ReleaseInfo()> arrange;
        bool opensPage;
        std::optional<UpdateFailure> failure; // none: the phase stays idle
    };
    const Row rows[] = {
        {"no signature",
         [&] {
             ReleaseInfo r = service.publish("/files/a.bin", body);
             r.edSignature.reset();
             return r;
         },
         true, std::nullopt},
        {"no size",
         [&] {
             ReleaseInfo r = service.publish("/files/a.bin", body);
             r.size.reset();
             return r;
         },
         true, std::nullopt},
        {"no applier",
         [&] {
             script->exists = false;
             return service.publish("/files/a.bin", body);
         },
         true, std::nullopt},
        {"cannot apply",
         [&] {
             script->canApply = false;
             return service.publish("/files/a.bin", body);
         },
         false, UpdateFailure::notWritable},
        {"download 404", [&] { return signedRelease(body, service.url("/files/missing.bin")); }, false, UpdateFailure::download},
        {"wrong digest",
         [&] {
             ReleaseInfo r = service.publish("/files/b.bin", body);
             service.cloud.serveFile("/files/b.bin", std::make_shared<const std::string>(std::string(2000, 'r')));
             return r;
         },
         false, UpdateFailure::checksum},
        {"applier refuses",
         [&] {
             script->apply = [] { throw UpdateInstallException(UpdateFailure::authenticode, "NotTrusted"); };
             return service.publish("/files/a.bin", body);
         },
         false, UpdateFailure::authenticode},
        {"applier breaks",
         [&] {
             script->apply = [] { throw std::runtime_error("disk on fire"); };
             return service.publish("/files/a.bin", body);
         },
         false, UpdateFailure::launch},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        *script = Script{};
        opened.clear();
        controller->reset();
        seen.clear();
        watch(*controller);
        const ReleaseInfo release = r.arrange();
        EXPECT_EQ(runTask(controller->installable(release)), !r.opensPage);
        EXPECT_FALSE(installToEnd(*controller, release));
        EXPECT_EQ(opened, r.opensPage ? std::vector<QUrl>{QUrl(QStringLiteral("https://corvane.example.test/download"))}
                                      : std::vector<QUrl>{});
        EXPECT_EQ(controller->phase(), r.failure ? UpdateInstallPhase::failed : UpdateInstallPhase::idle);
        EXPECT_EQ(controller->failure(), r.failure);
        if (!r.failure) {
            EXPECT_TRUE(seen.empty());
        }
        EXPECT_EQ(quits, 0);
        QObject::disconnect(controller.get(), &UpdateController::changed, nullptr, nullptr);
    }

    // From failed, reset returns to idle and notifies, as it does when already idle.
    seen.clear();
    watch(*controller);
    controller->reset();
    controller->reset();
    EXPECT_EQ(seen, (std::vector<Seen>{{UpdateInstallPhase::idle, 0, std::nullopt}, {UpdateInstallPhase::idle, 0, std::nullopt}}));
    // A failed install may be tried again.
    *script = Script{};
    EXPECT_TRUE(installToEnd(*controller, service.publish("/files/a.bin", body)));
}

TEST_F(UpdateFlow, NativeUpdaterTakesOverWhereThereIsOne)
{
    struct Native final : NativeUpdater {
        bool present;
        int *checks;
        int *installs;
        Native(bool p, int *c, int *i) : present(p), checks(c), installs(i) {}
        bool available() const override { return present; }
        void checkInBackground() override { ++*checks; }
        void installNow() override { ++*installs; }
    };
    AppBuildInfo mac = linuxBuild();
    mac.platform = QStringLiteral("macos");
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "available" : "not available");
        int checks = 0;
        int installs = 0;
        controller = makeController(mac, nullptr, UpdateService::shortLimits(),
                                    std::make_unique<Native>(present, &checks, &installs));
        EXPECT_EQ(controller->mode(), present ? UpdateInstallMode::sparkle : UpdateInstallMode::none);
        const ReleaseInfo release = service.publish("/files/a.bin", QByteArray(100, 'm'));
        EXPECT_FALSE(runTask(controller->install(release)));
        EXPECT_EQ(installs, present ? 1 : 0);
        if (present) {
            EXPECT_FALSE(runTask(controller->menuCheck()).has_value());
            EXPECT_EQ(checks, 1);
            EXPECT_FALSE(runTask(controller->startupCheck()).has_value());
        }
        EXPECT_EQ(quits, 0);
    }
}

TEST_F(UpdateFlow, DownloadedFileStaysOnlyForTheWindowsInstaller)
{
    struct Row {
        const char *platform;
        bool applyFails;
        bool kept; // the file and its folder are still there after install
    };
    const Row rows[] = {
        {"linux", false, false}, // unpacked and swapped: the archive is done with
        {"linux", true, false},
        {"windows", false, true}, // the installer starts from it once the program has ended
        {"windows", true, false},
    };
    const QByteArray body(1500, 'w');
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.platform) + (r.applyFails ? ", apply fails" : ", handed off"));
        *script = Script{};
        quits = 0;
        if (r.applyFails)
            script->apply = [] { throw UpdateInstallException(UpdateFailure::extract, "broken archive"); };
        AppBuildInfo build = linuxBuild();
        build.platform = QString::fromLatin1(r.platform);
        controller = makeController(build);
        const ReleaseInfo release = signedRelease(body, service.url("/files/corvane-1.3.0.bin"), QStringLiteral("1.3.0"), std::nullopt, build.platform);
        service.cloud.serveFile("/files/corvane-1.3.0.bin", std::make_shared<const std::string>(body.toStdString()));
        EXPECT_EQ(installToEnd(*controller, release), !r.applyFails);
        ASSERT_FALSE(script->file.isEmpty());
        EXPECT_TRUE(script->fileThere);
        const QString folder = QFileInfo(script->file).absolutePath();
        EXPECT_TRUE(folder.startsWith(temp.path() + QStringLiteral("/download-"))) << folder.toStdString();
        EXPECT_EQ(QFileInfo::exists(script->file), r.kept);
        EXPECT_EQ(QFileInfo::exists(folder), r.kept);
    }
}

TEST_F(UpdateFlow, DownloadFolders)
{
    const QString a = UpdateController::_defaultDownloadDir(releaseOf(" 1.3.0-.. "));
    const QString b = UpdateController::_defaultDownloadDir(releaseOf(" 1.3.0-.. "));
    EXPECT_NE(a, b);
    const QString prefix = QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-update-1.3.0-..-"));
    EXPECT_TRUE(a.startsWith(prefix)) << a.toStdString();
    EXPECT_EQ(a.size(), prefix.size() + 16);

    runTask(controller->openDownloadPage());
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://corvane.example.test/download"))});
    EXPECT_EQ(UpdateController::_defaultApplier(UpdateInstallMode::none), nullptr);
    EXPECT_NE(UpdateController::_defaultApplier(UpdateInstallMode::linuxArchive), nullptr);
}

} // namespace
