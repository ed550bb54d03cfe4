#include "core/updates/update_controller.h"

#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/crypto/bytes.h"
#include "core/updates/install_support.h"
#include "platform/clock.h"
#include "platform/links.h"
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <coroutine>
#include <exception>

#ifndef CORVANE_UPDATE_PUBLIC_KEY
#define CORVANE_UPDATE_PUBLIC_KEY ""
#endif
#ifndef CORVANE_SITE_BASE
#define CORVANE_SITE_BASE "https://corvane.app"
#endif

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr auto kRestartDelay = 600ms;

Preferences *&sharedPreferences()
{
    static Preferences *prefs = nullptr;
    return prefs;
}

// Waits on the given scheduler. The wake-up goes through the event loop, so the timer that
// fired is never destroyed from inside its own callback. The awaiter only points at the timer
// the waiting coroutine keeps, so copies of it are harmless.
struct SchedulerWait {
    Scheduler *scheduler;
    std::chrono::milliseconds delay;
    std::unique_ptr<TimerHandle> *timer;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        *timer = scheduler->oneShot(delay, [h] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}
};

QCoro::Task<std::optional<ReleaseCheck>> noCheck()
{
    co_return std::nullopt;
}

// The verified file and the private folder it was downloaded into; every failure ignored.
void discardDownload(const QString &folder, const QString &file)
{
    _discard(nullptr, file);
    QDir().rmdir(folder);
}

QString siteWithout(QString base)
{
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

// ---- free rules -----------------------------------------------------------------------------

QString buildUpdatePublicKey()
{
    return QStringLiteral(CORVANE_UPDATE_PUBLIC_KEY);
}

bool isUsablePublicKey(const QString &key)
{
    const std::optional<QByteArray> bytes = install_detail::strictBase64(key);
    return bytes && bytes->size() == 32;
}

UpdateInstallMode updateInstallModeFor(const AppBuildInfo &build, bool nativeAvailable, const QString &publicKey)
{
    if (build.storeChannel != StoreChannel::direct)
        return UpdateInstallMode::none;
    if (build.platform == QLatin1String("macos"))
        return nativeAvailable ? UpdateInstallMode::sparkle : UpdateInstallMode::none;
    if (build.platform == QLatin1String("windows"))
        return isUsablePublicKey(publicKey) ? UpdateInstallMode::windowsInstaller : UpdateInstallMode::none;
    if (build.platform == QLatin1String("linux"))
        return isUsablePublicKey(publicKey) ? UpdateInstallMode::linuxArchive : UpdateInstallMode::none;
    return UpdateInstallMode::none;
}

bool isBusyPhase(UpdateInstallPhase phase)
{
    return phase == UpdateInstallPhase::downloading || phase == UpdateInstallPhase::verifying
        || phase == UpdateInstallPhase::restarting;
}

bool UpdatePrefs::allowsPrompt(const QString &version, Timestamp now) const
{
    if (skippedVersion && *skippedVersion == version)
        return false;
    if (!snoozedVersion || *snoozedVersion != version)
        return true;
    if (snoozedUntil && now < *snoozedUntil)
        return false;
    return true;
}

bool shouldPromptAtStartup(const ReleaseCheck &check, const UpdatePrefs &prefs, Timestamp now)
{
    if (!check.latest || !check.updateAvailable)
        return false;
    if (check.required)
        return true;
    return prefs.allowsPrompt(check.latest->version, now);
}

// ---- the controller -------------------------------------------------------------------------

UpdateController::UpdateController(Options options, QObject *parent)
    : QObject(parent)
    , m_build(options.build.value_or(AppBuildInfo::current()))
    , m_publicKey(options.publicKey.value_or(buildUpdatePublicKey()))
    , m_http(options.http ? std::move(options.http) : UpdateHttpClient::forBuild())
    , m_native(options.native ? std::move(options.native) : std::make_unique<NoNativeUpdater>())
    , m_preferences(options.preferences)
    , m_applierFactory(options.applierFactory ? std::move(options.applierFactory) : &UpdateController::_defaultApplier)
    , m_downloadDirFactory(options.downloadDirFactory ? std::move(options.downloadDirFactory)
                                                      : &UpdateController::_defaultDownloadDir)
    , m_quit(options.quit ? std::move(options.quit) : &UpdateController::_defaultQuit)
    , m_openUrl(options.openUrl ? std::move(options.openUrl) : UrlOpener(&openExternalLink))
    , m_clock(options.clock ? options.clock : &Clock::system())
    , m_scheduler(options.scheduler ? options.scheduler : &Scheduler::qt())
    , m_downloadPage(siteWithout(options.siteBase.isEmpty() ? QStringLiteral(CORVANE_SITE_BASE) : options.siteBase)
                         + QStringLiteral("/download"),
                     QUrl::StrictMode)
{
    const QString base = options.serviceBase.isEmpty() ? QStringLiteral(CORVANE_API_BASE) : options.serviceBase;
    m_fetcher = std::make_unique<HttpReleaseFetcher>(m_http, base);
}

UpdateController::~UpdateController() = default;

UpdateController &UpdateController::shared()
{
    // Never destroyed: it lives as long as the process, with its HTTP client.
    static UpdateController *const instance = [] {
        Options options;
        options.preferences = sharedPreferences();
        return new UpdateController(std::move(options));
    }();
    return *instance;
}

void UpdateController::setSharedPreferences(Preferences *preferences)
{
    sharedPreferences() = preferences;
}

int UpdateController::percentOf(qint64 received, qint64 total)
{
    if (total <= 0)
        return 0;
    return int(std::clamp<qint64>(received * 100 / total, 0, 100));
}

bool UpdateController::busy() const
{
    return isBusyPhase(m_phase);
}

UpdateInstallMode UpdateController::mode()
{
    if (!m_mode)
        m_mode = updateInstallModeFor(m_build, m_native->available(), m_publicKey);
    return *m_mode;
}

void UpdateController::_set(UpdateInstallPhase phase, std::optional<qint64> received, std::optional<qint64> total,
                            std::optional<UpdateFailure> failure)
{
    m_phase = phase;
    if (received)
        m_received = *received;
    if (total)
        m_total = *total;
    m_failure = failure;
    Q_EMIT changed();
}

bool UpdateController::_fail(UpdateFailure failure)
{
    _set(UpdateInstallPhase::failed, std::nullopt, std::nullopt, failure);
    return false;
}

void UpdateController::reset()
{
    if (busy())
        return;
    _set(UpdateInstallPhase::idle, 0, 0, std::nullopt);
}

// ---- checks ---------------------------------------------------------------------------------

QCoro::Task<std::optional<ReleaseCheck>> UpdateController::check()
{
    return checkFor(QPointer<UpdateController>(this));
}

QCoro::Task<std::optional<ReleaseCheck>> UpdateController::checkFor(QPointer<UpdateController> self)
{
    if (!self || !self->enabled())
        co_return std::nullopt;
    std::optional<ReleaseCheck> result;
    try {
        auto fetching = self->m_fetcher->fetch(self->m_build);
        ReleaseCheck answer = co_await std::move(fetching);
        result = std::move(answer);
    } catch (const std::exception &e) {
        logLine("update check failed: " + describeError(e));
    } catch (...) {
        logLine(std::string("update check failed"));
    }
    if (!self || !result)
        co_return std::nullopt;
    self->m_lastCheck = result;
    Q_EMIT self->changed();
    co_return result;
}

QCoro::Task<std::optional<ReleaseCheck>> UpdateController::menuCheck()
{
    if (enabled() && mode() == UpdateInstallMode::sparkle) {
        // The native updater checks and shows its own interface.
        m_native->checkInBackground();
        return noCheck();
    }
    return check();
}

QCoro::Task<std::optional<ReleaseInfo>> UpdateController::startupCheck()
{
    return startupCheckFor(QPointer<UpdateController>(this));
}

QCoro::Task<std::optional<ReleaseInfo>> UpdateController::startupCheckFor(QPointer<UpdateController> self)
{
    if (!self || !self->enabled() || self->mode() == UpdateInstallMode::sparkle)
        co_return std::nullopt;
    auto checking = self->check();
    const std::optional<ReleaseCheck> checked = co_await std::move(checking);
    if (!self || !checked)
        co_return std::nullopt;
    const UpdatePrefs prefs = self->_readPrefs();
    if (!shouldPromptAtStartup(*checked, prefs, self->m_clock->now()))
        co_return std::nullopt;
    std::optional<ReleaseInfo> offer = checked->latest;
    co_return offer;
}

// ---- the stored choices ---------------------------------------------------------------------

UpdatePrefs UpdateController::_readPrefs() const
{
    if (!m_preferences)
        return {};
    try {
        UpdatePrefs prefs;
        if (const std::optional<QVariant> stored = m_preferences->value(QString::fromLatin1(kSnoozedKey))) {
            if (stored->typeId() != QMetaType::QString && stored->typeId() != QMetaType::QByteArray)
                return {};
            const std::string text = utf8(stored->toString());
            const Json snooze = parseJson(text);
            if (snooze.is_discarded()) // not JSON, or nested past the bound: the whole choice set is unreadable
                throw FormatException("snooze choice is not JSON");
            if (snooze.is_object()) {
                if (const Json *v = jsonMember(snooze, "version"); v && v->is_string())
                    prefs.snoozedVersion = qstr(v->get_ref<const std::string &>());
                if (const Json *u = jsonMember(snooze, "until"))
                    prefs.snoozedUntil = parseIsoTime(u->is_string() ? u->get_ref<const std::string &>() : dumpCompact(*u));
            }
        }
        if (const std::optional<QVariant> stored = m_preferences->value(QString::fromLatin1(kSkippedVersionKey))) {
            if (stored->typeId() != QMetaType::QString && stored->typeId() != QMetaType::QByteArray)
                return {};
            prefs.skippedVersion = stored->toString();
        }
        return prefs;
    } catch (const std::exception &e) {
        logLine("update choices unreadable: " + std::string(errorTypeName(e)));
        return {};
    }
}

void UpdateController::later(const ReleaseInfo &release)
{
    if (!m_preferences)
        return;
    Json snooze = Json::object();
    snooze["version"] = utf8(release.version);
    snooze["until"] = formatIsoTime(m_clock->now() + kSnoozeDuration);
    m_preferences->setValue(QString::fromLatin1(kSnoozedKey), qstr(dumpCompact(snooze)));
}

void UpdateController::skip(const ReleaseInfo &release)
{
    if (!m_preferences)
        return;
    m_preferences->setValue(QString::fromLatin1(kSkippedVersionKey), release.version);
}

// ---- installing -----------------------------------------------------------------------------

QCoro::Task<bool> UpdateController::installable(ReleaseInfo release)
{
    const UpdateInstallMode m = mode();
    const bool inPlace = (m == UpdateInstallMode::windowsInstaller || m == UpdateInstallMode::linuxArchive)
        && release.complete() && m_applierFactory(m) != nullptr;
    co_return inPlace;
}

QCoro::Task<void> UpdateController::openDownloadPage()
{
    return open(m_openUrl, m_downloadPage);
}

QCoro::Task<void> UpdateController::open(UrlOpener opener, QUrl url)
{
    try {
        auto opening = opener(std::move(url));
        co_await std::move(opening);
    } catch (...) {
        // Opening a page never reports a failure.
    }
}

QCoro::Task<bool> UpdateController::install(ReleaseInfo release)
{
    return installFor(QPointer<UpdateController>(this), std::move(release));
}

QCoro::Task<bool> UpdateController::installFor(QPointer<UpdateController> self, ReleaseInfo release)
{
    if (!self || self->busy() || self->m_preparing || !self->enabled())
        co_return false;
    const UpdateInstallMode mode = self->mode();
    if (mode == UpdateInstallMode::sparkle) {
        self->m_native->installNow();
        co_return false;
    }
    std::unique_ptr<UpdateApplier> applier = self->m_applierFactory(mode);
    if (!applier || !release.complete()) {
        auto opening = self->openDownloadPage();
        co_await std::move(opening);
        co_return false;
    }

    self->m_preparing = true;
    auto checking = applier->canApply();
    const bool canApply = co_await std::move(checking);
    if (!self)
        co_return false;
    self->m_preparing = false;
    if (!canApply)
        co_return self->_fail(UpdateFailure::notWritable);

    self->_set(UpdateInstallPhase::downloading, 0, *release.size, std::nullopt);
    // One notification per whole percent, not per block of data; the first always notifies.
    auto lastPercent = std::make_shared<int>(-1);
    ProgressFn progress = [self, lastPercent](qint64 received, qint64 total) {
        const int p = percentOf(received, total);
        if (!self || p == *lastPercent)
            return;
        *lastPercent = p;
        self->_set(UpdateInstallPhase::downloading, received, total, std::nullopt);
    };

    std::optional<UpdateFailure> failure;
    QString folder;
    QString file; // set once the download has been verified
    try {
        folder = self->m_downloadDirFactory(release);
        DownloadPlan plan{folder, self->m_publicKey, self->m_build.platform};
        auto downloading = downloadVerifiedUpdate(self->m_http, std::move(plan), std::move(progress), release);
        file = co_await std::move(downloading);
        if (self) {
            self->_set(UpdateInstallPhase::verifying);
            auto applying = applier->apply(file, release);
            co_await std::move(applying);
        }
    } catch (const UpdateInstallException &e) {
        logLine("update not installed: " + e.describe());
        failure = e.failure();
    } catch (const std::exception &e) {
        logLine("update not installed: " + describeError(e));
        failure = UpdateFailure::launch;
    } catch (...) {
        failure = UpdateFailure::launch;
    }
    // The Windows installer is started from the downloaded file after this program has ended,
    // so that file stays; the Linux archive has been unpacked, and after a failure nothing
    // will read the file again.
    const bool installerReadsIt = self && !failure && mode == UpdateInstallMode::windowsInstaller;
    if (!file.isEmpty() && !installerReadsIt)
        discardDownload(folder, file);
    if (!self)
        co_return false;
    if (failure)
        co_return self->_fail(*failure);

    self->_set(UpdateInstallPhase::restarting);
    std::unique_ptr<TimerHandle> timer;
    SchedulerWait pause{self->m_scheduler, kRestartDelay, &timer};
    co_await pause;
    if (!self)
        co_return false;
    const QuitFn quit = self->m_quit;
    quit();
    co_return true;
}

// ---- defaults -------------------------------------------------------------------------------

std::unique_ptr<UpdateApplier> UpdateController::_defaultApplier(UpdateInstallMode mode)
{
    // The program's own file, its links resolved: the folder swapped or the signer compared
    // is the real one.
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    switch (mode) {
    case UpdateInstallMode::windowsInstaller: {
        WindowsUpdateApplier::Options o;
        o.executable = exe;
        return std::make_unique<WindowsUpdateApplier>(std::move(o));
    }
    case UpdateInstallMode::linuxArchive: {
        LinuxUpdateApplier::Options o;
        o.executable = exe;
        o.clock = &Clock::system();
        return std::make_unique<LinuxUpdateApplier>(std::move(o));
    }
    case UpdateInstallMode::none:
    case UpdateInstallMode::sparkle: break;
    }
    return nullptr;
}

QString UpdateController::_defaultDownloadDir(const ReleaseInfo &release)
{
    const SecretBytes random = randomBytes(8);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-update-") + folderSafeVersion(release.version)
                                           + QLatin1Char('-') + QString::fromStdString(toHex(random.span())));
}

void UpdateController::_defaultQuit()
{
    QCoreApplication::exit(0);
}

} // namespace corvane
