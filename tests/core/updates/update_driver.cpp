// corvane_update_driver: the whole Linux self-update of a test build, without a window.
//
//   corvane_update_driver                      says where it runs from and ends (what the new
//                                              program of a test release does)
//   corvane_update_driver --offer <archive> [--version 1.3.0] [--tamper]
//
// With --offer it plays both sides: a loopback service over TLS offers <archive> as the given
// release (signed with the published test seed, which only test builds trust; --tamper serves
// other bytes than were signed), and this program, with a secret copied to a fake clipboard,
// runs the start-up check and the installation with the build's own applier, download folder
// and quit. It prints each phase. After a hand-off its event loop ends, the clipboard must be
// empty, and it returns 0; the restart script then replaces it with the new program once it
// has ended. Run from a folder that is not a bundle it ends as notWritable, changing nothing.
#include "core/app_model.h"
#include "core/updates/update_controller.h"
#include "core/vault/local_store.h"
#include "release_entry/release_signing.h"
#include "support/fake_cloud.h"
#include "support/fake_platform.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace corvane;
using corvane::testing::FakeClipboard;
using corvane::testing::FakeCloud;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

const char *phaseName(UpdateInstallPhase phase)
{
    switch (phase) {
    case UpdateInstallPhase::idle: return "idle";
    case UpdateInstallPhase::downloading: return "downloading";
    case UpdateInstallPhase::verifying: return "verifying";
    case UpdateInstallPhase::restarting: return "restarting";
    case UpdateInstallPhase::failed: return "failed";
    }
    return "?";
}

QCoro::Task<bool> noPrompt()
{
    co_return false;
}

struct Offer {
    QString archive;
    QString version;
    bool tamper = false;
};

// The release as the maker would publish it, served by the loopback service.
void publish(FakeCloud &cloud, const Offer &offer)
{
    QFile file(offer.archive);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError("cannot read " + offer.archive.toStdString());
    const QByteArray bytes = file.readAll();
    const std::string path = "/files/corvane-" + offer.version.toStdString() + "-linux.tar.gz";
    const SecretBytes seed = release::readSeedFile(QStringLiteral(CORVANE_TEST_DATA "/updates/test-only-signing-seed.txt"));
    release::EntryFields fields{offer.version, std::nullopt, QStringLiteral("linux"), cloud.baseUrl() + QString::fromStdString(path)};
    Json latest = release::releaseEntry(fields, release::digestOf(bytes), seed);
    latest["notes"] = Json{{"en", "- Faster unlock\n- Fixed **sync** after sleep"}};
    QByteArray served = bytes;
    if (offer.tamper && !served.isEmpty())
        served[served.size() / 2] = char(served[served.size() / 2] ^ 0x20);
    cloud.serveFile(path, std::make_shared<const std::string>(served.toStdString()), "application/gzip");
    FakeCloud::Scripted feed;
    feed.body = dumpCompact(Json{{"data", {{"latest", latest}, {"update_available", true}}}});
    cloud.serve(FakeCloud::kReleaseFeedPath, std::move(feed));
}

QCoro::Task<void> run(UpdateController *controller, AppModel *model)
{
    auto copying = model->copySecret(QStringLiteral("correct horse battery staple"));
    co_await std::move(copying);
    say(QStringLiteral("clipboard: holds a secret"));
    auto checking = controller->startupCheck();
    const std::optional<ReleaseInfo> offered = co_await std::move(checking);
    if (!offered) {
        say(QStringLiteral("nothing offered"));
        QCoreApplication::exit(1);
        co_return;
    }
    say(QStringLiteral("offered: ") + offered->label());
    auto installing = controller->install(*offered);
    const bool handedOff = co_await std::move(installing);
    if (!handedOff) {
        const std::optional<UpdateFailure> failure = controller->failure();
        say(QStringLiteral("failed: ") + QString::fromLatin1(failure ? updateFailureName(*failure) : "not installable"));
        QCoreApplication::exit(1);
    }
    // After a hand-off the controller has already asked the event loop to end.
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    const QCommandLineOption offerOpt(QStringLiteral("offer"), QStringLiteral("Archive to offer as the new release."),
                                      QStringLiteral("archive"));
    const QCommandLineOption versionOpt(QStringLiteral("version"), QStringLiteral("Version of the release."),
                                        QStringLiteral("version"), QStringLiteral("1.3.0"));
    const QCommandLineOption tamperOpt(QStringLiteral("tamper"), QStringLiteral("Serve other bytes than were signed."));
    cli.addOptions({offerOpt, versionOpt, tamperOpt});
    cli.addHelpOption();
    cli.process(app);

    say(QStringLiteral("driver %1 in %2").arg(AppBuild::version(), QCoreApplication::applicationDirPath()));
    if (!cli.isSet(offerOpt)) {
        say(QStringLiteral("started"));
        return 0;
    }

    try {
        FakeCloud cloud;
        publish(cloud, Offer{cli.value(offerOpt), cli.value(versionOpt), cli.isSet(tamperOpt)});

        QTemporaryDir vaultDir;
        MemoryPreferences prefs;
        FakeClipboard clipboard;
        AppModelDeps deps;
        deps.preferences = &prefs;
        deps.clipboard = &clipboard;
        AppModel model([](QString) { return noPrompt(); }, std::make_unique<LocalStore>(vaultDir.filePath("vault.json")), deps);

        auto client = std::make_shared<UpdateHttpClient>();
        client->addCaCertificateForTesting(cloud.caCertificatePem());
        UpdateController::Options options;
        options.serviceBase = cloud.baseUrl();
        options.http = client;
        options.preferences = &prefs;
        options.openUrl = [](QUrl url) -> QCoro::Task<bool> {
            say(QStringLiteral("download page: ") + url.toString());
            co_return false;
        };
        UpdateController controller(std::move(options));
        UpdateInstallPhase shown = UpdateInstallPhase::idle;
        QObject::connect(&controller, &UpdateController::changed, &controller, [&controller, &shown] {
            if (controller.phase() == shown)
                return;
            shown = controller.phase();
            say(QStringLiteral("phase: ") + QString::fromLatin1(phaseName(shown))
                + (shown == UpdateInstallPhase::verifying ? QStringLiteral(" (%1 bytes)").arg(controller.received()) : QString()));
        });

        auto flow = run(&controller, &model);
        const int code = app.exec();
        if (code != 0)
            return code;
        // The program leaves as the application always does: the copied secret is gone.
        if (!clipboard.text.isEmpty()) {
            say(QStringLiteral("clipboard: NOT wiped"));
            return 3;
        }
        say(QStringLiteral("clipboard: wiped"));
        say(QStringLiteral("ending; the new program starts once this process has gone"));
        return 0;
    } catch (const std::exception &e) {
        say(QStringLiteral("driver failed: ") + QString::fromStdString(describeError(e)));
        return 2;
    }
}
