#include "core/updates/update_install.h"

#include "core/net/http_answer.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QCoroTimer>
#include <QRegularExpression>
#include <QTimer>

#include <sodium.h>

#include <algorithm>
#include <exception>
#include <filesystem>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace corvane {

namespace {

namespace fs = std::filesystem;

constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

std::string describe(const QString &text)
{
    return text.toStdString();
}

fs::path fsPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// A Windows path with backslashes, for the texts handed to PowerShell and the installer.
QString windowsPath(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path;
}

QString windowsFolderOf(const QString &path)
{
    const QString p = windowsPath(path);
    const qsizetype cut = p.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? QString() : p.left(cut);
}

qint64 pidOr(qint64 pid)
{
    return pid != 0 ? pid : QCoreApplication::applicationPid();
}

QProcessEnvironment environmentWith(const ProcessEnvironment &vars)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[key, value] : vars)
        env.insert(key, value);
    return env;
}

// Creates `folder` (its parents as needed) as a new private folder; an entry already in its
// place, a link included, is an error and is left alone.
void makePrivateFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!QDir().mkpath(info.absolutePath()))
        throw IoError("cannot create the folder " + describe(info.absolutePath()));
    if (info.exists() || info.isSymLink())
        throw IoError("the download folder already exists: " + describe(folder));
    if (!QDir().mkdir(folder, kPrivateFolder))
        throw IoError("cannot create the download folder " + describe(folder));
}

// One download under way: the file, the running digest and count, and why it stopped.
struct Transfer {
    QString path;
    QFile file;
    crypto_hash_sha256_state digest{};
    qint64 received = 0;
    qint64 size = 0;
    qint64 blockSize = 1;
    ProgressFn progress;
    bool started = false; // the 200 answer arrived and the file is open
    bool timedOut = false;
    std::optional<UpdateInstallException> failure;

    void fail(UpdateInstallException e)
    {
        if (!failure)
            failure = std::move(e);
    }

    // Status and headers: only 200 opens the file.
    void begin(QNetworkReply *reply)
    {
        if (started || failure)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        if (status.toInt() != 200) {
            fail(UpdateInstallException(UpdateFailure::download, "HTTP " + std::to_string(status.toInt())));
            return;
        }
        file.setFileName(path);
        // O_EXCL: nothing that appeared in the private folder meanwhile is followed.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) {
            fail(UpdateInstallException(UpdateFailure::download, "cannot write " + describe(path) + ": "
                                                                     + describe(file.errorString())));
            return;
        }
        started = true;
        if (progress)
            progress(0, size);
    }

    // Hashes and writes `bytes` block by block; false once the transfer has failed.
    bool take(const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size(); at += blockSize) {
            const qsizetype n = std::min<qsizetype>(blockSize, bytes.size() - at);
            received += n;
            if (received > size) {
                fail(UpdateInstallException(UpdateFailure::checksum, "larger than announced"));
                return false;
            }
            crypto_hash_sha256_update(&digest, reinterpret_cast<const unsigned char *>(bytes.constData() + at),
                                      static_cast<unsigned long long>(n));
            if (file.write(bytes.constData() + at, n) != n) {
                fail(UpdateInstallException(UpdateFailure::download, describe(file.errorString())));
                return false;
            }
            if (progress)
                progress(received, size);
        }
        return true;
    }

    // Reads what has arrived, in blocks of at most blockSize bytes.
    bool drain(QNetworkReply *reply)
    {
        while (reply->bytesAvailable() > 0) {
            const QByteArray block = reply->read(std::min<qint64>(blockSize, reply->bytesAvailable()));
            if (block.isEmpty())
                break;
            if (!take(block))
                return false;
        }
        return true;
    }
};

} // namespace

QString folderSafeVersion(const QString &version)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString s = version.trimmed();
    s.replace(unsafe, QStringLiteral("_"));
    return s;
}

// ---- failures -------------------------------------------------------------------------------

const char *updateFailureName(UpdateFailure failure)
{
    switch (failure) {
    case UpdateFailure::incomplete: return "incomplete";
    case UpdateFailure::signature: return "signature";
    case UpdateFailure::download: return "download";
    case UpdateFailure::checksum: return "checksum";
    case UpdateFailure::notWritable: return "notWritable";
    case UpdateFailure::authenticode: return "authenticode";
    case UpdateFailure::extract: return "extract";
    case UpdateFailure::launch: return "launch";
    }
    return "launch";
}

UpdateInstallException::UpdateInstallException(UpdateFailure failure, std::string message)
    : CorvaneError(message.empty() ? std::string(updateFailureName(failure))
                                   : std::string(updateFailureName(failure)) + ": " + message)
    , m_failure(failure)
    , m_message(std::move(message))
{
}

// ---- processes ------------------------------------------------------------------------------

ProcessOps ProcessOps::system()
{
    ProcessOps ops;
    ops.run = [](QString program, QStringList arguments, ProcessEnvironment env) {
        return _run(std::move(program), std::move(arguments), std::move(env));
    };
    ops.startDetached = &_startDetached;
    return ops;
}

QCoro::Task<ProcessResult> _run(QString program, QStringList arguments, ProcessEnvironment env,
                                std::chrono::milliseconds limit)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environmentWith(env));
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    // Started, or failed to start (a missing program is reported from the event loop). The
    // state is looked at every few milliseconds: the signals that tell it (stateChanged,
    // started) carry Qt's private-signal tag, which an awaited signal would bind to null.
    while (process.state() == QProcess::Starting) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await std::move(pause);
    }
    if (process.state() != QProcess::Running)
        throw IoError("cannot start " + describe(program) + ": " + describe(process.errorString()));

    // A program that hangs must not hold the installation forever: past the limit it is
    // killed, and its end reads as a failure.
    bool killed = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &process, [&process, &killed] {
        killed = true;
        process.kill();
    });
    deadline.start(limit);
    auto finishing = qCoro(&process, &QProcess::finished);
    const auto [code, status] = co_await std::move(finishing);
    deadline.stop();
    ProcessResult result;
    result.exitCode = killed ? 1 : status == QProcess::NormalExit ? code : (code != 0 ? code : 1);
    result.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    co_return result;
}

void _startDetached(QString program, QStringList arguments, ProcessEnvironment env)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environmentWith(env));
    process.setStandardInputFile(QProcess::nullDevice());
#if defined(Q_OS_WIN)
    // No console window for the hand-off script.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw IoError("cannot start " + describe(program) + ": " + describe(process.errorString()));
}

// ---- manifest and signature -----------------------------------------------------------------

QString updateManifest(std::optional<std::int64_t> build, const QString &sha256, std::int64_t size,
                       const QString &version, const QString &platform)
{
    return QStringLiteral("corvane-update-v1\n") + QStringLiteral("platform=") + platform + QLatin1Char('\n')
        + QStringLiteral("version=") + version + QLatin1Char('\n') + QStringLiteral("build=")
        + QString::number(build.value_or(0)) + QLatin1Char('\n') + QStringLiteral("sha256=") + sha256.toLower()
        + QLatin1Char('\n') + QStringLiteral("size=") + QString::number(size) + QLatin1Char('\n');
}

bool verifyEd25519(const QByteArray &message, const QString &signature, const QString &publicKey)
{
    if (sodium_init() < 0)
        return false;
    const auto decode = [](const QString &text) -> std::optional<QByteArray> {
        const QString t = text.trimmed();
        // Base64 is ASCII: any other character is not base64 (toLatin1 would make it "?").
        for (QChar c : t)
            if (c.unicode() > 0x7f)
                return std::nullopt;
        auto r = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (r.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
            return std::nullopt;
        return r.decoded;
    };
    const std::optional<QByteArray> key = decode(publicKey);
    const std::optional<QByteArray> sig = decode(signature);
    if (!key || !sig || key->size() != crypto_sign_PUBLICKEYBYTES || sig->size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig->constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char *>(key->constData()))
        == 0;
}

// ---- the verified download ------------------------------------------------------------------

QString downloadFileName(const QUrl &url)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    static const QRegularExpression dotsOnly(QStringLiteral("^\\.*$"));
    // The last segment of the path as sent, then decoded: an encoded "/" stays in the name
    // (and becomes "_"), it never makes a segment of its own.
    const QString encoded = url.path(QUrl::FullyEncoded);
    QString name = QUrl::fromPercentEncoding(encoded.mid(encoded.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    name.replace(unsafe, QStringLiteral("_"));
    if (dotsOnly.match(name).hasMatch())
        return QStringLiteral("corvane-update");
    return name;
}

void _discard(QFile *writer, const QString &file)
{
    if (writer && writer->isOpen())
        writer->close();
    const QFileInfo info(file);
    if (info.exists() || info.isSymLink())
        QFile::remove(file);
}

QCoro::Task<QString> downloadVerifiedUpdate(std::shared_ptr<UpdateHttpClient> client, DownloadPlan plan,
                                            ProgressFn onProgress, ReleaseInfo release)
{
    if (!release.url || release.url->scheme() != QLatin1String("https") || !release.sha256 || !release.size
        || !release.edSignature)
        throw UpdateInstallException(UpdateFailure::incomplete);
    // Nothing is made or sent before the release is known to come from the maker.
    const QString manifest = updateManifest(release.build, *release.sha256, *release.size, release.version, plan.platform);
    if (!verifyEd25519(manifest.toUtf8(), *release.edSignature, plan.publicKey))
        throw UpdateInstallException(UpdateFailure::signature);
    if (sodium_init() < 0)
        throw UpdateInstallException(UpdateFailure::download, "no hash function");

    makePrivateFolder(plan.folder);

    auto transfer = std::make_shared<Transfer>();
    transfer->path = QDir(plan.folder).filePath(downloadFileName(*release.url));
    transfer->size = *release.size;
    transfer->blockSize = std::max<qint64>(1, client->limits().blockSize);
    transfer->progress = std::move(onProgress);
    crypto_hash_sha256_init(&transfer->digest);

    std::exception_ptr error;
    try {
        const UpdateLimits limits = client->limits();
        QNetworkReply *raw = client->network().get(client->request(*release.url));
        OwnedReply reply(raw);
        // The body is taken as it arrives; the reply holds little of it at any time.
        raw->setReadBufferSize(std::max<qint64>(transfer->blockSize * 4, qint64(1) << 20));

        // Headers within one limit, then at most the idle limit between bytes.
        auto *timer = new QTimer(raw);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, raw, [raw, transfer] {
            transfer->timedOut = true;
            raw->abort();
        });
        // Aborting from inside the reply's own signals is deferred: the network stack is not
        // re-entrant. What arrives meanwhile is dropped.
        const auto stop = [raw, timer] {
            timer->stop();
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, transfer, timer, limits, stop] {
            transfer->begin(raw);
            if (transfer->failure)
                stop();
            else
                timer->start(limits.idleTimeout);
        });
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, transfer, timer, limits, stop] {
            if (transfer->failure || transfer->timedOut) {
                raw->readAll();
                return;
            }
            transfer->begin(raw);
            if (transfer->failure || !transfer->started || !transfer->drain(raw)) {
                raw->readAll();
                stop();
                return;
            }
            timer->start(limits.idleTimeout);
        });
        timer->start(limits.headerTimeout);
        co_await raw;
        timer->stop();

        if (transfer->failure)
            throw *transfer->failure;
        if (transfer->timedOut)
            throw UpdateInstallException(UpdateFailure::download, "timed out");
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || isTransportFailure(raw->error()))
            throw UpdateInstallException(UpdateFailure::download, describe(raw->errorString()));
        transfer->begin(raw);
        if (!transfer->failure && transfer->started)
            transfer->drain(raw);
        if (transfer->failure)
            throw *transfer->failure;
        if (!transfer->file.flush())
            throw UpdateInstallException(UpdateFailure::download, describe(transfer->file.errorString()));
        transfer->file.close();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        _discard(&transfer->file, transfer->path);
        QDir().rmdir(plan.folder);
        try {
            std::rethrow_exception(error);
        } catch (const UpdateInstallException &) {
            throw;
        } catch (const std::exception &e) {
            throw UpdateInstallException(UpdateFailure::download, e.what());
        }
    }

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&transfer->digest, digest);
    const QString hex = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
    if (transfer->received != *release.size || hex != release.sha256->toLower()) {
        _discard(&transfer->file, transfer->path);
        QDir().rmdir(plan.folder);
        throw UpdateInstallException(UpdateFailure::checksum);
    }
    co_return transfer->path;
}

// ---- Windows --------------------------------------------------------------------------------

bool authenticodeAccepts(const AuthenticodeInfo &candidate, const AuthenticodeInfo &current)
{
    if (current.valid())
        return candidate.valid() && candidate.subject == current.subject;
    return candidate.isUnsigned() || candidate.valid();
}

QString systemPowerShellPath()
{
#if defined(Q_OS_WIN)
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n > 0 && n <= MAX_PATH)
        return QString::fromWCharArray(folder, int(n)) + QStringLiteral("\\WindowsPowerShell\\v1.0\\powershell.exe");
#endif
    return QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

const char *const WindowsUpdateApplier::kQueryScript =
    "$ErrorActionPreference='Stop'; $s=Get-AuthenticodeSignature -LiteralPath $env:CV_FILE; "
    "Write-Output ([string]$s.Status); "
    "if ($s.SignerCertificate) { Write-Output $s.SignerCertificate.Subject } else { Write-Output '' }";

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
    auto running = m.processes.run(m.powerShell, arguments, {{QStringLiteral("CV_FILE"), windowsPath(path)}});
    const ProcessResult result = co_await std::move(running);
    if (result.exitCode != 0)
        co_return AuthenticodeInfo{QStringLiteral("UnknownError"), QString()};
    const QStringList lines = result.standardOutput.split(lineBreak);
    if (lines.isEmpty())
        co_return AuthenticodeInfo{QStringLiteral("UnknownError"), QString()};
    co_return AuthenticodeInfo{lines.at(0).trimmed(), lines.size() > 1 ? lines.at(1).trimmed() : QString()};
}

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
    return QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /RELAUNCH=1 ") + scope
        + QStringLiteral(" /LOG=\"") + windowsFolderOf(installer) + QStringLiteral("\\install.log\"");
}

QCoro::Task<void> WindowsUpdateApplier::apply(QString installer, ReleaseInfo release)
{
    Q_UNUSED(release);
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
        m.processes.startDetached(m.powerShell, arguments, env);
    } catch (const std::exception &e) {
        throw UpdateInstallException(UpdateFailure::launch, e.what());
    }
}

// ---- Linux ----------------------------------------------------------------------------------

QString systemTarPath()
{
    const QFileInfo usr(QStringLiteral("/usr/bin/tar"));
    return usr.isFile() && usr.isExecutable() ? usr.filePath() : QStringLiteral("/bin/tar");
}

const char *const LinuxUpdateApplier::kRestartScript =
    "while kill -0 \"$CV_PID\" 2>/dev/null; do sleep 0.2; done; rm -rf -- \"$CV_OLD\"; exec \"$CV_EXE\"";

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

QString LinuxUpdateApplier::_bundle() const
{
    const QString exe = m.executable;
    return exe.left(std::max<qsizetype>(exe.lastIndexOf(QLatin1Char('/')), 1));
}

QString LinuxUpdateApplier::_root() const
{
    const QString bundle = _bundle();
    const qsizetype cut = bundle.lastIndexOf(QLatin1Char('/'));
    return cut <= 0 ? QStringLiteral("/") : bundle.left(cut);
}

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
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        if (canonical == QDir::cleanPath(folder) || (!resolved.isEmpty() && canonical == resolved))
            return true;
    }
    return false;
}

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

bool LinuxUpdateApplier::acceptable(const QString &folder) const
{
    const QFileInfo dir(folder);
    if (!dir.isDir() || dir.isSymLink())
        return false;
    const QFileInfo exe(folder + QLatin1Char('/') + _exeName());
    return exe.isFile() && (exe.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
}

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
        error = std::current_exception();
    }
    if (error) {
        _cleanup(staging);
        std::rethrow_exception(error);
    }

    // From the first rename to the start of the restart script nothing waits: no other code
    // of this program runs while the bundle is swapped.
    const QString bundle = _bundle();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m.clock->now().time_since_epoch()).count();
    const QString old = bundle + QStringLiteral(".old-") + QString::number(ms);
    if (const std::error_code ec = m.rename(bundle, old)) {
        _cleanup(staging);
        throw UpdateInstallException(UpdateFailure::launch, ec.message());
    }
    if (const std::error_code ec = m.rename(*found, bundle)) {
        m.rename(old, bundle);
        _cleanup(staging);
        throw UpdateInstallException(UpdateFailure::launch, ec.message());
    }
    _cleanup(staging);

    const ProcessEnvironment env{{QStringLiteral("CV_PID"), QString::number(pidOr(m.pid))},
                                 {QStringLiteral("CV_OLD"), old},
                                 {QStringLiteral("CV_EXE"), bundle + QLatin1Char('/') + _exeName()}};
    try {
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
