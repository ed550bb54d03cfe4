#pragma once
// Releases signed with the published test seed and served over TLS by the loopback service,
// with an update client that trusts that service and short limits; and a controller over that
// service on fake time, in-memory preferences and a scripted applier.

#include "core/updates/app_updates.h"
#include "core/updates/update_controller.h"
#include "core/updates/update_install.h"
#include "platform/preferences.h"
#include "release_entry/release_signing.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_cloud.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

inline const SecretBytes &testSeed()
{
    static const SecretBytes seed = release::readSeedFile(QStringLiteral(CORVANE_TEST_DATA "/updates/test-only-signing-seed.txt"));
    return seed;
}

// The public half of the test seed: the key of test builds.
inline QString testPublicKey()
{
    return release::publicKeyOf(testSeed());
}

// A release of `body` at `url`, signed for `platform` with the test seed.
inline ReleaseInfo signedRelease(const QByteArray &body, const QUrl &url, const QString &version = QStringLiteral("1.3.0"),
                                 std::optional<std::int64_t> build = std::nullopt,
                                 const QString &platform = QStringLiteral("linux"))
{
    const release::FileDigest digest = release::digestOf(body);
    ReleaseInfo r;
    r.version = version;
    r.build = build;
    r.url = url;
    r.sha256 = digest.sha256;
    r.size = digest.size;
    r.edSignature = release::signMessage(updateManifest(build, digest.sha256, digest.size, version, platform).toUtf8(), testSeed());
    return r;
}

// The loopback service over TLS and a client that trusts it.
struct UpdateService {
    FakeCloud cloud;
    std::shared_ptr<UpdateHttpClient> client = makeClient();

    std::shared_ptr<UpdateHttpClient> makeClient(UpdateLimits limits = shortLimits())
    {
        auto c = std::make_shared<UpdateHttpClient>(limits);
        c->addCaCertificateForTesting(cloud.caCertificatePem());
        return c;
    }

    static UpdateLimits shortLimits()
    {
        UpdateLimits l;
        l.feedTimeout = std::chrono::milliseconds(1500);
        l.headerTimeout = std::chrono::milliseconds(1500);
        l.idleTimeout = std::chrono::milliseconds(1500);
        return l;
    }

    QUrl url(const std::string &path) const { return QUrl(cloud.baseUrl() + QString::fromStdString(path)); }

    // Serves `body` at `path` and answers its signed release.
    ReleaseInfo publish(const std::string &path, const QByteArray &body, const QString &version = QStringLiteral("1.3.0"))
    {
        cloud.serveFile(path, std::make_shared<const std::string>(body.toStdString()));
        return signedRelease(body, url(path), version);
    }

    void serveFeed(const Json &answer, int status = 200)
    {
        FakeCloud::Scripted s;
        s.status = status;
        s.body = dumpCompact(answer);
        cloud.serve(FakeCloud::kReleaseFeedPath, std::move(s));
    }
};

inline const Timestamp kStart{std::chrono::seconds(1'750'000'000)};

inline AppBuildInfo linuxBuild(StoreChannel channel = StoreChannel::direct)
{
    return AppBuildInfo{QStringLiteral("1.2.0"), QStringLiteral("linux"), channel, QStringLiteral("bjh0e"), QStringLiteral("stable")};
}

// Controllers over the loopback feed on fake time and in-memory preferences. Their applier
// follows `script`; the download page and the end of the program are only recorded.
struct ControllerRig {
    UpdateService service;
    FakeClock clock{kStart};
    FakeScheduler scheduler{clock};
    MemoryPreferences prefs;
    QTemporaryDir temp;
    std::vector<QUrl> opened;
    int quits = 0;
    int downloads = 0;

    // What the fake applier does.
    struct Script {
        bool canApply = true;
        std::function<void()> apply; // throws to fail
        bool exists = true;          // the factory yields an applier
        QString file;                // what apply was handed
        bool fileThere = false;      // and whether it was on disk then
    };
    std::shared_ptr<Script> script = std::make_shared<Script>();

    class ScriptedApplier final : public UpdateApplier {
    public:
        explicit ScriptedApplier(std::shared_ptr<Script> s) : m_script(std::move(s)) {}
        QCoro::Task<bool> canApply() override { co_return m_script->canApply; }
        QCoro::Task<void> apply(QString file, ReleaseInfo) override
        {
            m_script->file = file;
            m_script->fileThere = QFileInfo::exists(file);
            if (m_script->apply)
                m_script->apply();
            co_return;
        }

    private:
        std::shared_ptr<Script> m_script;
    };

    std::unique_ptr<UpdateController> makeController(AppBuildInfo build = linuxBuild(), Preferences *store = nullptr,
                                                     UpdateLimits limits = UpdateService::shortLimits(),
                                                     std::unique_ptr<NativeUpdater> native = nullptr)
    {
        UpdateController::Options o;
        o.native = std::move(native);
        o.build = build;
        o.serviceBase = service.cloud.baseUrl();
        o.publicKey = testPublicKey();
        o.http = service.makeClient(limits);
        o.preferences = store ? store : &prefs;
        o.applierFactory = [s = script](UpdateInstallMode mode) -> std::unique_ptr<UpdateApplier> {
            if ((mode != UpdateInstallMode::linuxArchive && mode != UpdateInstallMode::windowsInstaller) || !s->exists)
                return nullptr;
            return std::make_unique<ScriptedApplier>(s);
        };
        o.downloadDirFactory = [this](const ReleaseInfo &) {
            return temp.path() + QStringLiteral("/download-") + QString::number(++downloads);
        };
        o.quit = [this] { ++quits; };
        o.openUrl = [this](QUrl url) -> QCoro::Task<bool> {
            opened.push_back(url);
            co_return true;
        };
        o.clock = &clock;
        o.scheduler = &scheduler;
        o.siteBase = QStringLiteral("https://corvane.example.test/");
        return std::make_unique<UpdateController>(std::move(o));
    }

    // The feed offers `latest`, required below `minimum`.
    void offer(const Json &latest, const char *minimum = nullptr)
    {
        Json answer{{"latest", latest}};
        if (minimum)
            answer["minimum_supported"] = minimum;
        service.serveFeed(Json{{"data", answer}});
    }

    // Runs install to its end: the download, then the 600 ms on the fake scheduler.
    bool installToEnd(UpdateController &c, const ReleaseInfo &release)
    {
        std::optional<bool> result;
        auto driving = [](UpdateController *c, ReleaseInfo r, std::optional<bool> *out) -> QCoro::Task<void> {
            auto installing = c->install(std::move(r));
            *out = co_await std::move(installing);
        }(&c, release, &result);
        spinUntil([&] { return result.has_value() || c.phase() == UpdateInstallPhase::restarting; });
        if (!result) {
            scheduler.advance(std::chrono::milliseconds(599));
            QCoreApplication::processEvents();
            EXPECT_EQ(quits, 0);
            scheduler.advance(std::chrono::milliseconds(1));
            spinUntil([&] { return result.has_value(); });
        }
        return result.value_or(false);
    }
};

} // namespace corvane::testing
