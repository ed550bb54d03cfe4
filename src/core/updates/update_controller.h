#pragma once
// The one holder of the update flow for the process: it asks the release feed, decides at
// start-up whether a newer release is offered (the prompt rule), keeps the user's choice to
// skip or postpone a release in the preferences, tells whether a release installs in place,
// and runs the installation: the verified download, the platform's installer, then the end of
// the program 600 ms after the hand-off. A release that cannot be installed in place opens the
// maker's download page instead.
//
// The flow state (phase, bytes, failure) changes only through the operations below, and every
// change emits changed(); so does every successful check. Everything runs on the UI thread.
//
//   idle or failed      install, installable, can apply   downloading (total = announced size)
//   idle or failed      install, cannot apply             failed (notWritable)
//   idle or failed      install, not installable          unchanged; the download page opens
//   downloading         a new whole percent               downloading
//   downloading         downloaded and verified           verifying
//   downloading/verif.  UpdateInstallException            failed (its kind); other error: launch
//   verifying           hand-off done                     restarting; the program ends 600 ms later
//   idle or failed      reset                             idle
//   busy (the three)    install or reset                  unchanged

#include "core/base/task.h"
#include "core/base/timeutil.h"
#include "core/updates/app_updates.h"
#include "core/updates/native_updater.h"
#include "core/updates/update_install.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;
class Preferences;
class Scheduler;

enum class UpdateInstallPhase { idle, downloading, verifying, restarting, failed };
enum class UpdateInstallMode { none, sparkle, windowsInstaller, linuxArchive };

// Downloading, verifying or restarting: an installation under way that nothing may interrupt.
bool isBusyPhase(UpdateInstallPhase phase);

// The preference keys of the two update choices (both texts).
inline constexpr const char *kSkippedVersionKey = "update.skipped_version";
inline constexpr const char *kSnoozedKey = "update.snoozed";
// How long "Later" keeps a release from being offered at start-up.
inline constexpr std::chrono::seconds kSnoozeDuration{259200};

// The stored update choices; the empty value has none of them.
struct UpdatePrefs {
    std::optional<QString> skippedVersion;
    std::optional<QString> snoozedVersion;
    std::optional<Timestamp> snoozedUntil;

    // Versions compare as exact texts: skipped: no; another version postponed: yes; this one
    // postponed and `now` before the end: no; otherwise yes.
    bool allowsPrompt(const QString &version, Timestamp now) const;
};

// The build's update-signing key (empty when the build has none).
QString buildUpdatePublicKey();
// Trimmed, not empty, and standard base64 of exactly 32 bytes.
bool isUsablePublicKey(const QString &key);
UpdateInstallMode updateInstallModeFor(const AppBuildInfo &build, bool nativeAvailable, const QString &publicKey);
// No offer without a newer release; a required one always; otherwise the stored choices.
bool shouldPromptAtStartup(const ReleaseCheck &check, const UpdatePrefs &prefs, Timestamp now);

// What a controller is made with; every member left empty takes the build's own.
struct UpdateControllerOptions {
    using ApplierFactory = std::function<std::unique_ptr<UpdateApplier>(UpdateInstallMode mode)>;
    using DownloadDirFactory = std::function<QString(const ReleaseInfo &release)>;
    using QuitFn = std::function<void()>;
    using UrlOpener = std::function<QCoro::Task<bool>(QUrl url)>;

    std::optional<AppBuildInfo> build;
    QString serviceBase;                   // the cloud service address
    std::optional<QString> publicKey;      // the update-signing key
    std::shared_ptr<UpdateHttpClient> http;
    Preferences *preferences = nullptr;    // none: no stored choices
    ApplierFactory applierFactory;         // _defaultApplier
    DownloadDirFactory downloadDirFactory; // _defaultDownloadDir
    QuitFn quit;                           // _defaultQuit
    UrlOpener openUrl;                     // openExternalLink
    Clock *clock = nullptr;
    Scheduler *scheduler = nullptr;        // the 600 ms before the program ends
    QString siteBase;                      // the maker's web site
    std::unique_ptr<NativeUpdater> native;
};

class UpdateController final : public QObject {
    Q_OBJECT
public:
    using Options = UpdateControllerOptions;
    using ApplierFactory = Options::ApplierFactory;
    using DownloadDirFactory = Options::DownloadDirFactory;
    using QuitFn = Options::QuitFn;
    using UrlOpener = Options::UrlOpener;

    explicit UpdateController(Options options = {}, QObject *parent = nullptr);
    ~UpdateController() override;

    // The process's controller, made on first use and kept until the process ends. It reads
    // and writes the choices in the store given to setSharedPreferences() before that.
    static UpdateController &shared();
    static void setSharedPreferences(Preferences *preferences);

    const AppBuildInfo &build() const { return m_build; }
    const QString &publicKey() const { return m_publicKey; }
    const QUrl &downloadPage() const { return m_downloadPage; }
    bool enabled() const { return m_build.updatesEnabled(); }

    UpdateInstallPhase phase() const { return m_phase; }
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }
    const std::optional<UpdateFailure> &failure() const { return m_failure; }
    const std::optional<ReleaseCheck> &lastCheck() const { return m_lastCheck; }
    // percentOf(received, total).
    int percent() const { return percentOf(m_received, m_total); }
    // received × 100 / total, whole, within 0 to 100; 0 for a total of 0 or less.
    static int percentOf(qint64 received, qint64 total);
    // Downloading, verifying or restarting.
    bool busy() const;

    // Worked out on the first call and kept.
    UpdateInstallMode mode();

    // The feed's answer (kept as lastCheck), or none on any failure; never fails.
    QCoro::Task<std::optional<ReleaseCheck>> check();
    QCoro::Task<std::optional<ReleaseCheck>> menuCheck();
    // The release to offer now, by the prompt rule and the stored choices; never fails.
    QCoro::Task<std::optional<ReleaseInfo>> startupCheck();
    QCoro::Task<bool> installable(ReleaseInfo release);
    // True only when the program is about to end after a hand-off.
    QCoro::Task<bool> install(ReleaseInfo release);
    void skip(const ReleaseInfo &release);
    void later(const ReleaseInfo &release);
    QCoro::Task<void> openDownloadPage();
    // Back to idle unless busy; notifies also when it already was idle.
    void reset();

    // The stored choices; any failure reads as none at all.
    UpdatePrefs _readPrefs() const;

    static std::unique_ptr<UpdateApplier> _defaultApplier(UpdateInstallMode mode);
    // "<temp>/corvane-update-<version>-<random>": a fresh, unpredictable name per install.
    static QString _defaultDownloadDir(const ReleaseInfo &release);
    // Leaves the event loop with exit code 0, so that the application's end runs as usual
    // (a copied secret is wiped from the clipboard, the vault locks).
    static void _defaultQuit();

Q_SIGNALS:
    void changed();

private:
    void _set(UpdateInstallPhase phase, std::optional<qint64> received = std::nullopt,
              std::optional<qint64> total = std::nullopt, std::optional<UpdateFailure> failure = std::nullopt);
    bool _fail(UpdateFailure failure);

    static QCoro::Task<std::optional<ReleaseCheck>> checkFor(QPointer<UpdateController> self);
    static QCoro::Task<std::optional<ReleaseInfo>> startupCheckFor(QPointer<UpdateController> self);
    static QCoro::Task<bool> installFor(QPointer<UpdateController> self, ReleaseInfo release);
    static QCoro::Task<void> open(UrlOpener opener, QUrl url);

    AppBuildInfo m_build;
    QString m_publicKey;
    std::shared_ptr<UpdateHttpClient> m_http;
    std::unique_ptr<ReleaseFetcher> m_fetcher;
    std::unique_ptr<NativeUpdater> m_native;
    Preferences *m_preferences;
    ApplierFactory m_applierFactory;
    DownloadDirFactory m_downloadDirFactory;
    QuitFn m_quit;
    UrlOpener m_openUrl;
    Clock *m_clock;
    Scheduler *m_scheduler;
    QUrl m_downloadPage;

    std::optional<UpdateInstallMode> m_mode;
    std::optional<ReleaseCheck> m_lastCheck;
    UpdateInstallPhase m_phase = UpdateInstallPhase::idle;
    qint64 m_received = 0;
    qint64 m_total = 0;
    std::optional<UpdateFailure> m_failure;
    bool m_preparing = false; // an install between its first test and the download
};

} // namespace corvane
