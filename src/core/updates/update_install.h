#pragma once
// From a release of the feed to a verified file on disk, and from that file to the platform's
// installer.
//
// Before a byte is fetched, the release's Ed25519 signature over its signed manifest (platform,
// version, build, SHA-256 and size) is verified with the build's update-signing key; the file
// is then accepted only with exactly the announced size and digest. It is written into a fresh
// private folder (mode 0700, created exclusively) as a new file (0600, O_EXCL), so nothing
// another local user planted can be followed or swapped in.
//
// Windows: the installer's Authenticode signer must match the running program's; a hidden,
// detached PowerShell waits for this process to end and starts the installer silently.
// Linux: the program's folder (a bundle, marked by ".corvane-bundle") is swapped with the one
// in the archive, and a detached shell restarts the program once this process has ended.
//
// Outside programs are started by absolute path with argument lists, never through a shell
// command line built from input; variables are added to the inherited environment.

#include "core/base/errors.h"
#include "core/base/task.h"
#include "core/updates/app_updates.h"
#include "platform/clock.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

class QFile;

namespace corvane {

enum class UpdateFailure { incomplete, signature, download, checksum, notWritable, authenticode, extract, launch };

// "incomplete", "signature", ..., "notWritable", ...
const char *updateFailureName(UpdateFailure failure);

// The one failure of an installation: its kind and a message (may be empty). what() is
// "<kind>" or "<kind>: <message>", so describe() reads "UpdateInstallException(download: HTTP 404)".
class UpdateInstallException : public CorvaneError {
public:
    explicit UpdateInstallException(UpdateFailure failure, std::string message = {});
    const char *typeName() const noexcept override { return "UpdateInstallException"; }
    UpdateFailure failure() const noexcept { return m_failure; }
    const std::string &message() const noexcept { return m_message; }

private:
    UpdateFailure m_failure;
    std::string m_message;
};

// Hands a verified file to the platform's installer.
class UpdateApplier {
public:
    virtual ~UpdateApplier() = default;
    virtual QCoro::Task<bool> canApply() = 0;
    // Fails only with UpdateInstallException, except where a step says otherwise.
    virtual QCoro::Task<void> apply(QString file, ReleaseInfo release) = 0;
};

// ---- processes ------------------------------------------------------------------------------

using ProcessEnvironment = std::vector<std::pair<QString, QString>>;

struct ProcessResult {
    int exitCode = 0; // a crash, a kill or a time-out reads as a non-zero code
    QString standardOutput;
    QString standardError;
};

// How the appliers start outside programs; tests give fakes that record the calls.
struct ProcessOps {
    // Runs to completion (`_run`). A program that cannot be started fails with IoError.
    std::function<QCoro::Task<ProcessResult>(QString program, QStringList arguments, ProcessEnvironment env)> run;
    // Starts and leaves it running past this process (`_startDetached`). Returns once the
    // process has started, without an event-loop turn; throws IoError when it cannot start.
    std::function<void(QString program, QStringList arguments, ProcessEnvironment env)> startDetached;

    // _run and _startDetached over QProcess.
    static ProcessOps system();
};

// Runs `program` to its end without blocking the event loop; one still running after `limit`
// is killed and reads as exit code 1.
QCoro::Task<ProcessResult> _run(QString program, QStringList arguments, ProcessEnvironment env,
                                std::chrono::milliseconds limit = std::chrono::minutes(5));
void _startDetached(QString program, QStringList arguments, ProcessEnvironment env);

// ---- the signed manifest --------------------------------------------------------------------

// Six lines, each ended by "\n": "corvane-update-v1", "platform=..", "version=.." (as sent),
// "build=.." (0 when none), "sha256=.." (lower case), "size=..".
QString updateManifest(std::optional<std::int64_t> build, const QString &sha256, std::int64_t size,
                       const QString &version, const QString &platform = AppBuildInfo::current().platform);

// Whether `signature` (base64, trimmed) is an Ed25519 signature of `message` by `publicKey`
// (base64, trimmed). False without verifying unless they decode to 64 and 32 bytes; false on
// any failure.
[[nodiscard]] bool verifyEd25519(const QByteArray &message, const QString &signature, const QString &publicKey);

// ---- the verified download ------------------------------------------------------------------

using ProgressFn = std::function<void(qint64 received, qint64 total)>;

// What a download needs besides the release.
struct DownloadPlan {
    QString folder;    // made here, exclusively, with mode 0700; must not exist yet
    QString publicKey; // the update-signing key
    QString platform = AppBuildInfo::current().platform;
};

// A version as it enters a folder name: trimmed, every character outside [A-Za-z0-9._-] as
// "_" (Windows drops trailing blanks and dots from names; a "/" would leave the folder).
QString folderSafeVersion(const QString &version);

// The file name for a download address: its decoded last path segment with every character
// outside [A-Za-z0-9._-] as "_"; "corvane-update" when that is empty or only dots.
QString downloadFileName(const QUrl &url);

// Downloads the release into plan.folder and answers the file's path. Fails with
// UpdateInstallException: incomplete, signature (before anything is made or sent), download
// ("HTTP <status>", "timed out", the transport's or the file's error), checksum ("larger than
// announced" at the block that crosses the size, "" for a short body or another digest). A
// failure to make the folder passes on unwrapped (IoError). On every failure the file and the
// folder are gone.
QCoro::Task<QString> downloadVerifiedUpdate(std::shared_ptr<UpdateHttpClient> client, DownloadPlan plan,
                                            ProgressFn onProgress, ReleaseInfo release);

// Closes the writer, then deletes the file when it exists; every failure ignored.
void _discard(QFile *writer, const QString &file);

// ---- Windows --------------------------------------------------------------------------------

struct AuthenticodeInfo {
    QString status;  // "Valid", "NotSigned", ... or "UnknownError"
    QString subject; // the signer certificate's subject; may be empty

    bool valid() const { return status == QLatin1String("Valid"); }
    bool isUnsigned() const { return status == QLatin1String("NotSigned"); }
};

// A validly signed program accepts only an installer validly signed by the same subject; any
// other program accepts an unsigned or a validly signed installer.
bool authenticodeAccepts(const AuthenticodeInfo &candidate, const AuthenticodeInfo &current);

// "<system folder>\WindowsPowerShell\v1.0\powershell.exe": never looked up by name, which
// would try the program's and the current folder first.
QString systemPowerShellPath();

class WindowsUpdateApplier final : public UpdateApplier {
public:
    static const char *const kQueryScript;
    static const char *const kHandOffScript;

    struct Options {
        QString executable; // the running program
        ProcessOps processes = ProcessOps::system();
        QString powerShell = systemPowerShellPath();
        std::function<QString(const char *name)> environment; // defaults to the process's
        qint64 pid = 0;                                       // 0: this process
    };
    explicit WindowsUpdateApplier(Options options);

    QCoro::Task<bool> canApply() override;
    QCoro::Task<void> apply(QString installer, ReleaseInfo release) override;

    // The query's status and subject; "UnknownError" when PowerShell exits with another code
    // than 0. A PowerShell that cannot start fails with IoError.
    QCoro::Task<AuthenticodeInfo> authenticode(QString path);
    // "/ALLUSERS" for a program under Program Files (any of its three variables), else
    // "/CURRENTUSER".
    QString _scope() const;
    // The switches handed to the installer, its log next to it.
    static QString installerArguments(const QString &scope, const QString &installer);

private:
    Options m;
};

// ---- Linux ----------------------------------------------------------------------------------

// Marks a folder as a bundle this program may replace as a whole.
inline constexpr const char *kBundleMarker = ".corvane-bundle";

// "/usr/bin/tar", else "/bin/tar".
QString systemTarPath();

class LinuxUpdateApplier final : public UpdateApplier {
public:
    using RenameFn = std::function<std::error_code(const QString &from, const QString &to)>;

    struct Options {
        QString executable; // the running program, its links resolved
        ProcessOps processes = ProcessOps::system();
        Clock *clock = &Clock::system();
        qint64 pid = 0; // 0: this process
        QString tar = systemTarPath();
        RenameFn rename;       // defaults to the file system's
        QString home;          // defaults to the user's home folder
    };
    explicit LinuxUpdateApplier(Options options);

    // True only for a bundle: the folder holds the program and the marker, is none of "/",
    // the home folder and the system's program folders, and its parent takes a new file.
    QCoro::Task<bool> canApply() override;
    QCoro::Task<void> apply(QString archive, ReleaseInfo release) override;

    QString _bundle() const;  // the folder that holds the program
    QString _root() const;    // its parent
    QString _exeName() const; // the program's file name
    // "<staging>/bundle" when acceptable, else the first "<D>/bundle" that is, over the
    // staging folder's directories by name; none otherwise.
    std::optional<QString> _findBundle(const QString &staging) const;
    // Deletes the folder with its content; a link goes as a link. Failures are ignored.
    static void _cleanup(const QString &folder);

    // The restart script: waits for CV_PID to end, removes CV_OLD, then becomes CV_EXE.
    static const char *const kRestartScript;

private:
    bool acceptable(const QString &folder) const;
    bool isProtectedFolder(const QString &canonical) const;

    Options m;
};

} // namespace corvane
