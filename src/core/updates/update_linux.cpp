// The Linux hand-off: the archive is unpacked beside the bundle, the bundles are swapped,
// and a detached shell restarts the program once this process has ended.

#include "core/updates/update_install.h"

#include "core/updates/install_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace corvane {

namespace fs = std::filesystem;
using namespace install_detail;

// ---- Linux ----------------------------------------------------------------------------------

QString systemTarPath()
{
    // Prefers /usr/bin/tar when it is an executable regular file. Otherwise it returns /bin/tar
    // without checking that one at all.
    const QFileInfo usr(QStringLiteral("/usr/bin/tar"));
    return usr.isFile() && usr.isExecutable() ? usr.filePath() : QStringLiteral("/bin/tar");
}

// Run by /bin/sh, this script reads every value from the environment (CV_PID, CV_OLD, CV_EXE)
// instead of having paths spliced into its text. Paths with spaces or quotes therefore need no
// quoting. It polls every 0.2 s until the process with CV_PID is gone, then deletes the old bundle
// and replaces the shell with the new executable.
const char *const LinuxUpdateApplier::kRestartScript =
    "while kill -0 \"$CV_PID\" 2>/dev/null; do sleep 0.2; done; rm -rf -- \"$CV_OLD\"; exec \"$CV_EXE\"";

// Any option that was not supplied gets a default here. Rename uses std::filesystem and reports
// failure through the returned error_code instead of throwing.
LinuxUpdateApplier::LinuxUpdateApplier(Options options)
    : m(std::move(options))
{
    if (!m.rename) {
        m.rename = [](const QString &from, const QString &to) {
            std::error_code ec;
            fs::rename(fsPath(from), fsPath(to), ec);
            return ec;
        };
    }
    if (m.home.isEmpty())
        m.home = QDir::homePath();
    if (!m.clock)
        m.clock = &Clock::system();
}

// Returns the folder that holds the executable, everything before its last slash. For example,
// "/opt/cv/app/corvane" gives "/opt/cv/app". The std::max keeps at least one character: "/corvane"
// (cut 0) gives "/", and a path with no slash (cut -1) gives its first character.
QString LinuxUpdateApplier::_bundle() const
{
    const QString exe = m.executable;
    return exe.left(std::max<qsizetype>(exe.lastIndexOf(QLatin1Char('/')), 1));
}

// Returns the parent of the bundle, where the write probe and the staging folder are created. For
// example, "/opt/cv/app" gives "/opt/cv", and "/app" (cut 0) gives "/".
QString LinuxUpdateApplier::_root() const
{
    const QString bundle = _bundle();
    const qsizetype cut = bundle.lastIndexOf(QLatin1Char('/'));
    return cut <= 0 ? QStringLiteral("/") : bundle.left(cut);
}

// With no slash, lastIndexOf gives -1, so mid(0) returns the whole path.
QString LinuxUpdateApplier::_exeName() const
{
    return m.executable.mid(m.executable.lastIndexOf(QLatin1Char('/')) + 1);
}

bool LinuxUpdateApplier::isProtectedFolder(const QString &canonical) const
{
    // Folders that hold more than this program: swapping one would take everything in it.
    const QStringList folders{QStringLiteral("/"), m.home, QStringLiteral("/bin"), QStringLiteral("/sbin"),
                              QStringLiteral("/usr"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin"),
                              QStringLiteral("/usr/local/bin"), QStringLiteral("/opt")};
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        // The canonical path is empty when a folder does not exist. In that case only the cleaned
        // literal is compared, so a bundle reached through a link to /usr still matches.
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        if (canonical == QDir::cleanPath(folder) || (!resolved.isEmpty() && canonical == resolved))
            return true;
    }
    return false;
}

// Every check must pass. The bundle must be a real, unprotected folder that holds the executable
// and the marker, and the root must accept a new file. NewOnly makes the probe fail if a file with
// that pid-based name already exists. Any exception counts as false.
QCoro::Task<bool> LinuxUpdateApplier::canApply()
{
    try {
        const QString bundle = _bundle();
        const QFileInfo info(bundle);
        if (!info.isDir() || isProtectedFolder(info.canonicalFilePath()))
            co_return false;
        if (!QFileInfo(bundle + QLatin1Char('/') + _exeName()).isFile()
            || !QFileInfo::exists(bundle + QLatin1Char('/') + QLatin1String(kBundleMarker)))
            co_return false;
        QFile probe(_root() + QStringLiteral("/.corvane-write-test-") + QString::number(pidOr(m.pid)));
        if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile))
            co_return false;
        probe.close();
        co_return probe.remove();
    } catch (...) {
        co_return false;
    }
}

// The folder must be a real directory, not a link, and must hold the executable name with at least
// one execute bit set.
bool LinuxUpdateApplier::acceptable(const QString &folder) const
{
    const QFileInfo dir(folder);
    if (!dir.isDir() || dir.isSymLink())
        return false;
    const QFileInfo exe(folder + QLatin1Char('/') + _exeName());
    return exe.isFile() && (exe.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
}

// Looks at staging/bundle first, then at one level of subfolders in name order, hidden ones
// included and links skipped. The first acceptable candidate wins. For example, an archive with a
// top folder "corvane-2/bundle" is found on the second pass.
std::optional<QString> LinuxUpdateApplier::_findBundle(const QString &staging) const
{
    const QString direct = staging + QStringLiteral("/bundle");
    if (acceptable(direct))
        return direct;
    const QFileInfoList entries = QDir(staging).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString candidate = entry.filePath() + QStringLiteral("/bundle");
        if (acceptable(candidate))
            return candidate;
    }
    return std::nullopt;
}

void LinuxUpdateApplier::_cleanup(const QString &folder)
{
    // remove_all takes a link itself, never what it points to, at the top and inside.
    std::error_code ec;
    // Errors are ignored, so cleanup never throws and a leftover folder is removed by the next
    // apply.
    fs::remove_all(fsPath(folder), ec);
}

QCoro::Task<void> LinuxUpdateApplier::apply(QString archive, ReleaseInfo release)
{
    auto checking = canApply();
    const bool writable = co_await std::move(checking);
    if (!writable)
        throw UpdateInstallException(UpdateFailure::notWritable);

    // A fresh staging folder: whatever is in its place (a link included) goes first.
    const QString staging = _root() + QStringLiteral("/.corvane-update-") + folderSafeVersion(release.version);
    {
        // remove_all on a path that does not exist reports no error. Only a real failure to clear
        // it stops the update.
        std::error_code ec;
        fs::remove_all(fsPath(staging), ec);
        if (ec)
            throw UpdateInstallException(UpdateFailure::notWritable, ec.message());
        if (!QDir().mkdir(staging, kPrivateFolder))
            throw UpdateInstallException(UpdateFailure::notWritable, "cannot create " + describe(staging));
    }

    std::optional<QString> found;
    std::exception_ptr error;
    try {
        // -C unpacks into staging. --no-same-owner leaves the unpacked files owned by the running
        // user.
        const QStringList arguments{QStringLiteral("-xzf"), archive, QStringLiteral("-C"), staging,
                                    QStringLiteral("--no-same-owner")};
        auto extracting = m.processes.run(m.tar, arguments, {});
        const ProcessResult tar = co_await std::move(extracting);
        if (tar.exitCode != 0)
            throw UpdateInstallException(UpdateFailure::extract, describe(tar.standardError.trimmed()));
        found = _findBundle(staging);
        if (!found)
            throw UpdateInstallException(UpdateFailure::extract, "no bundle");
        // The new bundle stays replaceable by the next update.
        const QString marker = *found + QLatin1Char('/') + QLatin1String(kBundleMarker);
        if (!QFileInfo::exists(marker)) {
            QFile mark(marker);
            if (!mark.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                           QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
                throw UpdateInstallException(UpdateFailure::notWritable,
                                             "cannot mark the new bundle: " + describe(mark.errorString()));
        }
    } catch (...) {
        // The failure is held rather than rethrown here, so the staging folder is removed for
        // every kind of failure before the original exception propagates.
        error = std::current_exception();
    }
    if (error) {
        _cleanup(staging);
        std::rethrow_exception(error);
    }

    // From the first rename to the start of the restart script nothing waits: no other code
    // of this program runs while the bundle is swapped.
    const QString bundle = _bundle();
    // The millisecond suffix gives each attempt its own name for the moved-aside bundle, for
    // example "app.old-12345".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m.clock->now().time_since_epoch()).count();
    const QString old = bundle + QStringLiteral(".old-") + QString::number(ms);
    // If this first rename fails, nothing has moved yet, so removing the staging folder undoes
    // everything.
    if (const std::error_code ec = m.rename(bundle, old)) {
        _cleanup(staging);
        throw UpdateInstallException(UpdateFailure::launch, ec.message());
    }
    // If the second rename fails, the old bundle is renamed back. The result of that rename is not
    // checked.
    if (const std::error_code ec = m.rename(*found, bundle)) {
        m.rename(old, bundle);
        _cleanup(staging);
        throw UpdateInstallException(UpdateFailure::launch, ec.message());
    }
    // The new bundle has already been moved out, so this removes only the rest of the archive.
    _cleanup(staging);

    const ProcessEnvironment env{{QStringLiteral("CV_PID"), QString::number(pidOr(m.pid))},
                                 {QStringLiteral("CV_OLD"), old},
                                 {QStringLiteral("CV_EXE"), bundle + QLatin1Char('/') + _exeName()}};
    try {
        // If the launch fails, the new bundle is moved into the staging path, or deleted in place
        // if that rename fails. Then the old bundle returns and staging is cleared.
        m.processes.startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(kRestartScript)}, env);
    } catch (const std::exception &e) {
        // Nothing will restart the program: put the old bundle back, so that what the user
        // is told ("nothing was changed") holds.
        if (m.rename(bundle, staging))
            _cleanup(bundle);
        m.rename(old, bundle);
        _cleanup(staging);
        throw UpdateInstallException(UpdateFailure::launch, e.what());
    }
}

} // namespace corvane
