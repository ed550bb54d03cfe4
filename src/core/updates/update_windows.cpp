// The Windows hand-off: the installer is accepted by its Authenticode signer, then started
// silently by a detached PowerShell once this process has ended.

#include "core/updates/update_install.h"

#include "core/updates/install_support.h"

#include <QRegularExpression>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace corvane {

namespace {

using namespace install_detail;

// A Windows path with backslashes, for the texts handed to PowerShell and the installer.
QString windowsPath(QString path)
{
    // PowerShell and the installer receive backslash paths, so every forward slash is converted.
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path;
}

// Returns the folder part of a path. For example, "C:/a/setup.exe" gives "C:\a". A path with no
// separator gives an empty string.
QString windowsFolderOf(const QString &path)
{
    const QString p = windowsPath(path);
    const qsizetype cut = p.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? QString() : p.left(cut);
}

} // namespace

// ---- Windows --------------------------------------------------------------------------------

bool authenticodeAccepts(const AuthenticodeInfo &candidate, const AuthenticodeInfo &current)
{
    // When the running program has a valid signature, the installer must be valid with the very
    // same subject. Otherwise, an unsigned or any validly signed installer passes.
    if (current.valid())
        return candidate.valid() && candidate.subject == current.subject;
    return candidate.isUnsigned() || candidate.valid();
}

QString systemPowerShellPath()
{
#if defined(Q_OS_WIN)
    wchar_t folder[MAX_PATH + 1] = {};
    // GetSystemDirectoryW returns 0 on failure and a size above MAX_PATH when the buffer is too
    // small. Both cases, and every other platform, fall back to the fixed path.
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n > 0 && n <= MAX_PATH)
        return QString::fromWCharArray(folder, int(n)) + QStringLiteral("\\WindowsPowerShell\\v1.0\\powershell.exe");
#endif
    return QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

// Outputs two lines: the status, then the signer subject or an empty line. The path arrives
// through CV_FILE and -LiteralPath, so no quoting or wildcard expansion applies. 'Stop' turns any
// error into a nonzero exit code.
const char *const WindowsUpdateApplier::kQueryScript =
    "$ErrorActionPreference='Stop'; $s=Get-AuthenticodeSignature -LiteralPath $env:CV_FILE; "
    "Write-Output ([string]$s.Status); "
    "if ($s.SignerCertificate) { Write-Output $s.SignerCertificate.Subject } else { Write-Output '' }";

// Waits for the process named by CV_PID, then starts the installer with the prebuilt argument
// string. Errors are silenced because no one is left to report them to.
const char *const WindowsUpdateApplier::kHandOffScript =
    "$ErrorActionPreference='SilentlyContinue'; Wait-Process -Id ([int]$env:CV_PID); "
    "Start-Process -FilePath $env:CV_SETUP -ArgumentList $env:CV_ARGS";

WindowsUpdateApplier::WindowsUpdateApplier(Options options)
    : m(std::move(options))
{
    if (!m.environment)
        m.environment = [](const char *name) { return qEnvironmentVariable(name); };
}

QCoro::Task<bool> WindowsUpdateApplier::canApply()
{
    // The installer runs after this program has ended and asks for what it needs itself.
    co_return true;
}

QCoro::Task<AuthenticodeInfo> WindowsUpdateApplier::authenticode(QString path)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    const QStringList arguments{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                QStringLiteral("-Command"), QString::fromLatin1(kQueryScript)};
    // The path is passed through the environment for the script to read.
    auto running = m.processes.run(m.powerShell, arguments, {{QStringLiteral("CV_FILE"), windowsPath(path)}});
    const ProcessResult result = co_await std::move(running);
    // A failed query reads as status "UnknownError" with no subject, so it can never match a valid
    // signer.
    if (result.exitCode != 0)
        co_return AuthenticodeInfo{QStringLiteral("UnknownError"), QString()};
    const QStringList lines = result.standardOutput.split(lineBreak);
    if (lines.isEmpty())
        co_return AuthenticodeInfo{QStringLiteral("UnknownError"), QString()};
    co_return AuthenticodeInfo{lines.at(0).trimmed(), lines.size() > 1 ? lines.at(1).trimmed() : QString()};
}

// The scope is /ALLUSERS when the executable's folder lies inside any of the three Program Files
// variables, compared in lower case with trailing backslashes dropped. For example, "C:\Program
// Files\Corvane\app.exe" against "C:\Program Files\" matches.
QString WindowsUpdateApplier::_scope() const
{
    const QString folder = windowsFolderOf(m.executable).toLower();
    for (const char *name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        QString base = windowsPath(m.environment(name)).toLower();
        while (base.endsWith(QLatin1Char('\\')))
            base.chop(1);
        // Inside that folder, not merely a name that begins the same ("Program Files2").
        if (!base.isEmpty() && (folder == base || folder.startsWith(base + QLatin1Char('\\'))))
            return QStringLiteral("/ALLUSERS");
    }
    return QStringLiteral("/CURRENTUSER");
}

QString WindowsUpdateApplier::installerArguments(const QString &scope, const QString &installer)
{
    // The log path is quoted because the installer's folder may contain spaces. The log is written
    // beside the installer.
    return QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /RELAUNCH=1 ") + scope
        + QStringLiteral(" /LOG=\"") + windowsFolderOf(installer) + QStringLiteral("\\install.log\"");
}

QCoro::Task<void> WindowsUpdateApplier::apply(QString installer, ReleaseInfo release)
{
    Q_UNUSED(release);
    // Both signatures are queried one after the other. The installer is rejected before anything
    // is launched.
    auto queryingSelf = authenticode(m.executable);
    const AuthenticodeInfo current = co_await std::move(queryingSelf);
    auto queryingInstaller = authenticode(installer);
    const AuthenticodeInfo candidate = co_await std::move(queryingInstaller);
    if (!authenticodeAccepts(candidate, current))
        throw UpdateInstallException(UpdateFailure::authenticode, describe(candidate.status));

    const QStringList arguments{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"),
                                QStringLiteral("-Command"), QString::fromLatin1(kHandOffScript)};
    const ProcessEnvironment env{{QStringLiteral("CV_PID"), QString::number(pidOr(m.pid))},
                                 {QStringLiteral("CV_SETUP"), windowsPath(installer)},
                                 {QStringLiteral("CV_ARGS"), installerArguments(_scope(), installer)}};
    try {
        // A start failure is reported as a launch failure, carrying the process error text.
        m.processes.startDetached(m.powerShell, arguments, env);
    } catch (const std::exception &e) {
        throw UpdateInstallException(UpdateFailure::launch, e.what());
    }
}

} // namespace corvane
