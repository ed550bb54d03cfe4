// The signed manifest and its signature, the verified download from the loopback service over
// TLS, the Windows hand-off with a fake process runner, and the Linux bundle swap for real in
// a temporary folder.
#include "core/updates/update_install.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "update_rig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Runs the task to its end and turns the outcome into one string, so a table row can state the
// failure kind and its detail in one column. UpdateInstallException gives its own describe() text,
// any other std::exception goes through describeError, and "none" means the task returned
// normally. Anything not derived from std::exception is not caught here and ends the test.
template <typename T>
std::string failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const UpdateInstallException &e) {
        return e.describe();
    } catch (const std::exception &e) {
        return describeError(e);
    }
    return "none";
}

// Builds n predictable bytes that cycle through 23 characters from the seed. For example, n = 25
// with 'a' gives "a" through "w" and then "ab". The buffer is reserved up front because the loop
// appends one byte at a time.
QByteArray bytesOf(int n, char seed = 'a')
{
    QByteArray b;
    b.reserve(n);
    for (int i = 0; i < n; ++i)
        b.append(char(seed + i % 23));
    return b;
}

// Uses lstat, so a symbolic link reports its own mode rather than its target's. The mode is masked
// with 07777, which keeps only the permission and special bits, so the result can be compared
// straight against 0700 or 0600. A path that cannot be examined gives 0, which never equals an
// expected mode.
mode_t modeOf(const QString &path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Creates the missing parent folders, truncates any earlier content, and applies the permissions
// only after the bytes are written and the file is closed. The ASSERT_TRUE inside this void helper
// returns from the helper only, not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    f.setPermissions(perms);
}

// A missing or unreadable file reads as an empty array, so a failed read shows up as a mismatch
// rather than an exception. It also means an empty file and an absent file look the same here.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The manifest is the text that gets signed, so its exact bytes matter. It is a header line, then
// platform, version, build, sha256 and size, each as key=value with a trailing newline. An absent
// build is written as 0, the version keeps its blanks untrimmed, and a size beyond 32 bits, such
// as 123456789012, is printed in full.
TEST(UpdateManifest, ExactBytes)
{
    EXPECT_EQ(updateManifest(std::nullopt, QStringLiteral("d"), 10, QStringLiteral("1.3.0"), QStringLiteral("windows")),
              QStringLiteral("corvane-update-v1\nplatform=windows\nversion=1.3.0\nbuild=0\nsha256=d\nsize=10\n"));
    EXPECT_EQ(updateManifest(42, QString(64, QLatin1Char('e')), 123456789012, QStringLiteral(" 1.3.0 "), QStringLiteral("linux")),
              QStringLiteral("corvane-update-v1\nplatform=linux\nversion= 1.3.0 \nbuild=42\nsha256=") + QString(64, QLatin1Char('e'))
                  + QStringLiteral("\nsize=123456789012\n"));
    // describe() writes "UpdateInstallException(kind: detail)", or just the kind in parentheses
    // when no detail was given.
    EXPECT_EQ(UpdateInstallException(UpdateFailure::download, "HTTP 404").describe(),
              "UpdateInstallException(download: HTTP 404)");
    EXPECT_EQ(UpdateInstallException(UpdateFailure::notWritable).describe(), "UpdateInstallException(notWritable)");
}

// The signature is made over the manifest's UTF-8 bytes with the test seed and checked against
// testPublicKey(). Blanks and a newline around the signature or the key are still accepted.
TEST(UpdateSignature, Ed25519Table)
{
    const QString key = testPublicKey();
    const QString manifest = updateManifest(7, QString(64, QLatin1Char('a')), 10, QStringLiteral("1.3.0"), QStringLiteral("linux"));
    const QString good = release::signMessage(manifest.toUtf8(), testSeed());
    EXPECT_TRUE(verifyEd25519(manifest.toUtf8(), good, key));
    EXPECT_TRUE(verifyEd25519(manifest.toUtf8(), QStringLiteral("  ") + good + QStringLiteral("\n"), QStringLiteral(" ") + key));

    // A byte changed in any line of the manifest: no longer the signed text.
    const QStringList lines = manifest.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Six lines: the header and the five fields.
    ASSERT_EQ(lines.size(), 6);
    for (int i = 0; i < lines.size(); ++i) {
        QStringList changed = lines;
        QString &line = changed[i];
        // Replaces the last character of one line: '1' becomes '2', and anything else becomes '1',
        // so the line always changes. For example, "version=1.3.0" turns into "version=1.3.1" and
        // "build=7" into "build=1".
        line[line.size() - 1] = line.back() == QLatin1Char('1') ? QLatin1Char('2') : QLatin1Char('1');
        // The trailing newline is added back after the join, so the rejoined text differs from the
        // signed bytes in exactly the one changed character.
        EXPECT_FALSE(verifyEd25519((changed.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), good, key)) << i;
    }

    // The raw signature and key bytes are decoded so the rows below can make versions that have
    // the wrong length but are still valid base64.
    const QByteArray sig = QByteArray::fromBase64(good.toLatin1());
    const QByteArray pk = QByteArray::fromBase64(key.toLatin1());
    struct Row {
        const char *name;
        QString signature;
        QString key;
    };
    // Each row breaks exactly one input: a signature one byte short or long (a valid one is 64
    // bytes), a key one byte short (a valid one is 32), text that is not base64, a non-ASCII
    // character at index 10, an empty value, or a well-formed key that does not match. Every row
    // must simply give false.
    const Row rows[] = {
        {"signature of 63 bytes", QString::fromLatin1(sig.left(63).toBase64()), key},
        {"signature of 65 bytes", QString::fromLatin1((sig + 'x').toBase64()), key},
        {"signature not base64", QStringLiteral("not*base64!"), key},
        {"signature with a non-ASCII letter", good.left(10) + QChar(0x00e9) + good.mid(11), key},
        {"empty signature", QString(), key},
        {"key of 31 bytes", good, QString::fromLatin1(pk.left(31).toBase64())},
        {"key not base64", good, QStringLiteral("?")},
        {"empty key", good, QString()},
        {"another key", good, QString::fromLatin1(QByteArray(32, '\x01').toBase64())},
    };
    for (const Row &r : rows)
        EXPECT_FALSE(verifyEd25519(manifest.toUtf8(), r.signature, r.key)) << r.name;
}

// A seed file may hold '#' comment lines, blank lines, CRLF line ends and blanks around the seed.
// It must hold exactly one base64 line that decodes to 32 bytes.
TEST(UpdateSignature, SeedFiles)
{
    const QByteArray seed = QByteArray(32, '\x07').toBase64();
    struct Row {
        const char *name;
        QByteArray text;
        bool reads;
    };
    const Row rows[] = {
        {"comments, blanks and CRLF around the seed", "# test seed\r\n\r\n  " + seed + "  \r\n# end\r\n", true},
        {"the seed as the last line without a break", "# one\n" + seed, true},
        {"two seed lines", seed + "\n" + seed + "\n", false},
        {"comments only", "# nothing\n\n", false},
        {"a seed of 31 bytes", QByteArray(31, '\x07').toBase64() + "\n", false},
        {"not base64", "not*base64!\n", false},
    };
    // One temporary folder serves every row: each row truncates and rewrites the same seed.txt.
    const QTemporaryDir dir;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = dir.filePath(QStringLiteral("seed.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(r.text);
        file.close();
        if (r.reads) {
            // Compares the public keys derived from the two secrets, so a seed read from the file
            // has to equal the seed decoded straight from its base64 text.
            EXPECT_EQ(release::publicKeyOf(release::readSeedFile(path)),
                      release::publicKeyOf(secretFromBase64(std::string_view(seed.constData(), std::size_t(seed.size())))));
        } else {
            // Malformed content throws CorvaneError, while a file that does not exist throws the
            // more specific IoError, as the check after the loop shows.
            EXPECT_THROW(release::readSeedFile(path), CorvaneError);
        }
    }
    EXPECT_THROW(release::readSeedFile(dir.filePath(QStringLiteral("missing.txt"))), IoError);
}

// The name is the last path segment after percent-decoding, with the query and fragment dropped.
// Each character outside the kept set becomes one '_'. For example, "My%20Setup%20(x64).exe"
// becomes "My_Setup__x64_.exe", and "caf%C3%A9" becomes "caf_" because é is one character. An
// empty segment, ".", "..", or their encoded forms fall back to "corvane-update". An encoded '/'
// or '\' turns into '_', so "a%2F..%2Fb" stays a single name.
TEST(UpdateDownloadNames, FileNames)
{
    struct Row {
        const char *url;
        const char *name;
    };
    const Row rows[] = {
        {"https://h.test/r/corvane-1.3.0-linux.tar.gz", "corvane-1.3.0-linux.tar.gz"},
        {"https://h.test/r/", "corvane-update"},
        {"https://h.test", "corvane-update"},
        {"https://h.test/r/My%20Setup%20(x64).exe", "My_Setup__x64_.exe"},
        {"https://h.test/r/..", "corvane-update"},
        {"https://h.test/r/.", "corvane-update"},
        {"https://h.test/r/%2E%2E", "corvane-update"},
        {"https://h.test/r/a%2F..%2Fb", "a_.._b"},
        {"https://h.test/r/a%5C..%5Cb", "a_.._b"},
        {"https://h.test/r/setup.exe?x=1#y", "setup.exe"},
        {"https://h.test/r/caf%C3%A9.tgz", "caf_.tgz"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(downloadFileName(QUrl(QString::fromLatin1(r.url))), QString::fromLatin1(r.name)) << r.url;
}

// Each test gets a loopback update service and a download folder path nested under a temporary
// "tmp" folder. The download folder does not exist beforehand, and a successful download leaves it
// in place.
class UpdateDownload : public ::testing::Test {
protected:
    UpdateService service;
    QTemporaryDir temp;
    QString folder = temp.path() + QStringLiteral("/tmp/corvane-update-1.3.0-0123abcd");
    // Holds every (received, total) progress report, in the order the reports arrived.
    std::vector<std::pair<qint64, qint64>> progress;

    // Downloads into folder for the linux platform with the test public key. It uses the service's
    // own client unless the test passes another one, and records each progress report.
    QCoro::Task<QString> download(const ReleaseInfo &release, std::shared_ptr<UpdateHttpClient> client = {})
    {
        DownloadPlan plan{folder, testPublicKey(), QStringLiteral("linux")};
        return downloadVerifiedUpdate(client ? client : service.client, plan,
                                      [this](qint64 r, qint64 t) { progress.emplace_back(r, t); }, release);
    }
    // Checks for a symbolic link as well as for existence, because QFileInfo::exists follows links
    // and reports false for a dangling one.
    bool leftNothing() const { return !QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink(); }
};

TEST_F(UpdateDownload, WritesTheVerifiedFilePrivately)
{
    const QByteArray body = bytesOf(100000);
    ReleaseInfo release = service.publish("/files/corvane-1.3.0.tar.gz", body);
    // The announced digest is compared without regard to letter case, so an upper-case digest
    // still matches.
    release.sha256 = release.sha256->toUpper(); // a digest announced in upper case matches as well
    const QString file = runTask(download(release));
    // The file is named after the last URL segment and sits directly inside the download folder.
    EXPECT_EQ(file, folder + QStringLiteral("/corvane-1.3.0.tar.gz"));
    EXPECT_EQ(readFile(file), body);
    // The folder is 0700 and the file 0600, so only the owner can read them.
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    ASSERT_FALSE(progress.empty());
    // The first report, (0, total), comes before any bytes and the last one is (total, total).
    // Because total never changes, is_sorted on the pairs checks that the received count never
    // goes down.
    EXPECT_EQ(progress.front(), std::make_pair(qint64(0), qint64(body.size())));
    EXPECT_EQ(progress.back(), std::make_pair(qint64(body.size()), qint64(body.size())));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(UpdateDownload, ReportsEveryBlock)
{
    const ReleaseInfo release = service.publish("/files/a.bin", bytesOf(1000));
    UpdateLimits limits = UpdateService::shortLimits();
    limits.blockSize = 3;
    runTask(download(release, service.makeClient(limits)));
    // 1000 bytes in blocks of 3 means 333 full blocks (999 bytes) plus one last block of 1, which
    // is 334 reports, plus the opening (0, 1000): 335 in all. Entry 1 is therefore the first
    // block, at 3 bytes.
    ASSERT_EQ(progress.size(), 1u + 334u); // (0, size), then 333 blocks of 3 and one of 1
    EXPECT_EQ(progress[1].first, 3);
    EXPECT_EQ(progress.back().first, 1000);
}

// Each row sets up a release and how the server answers, then expects the exact failure text, no
// download folder left behind, and whether any request reached the server. When requested is
// false, the release was refused before any network traffic: a field was missing or the signature
// did not match.
TEST_F(UpdateDownload, FailureTable)
{
    using Mode = FakeCloud::Mode;
    const QByteArray body = bytesOf(5000);
    struct Row {
        const char *name;
        std::function<ReleaseInfo()> arrange;
        const char *failure;
        bool requested;
    };
    // Signs a correct release for the real body, then makes the server answer that path with the
    // given status, headers and stall mode. The release is valid; only the answer is wrong.
    const auto scripted = [this, body](int status, Mode mode, std::vector<std::pair<std::string, std::string>> headers = {}) {
        ReleaseInfo r = signedRelease(body, service.url("/files/s.bin"));
        FakeCloud::Scripted s;
        s.status = status;
        s.body = body.toStdString();
        s.contentType = "application/octet-stream";
        s.mode = mode;
        s.headers = std::move(headers);
        service.cloud.serve("/files/s.bin", s);
        return r;
    };
    const Row rows[] = {
        {"404", [&] { return scripted(404, Mode::answer); }, "UpdateInstallException(download: HTTP 404)", true},
        {"503", [&] { return scripted(503, Mode::answer); }, "UpdateInstallException(download: HTTP 503)", true},
        {"302", [&] { return scripted(302, Mode::answer, {{"Location", "https://elsewhere.example.test/x"}}); },
         "UpdateInstallException(download: HTTP 302)", true},
        {"stall before the headers", [&] { return scripted(200, Mode::stallBeforeHeaders); },
         "UpdateInstallException(download: timed out)", true},
        {"stall inside the body", [&] { return scripted(200, Mode::stallAfterHeaders); },
         "UpdateInstallException(download: timed out)", true},
        {"a byte long",
         [&] {
             // publish announces the real body's size and digest. The served file is then swapped
             // for one a byte longer, which the download reports as larger than announced. A byte
             // short or a flipped bit is reported only as a checksum failure.
             ReleaseInfo r = service.publish("/files/long.bin", body);
             service.cloud.serveFile("/files/long.bin", std::make_shared<const std::string>((body + 'x').toStdString()));
             return r;
         },
         "UpdateInstallException(checksum: larger than announced)", true},
        {"a byte short",
         [&] {
             ReleaseInfo r = service.publish("/files/short.bin", body);
             service.cloud.serveFile("/files/short.bin", std::make_shared<const std::string>(body.chopped(1).toStdString()));
             return r;
         },
         "UpdateInstallException(checksum)", true},
        {"another digest",
         [&] {
             ReleaseInfo r = service.publish("/files/other.bin", body);
             QByteArray changed = body;
             // Flips the low bit of byte 100, so the size stays the same and only the digest
             // differs.
             changed[100] = char(changed[100] ^ 1);
             service.cloud.serveFile("/files/other.bin", std::make_shared<const std::string>(changed.toStdString()));
             return r;
         },
         "UpdateInstallException(checksum)", true},
        {"no signature",
         [&] {
             // A missing signature or digest fails as incomplete before any request is made.
             ReleaseInfo r = service.publish("/files/a.bin", body);
             r.edSignature.reset();
             return r;
         },
         "UpdateInstallException(incomplete)", false},
        {"no digest",
         [&] {
             ReleaseInfo r = service.publish("/files/a.bin", body);
             r.sha256.reset();
             return r;
         },
         "UpdateInstallException(incomplete)", false},
        {"a version changed after signing",
         [&] {
             ReleaseInfo r = service.publish("/files/a.bin", body);
             // The manifest keeps the version exactly as given, blanks included, so " 1.3.0 " no
             // longer matches the signed text.
             r.version = QStringLiteral(" 1.3.0 ");
             return r;
         },
         "UpdateInstallException(signature)", false},
        {"a build changed after signing",
         [&] {
             ReleaseInfo r = service.publish("/files/a.bin", body);
             // A different build changes the manifest's build line, so the signature no longer
             // matches.
             r.build = 2;
             return r;
         },
         "UpdateInstallException(signature)", false},
        {"signed for another platform",
         [&] { return signedRelease(body, service.url("/files/a.bin"), QStringLiteral("1.3.0"), std::nullopt, QStringLiteral("windows")); },
         "UpdateInstallException(signature)", false},
        {"a signature of 63 bytes",
         [&] {
             ReleaseInfo r = service.publish("/files/a.bin", body);
             // Cuts the decoded signature to 63 bytes and encodes it again as base64.
             r.edSignature = QString::fromLatin1(QByteArray::fromBase64(r.edSignature->toLatin1()).left(63).toBase64());
             return r;
         },
         "UpdateInstallException(signature)", false},
    };
    // Every row reuses the same fixture. Removing the scripted route and clearing the recorded
    // requests and progress first keeps one row's state out of the next row's checks. Stalls are
    // released after each row so that a stalled answer does not carry over.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        service.cloud.stopServing("/files/s.bin");
        service.cloud.clearRequests();
        progress.clear();
        const ReleaseInfo release = r.arrange();
        EXPECT_EQ(failureOf(download(release)), r.failure);
        EXPECT_TRUE(leftNothing());
        EXPECT_EQ(!service.cloud.requests().empty(), r.requested);
        service.cloud.releaseStalls();
    }
}

// Whatever already sits at the download folder path is refused with an IoError before any request
// is sent. Nothing is written into it, and nothing is written through it.
TEST_F(UpdateDownload, NeverFollowsWhatIsInPlaceOfTheFolder)
{
    const ReleaseInfo release = service.publish("/files/a.bin", bytesOf(100));
    // A folder already there (planted, or a name that came round again) is not used.
    ASSERT_TRUE(QDir().mkpath(folder));
    // The IoError message includes the full folder path.
    EXPECT_EQ(failureOf(download(release)), "IoError(the download folder already exists: " + folder.toStdString() + ")");
    EXPECT_TRUE(QDir(folder).isEmpty());
    ASSERT_TRUE(QDir(folder).removeRecursively());

    // Nor a link to a folder of someone else's choosing.
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    EXPECT_EQ(failureOf(download(release)), "IoError(the download folder already exists: " + folder.toStdString() + ")");
    // The link's target stays empty and the link itself stays a link: the download neither writes
    // through it nor removes it.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isSymLink());
    // Both refusals happen before any network traffic.
    EXPECT_TRUE(service.cloud.requests().empty());
}

// ---- Windows --------------------------------------------------------------------------------

struct ProcessCall {
    QString program;
    QStringList arguments;
    // The environment is held as key/value pairs; envOf reads a value from it.
    ProcessEnvironment env;
};

// Answers each query from a queue and records every call.
struct FakeRunner {
    // Queries are recorded in call order, even when failRun makes them throw. Detached starts are
    // recorded only when they succeed, because the failing start throws before it would be
    // recorded.
    std::vector<ProcessCall> runs;
    std::vector<ProcessCall> started;
    // Answers are used front first, one per query; once the queue is empty, each query gets a
    // default ProcessResult.
    std::vector<ProcessResult> answers;
    bool failStart = false;
    bool failRun = false;

    ProcessOps ops()
    {
        ProcessOps o;
        // The lambdas capture this, so the returned ProcessOps must not outlive the runner. With
        // failRun set, the query throws from inside the coroutine.
        o.run = [this](QString p, QStringList a, ProcessEnvironment e) -> QCoro::Task<ProcessResult> {
            runs.push_back({p, a, e});
            if (failRun)
                throw IoError("cannot start " + p.toStdString() + ": No such file");
            // The front answer is copied before it is removed from the queue.
            ProcessResult r = answers.empty() ? ProcessResult{} : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            co_return r;
        };
        o.startDetached = [this](QString p, QStringList a, ProcessEnvironment e) {
            if (failStart)
                throw IoError("cannot start " + p.toStdString() + ": Access is denied");
            started.push_back({p, a, e});
        };
        return o;
    }
};

// Returns the first value whose key matches. The "<absent>" text lets a missing key be told apart
// from a key whose value is empty.
QString envOf(const ProcessEnvironment &env, const char *key)
{
    for (const auto &[k, v] : env)
        if (k == QLatin1String(key))
            return v;
    return QStringLiteral("<absent>");
}

// The environment lookup answers only the names in the map and gives an empty QString for any
// other name. The default map sets only ProgramFiles. The pid 4242 comes back later as CV_PID in
// the hand-off.
WindowsUpdateApplier windowsApplier(FakeRunner &runner, const QString &exe,
                                    std::map<std::string, QString> env = {{"ProgramFiles", "C:\\Program Files"}})
{
    WindowsUpdateApplier::Options o;
    o.executable = exe;
    o.processes = runner.ops();
    o.powerShell = QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    o.environment = [env](const char *name) {
        auto it = env.find(name);
        return it == env.end() ? QString() : it->second;
    };
    o.pid = 4242;
    return WindowsUpdateApplier(std::move(o));
}

// A per-user install path outside every program folder, so the install scope is /CURRENTUSER.
const QString kUserExe = QStringLiteral("C:/Users/ana/AppData/Local/Programs/Corvane/corvane.exe");
const QString kInstaller = QStringLiteral("C:/Users/ana/AppData/Local/Temp/corvane-update-1.3.0-ab12/CorvaneSetup.exe");

// The first trimmed line of the output is the status and the second is the subject; CRLF and LF
// both work. Empty output gives an empty status. A non-zero exit gives UnknownError with no
// subject, whatever the output says.
TEST(UpdateWindows, AuthenticodeQueryTable)
{
    struct Row {
        const char *name;
        ProcessResult answer;
        const char *status;
        const char *subject;
    };
    const Row rows[] = {
        {"CRLF", {0, QStringLiteral("Valid\r\nCN=Corvane Ltd, O=Corvane\r\n"), {}}, "Valid", "CN=Corvane Ltd, O=Corvane"},
        {"LF with blanks", {0, QStringLiteral("  NotSigned \n\n"), {}}, "NotSigned", ""},
        {"one line", {0, QStringLiteral("HashMismatch"), {}}, "HashMismatch", ""},
        {"nothing", {0, QString(), {}}, "", ""},
        {"exit 1", {1, QStringLiteral("Valid\r\nCN=X\r\n"), {}}, "UnknownError", ""},
    };
    for (const Row &r : rows) {
        FakeRunner runner;
        runner.answers = {r.answer};
        WindowsUpdateApplier applier = windowsApplier(runner, kUserExe);
        const AuthenticodeInfo info = runTask(applier.authenticode(kInstaller));
        EXPECT_EQ(info.status, QString::fromLatin1(r.status)) << r.name;
        EXPECT_EQ(info.subject, QString::fromLatin1(r.subject)) << r.name;
        ASSERT_EQ(runner.runs.size(), 1u);
        EXPECT_EQ(runner.runs[0].program, QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
        // The query script is a fixed command; the file to check reaches it only through the
        // CV_FILE environment variable, never through the command line.
        EXPECT_EQ(runner.runs[0].arguments,
                  (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                               QString::fromLatin1(WindowsUpdateApplier::kQueryScript)}));
        // CV_FILE carries the path with backslash separators, even though the path was given with
        // forward slashes.
        EXPECT_EQ(envOf(runner.runs[0].env, "CV_FILE"),
                  QStringLiteral("C:\\Users\\ana\\AppData\\Local\\Temp\\corvane-update-1.3.0-ab12\\CorvaneSetup.exe"));
    }
}

// As the rows show, when the running program's signature is Valid, the candidate must also be
// Valid and have the same subject. Otherwise a NotSigned or Valid candidate is accepted, but a
// candidate with HashMismatch or UnknownError is not.
TEST(UpdateWindows, AcceptanceAndScopeTables)
{
    const AuthenticodeInfo validS{QStringLiteral("Valid"), QStringLiteral("CN=S")};
    const AuthenticodeInfo validT{QStringLiteral("Valid"), QStringLiteral("CN=T")};
    const AuthenticodeInfo unsignedFile{QStringLiteral("NotSigned"), QString()};
    const AuthenticodeInfo broken{QStringLiteral("HashMismatch"), QStringLiteral("CN=S")};
    const AuthenticodeInfo unknown{QStringLiteral("UnknownError"), QString()};
    struct Row {
        AuthenticodeInfo candidate;
        AuthenticodeInfo current;
        bool accepted;
    };
    const Row rows[] = {
        {validS, validS, true},        {validT, validS, false},      {unsignedFile, validS, false},
        {unknown, validS, false},      {unsignedFile, unsignedFile, true}, {validT, unsignedFile, true},
        {broken, unsignedFile, false}, {unsignedFile, unknown, true}, {unknown, unsignedFile, false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(authenticodeAccepts(r.candidate, r.current), r.accepted)
            << r.candidate.status.toStdString() << " / " << r.current.status.toStdString();

    struct ScopeRow {
        const char *exe;
        std::map<std::string, QString> env;
        const char *scope;
    };
    // The scope is /ALLUSERS when the executable lies inside the folder named by ProgramFiles,
    // ProgramFiles(x86) or ProgramW6432. Case, the slash direction and a trailing separator do not
    // matter. The match has to cover a whole folder name, so "Program Files2" does not count, and
    // an empty variable never matches.
    const ScopeRow scopes[] = {
        {"C:\\Program Files\\Corvane\\corvane.exe", {{"ProgramFiles", "C:\\Program Files"}}, "/ALLUSERS"},
        {"c:/PROGRAM FILES/Corvane/corvane.exe", {{"ProgramFiles", "C:\\Program Files\\"}}, "/ALLUSERS"},
        {"C:\\Program Files (x86)\\Corvane\\corvane.exe", {{"ProgramFiles(x86)", "C:\\Program Files (x86)"}}, "/ALLUSERS"},
        {"D:\\Apps\\Corvane\\corvane.exe", {{"ProgramW6432", "D:\\Apps"}}, "/ALLUSERS"},
        {"C:\\Users\\ana\\AppData\\Local\\Programs\\Corvane\\corvane.exe", {{"ProgramFiles", "C:\\Program Files"}},
         "/CURRENTUSER"},
        {"C:\\Program Files2\\Corvane\\corvane.exe", {{"ProgramFiles", "C:\\Program Files"}}, "/CURRENTUSER"},
        {"C:\\Program Files\\Corvane\\corvane.exe", {{"ProgramFiles", ""}}, "/CURRENTUSER"},
    };
    for (const ScopeRow &s : scopes) {
        FakeRunner runner;
        EXPECT_EQ(windowsApplier(runner, QString::fromLatin1(s.exe), s.env)._scope(), QString::fromLatin1(s.scope)) << s.exe;
    }
}

// Covers the hand-off: a matching signer starts the script, while a different subject, a failed
// query, a failed start or PowerShell being unable to run each fail without handing off.
TEST(UpdateWindows, HandOff)
{
    // A release that holds only a version; value() would throw if fromJson gave nothing.
    const ReleaseInfo release = ReleaseInfo::fromJson(Json{{"version", "1.3.0"}}).value();
    const ProcessResult signedS{0, QStringLiteral("Valid\r\nCN=S\r\n"), {}};
    const ProcessResult signedT{0, QStringLiteral("Valid\r\nCN=T\r\n"), {}};

    {
        FakeRunner runner;
        // Two answers cover the two queries in this block. The first query checks the running
        // program, as CV_FILE in runs[0] shows, and the second checks the installer.
        runner.answers = {signedS, signedS};
        WindowsUpdateApplier applier = windowsApplier(runner, kUserExe);
        EXPECT_TRUE(runTask(applier.canApply()));
        EXPECT_EQ(failureOf(applier.apply(kInstaller, release)), "none");
        ASSERT_EQ(runner.runs.size(), 2u);
        EXPECT_EQ(envOf(runner.runs[0].env, "CV_FILE"), QStringLiteral("C:\\Users\\ana\\AppData\\Local\\Programs\\Corvane\\corvane.exe"));
        ASSERT_EQ(runner.started.size(), 1u);
        const ProcessCall &call = runner.started[0];
        EXPECT_EQ(call.program, QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
        EXPECT_EQ(call.arguments,
                  (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-WindowStyle"),
                               QStringLiteral("Hidden"), QStringLiteral("-Command"),
                               QString::fromLatin1(WindowsUpdateApplier::kHandOffScript)}));
        // CV_PID is the pid set in the options.
        EXPECT_EQ(envOf(call.env, "CV_PID"), QStringLiteral("4242"));
        EXPECT_EQ(envOf(call.env, "CV_SETUP"), QStringLiteral("C:\\Users\\ana\\AppData\\Local\\Temp\\corvane-update-1.3.0-ab12\\CorvaneSetup.exe"));
        // Silent-install switches, the /CURRENTUSER scope worked out from the user-level path, and
        // a log file placed beside the installer in its download folder.
        EXPECT_EQ(envOf(call.env, "CV_ARGS"),
                  QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /RELAUNCH=1 /CURRENTUSER "
                                 "/LOG=\"C:\\Users\\ana\\AppData\\Local\\Temp\\corvane-update-1.3.0-ab12\\install.log\""));
    }
    {
        FakeRunner runner;
        runner.answers = {signedS, signedT};
        WindowsUpdateApplier applier = windowsApplier(runner, kUserExe);
        // The detail is the candidate's status. It is Valid here, so the rejection comes from the
        // different subject, not from the status.
        EXPECT_EQ(failureOf(applier.apply(kInstaller, release)), "UpdateInstallException(authenticode: Valid)");
        EXPECT_TRUE(runner.started.empty());
    }
    {
        FakeRunner runner;
        // A query that exits with 1 counts as UnknownError, and such a candidate is not accepted.
        runner.answers = {signedS, {1, {}, {}}};
        WindowsUpdateApplier applier = windowsApplier(runner, kUserExe);
        EXPECT_EQ(failureOf(applier.apply(kInstaller, release)), "UpdateInstallException(authenticode: UnknownError)");
    }
    {
        FakeRunner runner;
        runner.answers = {signedS, signedS};
        // The start error's message reappears as the detail of the launch failure.
        runner.failStart = true;
        WindowsUpdateApplier applier = windowsApplier(runner, kUserExe);
        EXPECT_EQ(failureOf(applier.apply(kInstaller, release)),
                  "UpdateInstallException(launch: cannot start C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe: "
                  "Access is denied)");
    }
    {
        // A PowerShell that cannot start for the query is not an Authenticode verdict.
        FakeRunner runner;
        runner.failRun = true;
        WindowsUpdateApplier applier = windowsApplier(runner, kUserExe);
        // rfind with position 0 checks only that the text begins with the prefix. A query that
        // cannot start at all stays an IoError and is not turned into an authenticode failure.
        EXPECT_EQ(failureOf(applier.apply(kInstaller, release)).rfind("IoError(cannot start", 0), 0u);
    }
}

// ---- Linux ----------------------------------------------------------------------------------

// A bundle in <temp>/apps/Corvane with its program and marker, and archives made with tar.
class UpdateLinux : public ::testing::Test {
protected:
    // The bundle, the staging folder and the old bundle all sit side by side in root, so every
    // swap is a rename within one folder.
    QTemporaryDir temp;
    QString root = temp.path() + QStringLiteral("/apps");
    QString bundle = root + QStringLiteral("/Corvane");
    QString exe = bundle + QStringLiteral("/corvane");
    QString staging = root + QStringLiteral("/.corvane-update-1.3.0");
    // Fixed at 1750000000123 milliseconds; the old bundle's name ends with that number, as
    // oldPath() shows.
    FakeClock clock{Timestamp(std::chrono::milliseconds(1'750'000'000'123))};
    FakeRunner detached; // only the restart script is faked: tar runs for real
    // Left empty unless a test sets it, then passed to the applier. FailedRenamesAndStartAreUndone
    // sets it to make chosen renames fail.
    std::function<std::error_code(const QString &, const QString &)> rename;
    const ReleaseInfo release = ReleaseInfo::fromJson(Json{{"version", "1.3.0"}}).value();

    static constexpr QFile::Permissions kExec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

    void SetUp() override
    {
        // An executable program, an empty marker and a data file, which untouched() checks later.
        writeFile(exe, "old program", kExec);
        writeFile(bundle + QStringLiteral("/") + QLatin1String(kBundleMarker), "");
        writeFile(bundle + QStringLiteral("/data.txt"), "old data");
    }

    // Real processes run, such as tar, and only detached starts are faked. The pid 777 appears in
    // the write-test file name and in CV_PID. home defaults to a folder outside the bundle;
    // passing the bundle itself lets a test make the bundle the home folder.
    LinuxUpdateApplier applier(QString home = {})
    {
        LinuxUpdateApplier::Options o;
        o.executable = exe;
        o.processes = ProcessOps::system();
        o.processes.startDetached = detached.ops().startDetached;
        o.clock = &clock;
        o.pid = 777;
        o.rename = rename;
        o.home = home.isEmpty() ? temp.path() + QStringLiteral("/home") : home;
        return LinuxUpdateApplier(std::move(o));
    }

    // An archive of `files` (relative path -> content; a trailing "*" makes it executable).
    QString archive(const std::map<QString, QByteArray> &files, const QString &name = QStringLiteral("new.tar.gz"))
    {
        // Each archive name gets its own source tree, so the files of different archives never
        // mix.
        const QString tree = temp.path() + QStringLiteral("/tree-") + name;
        for (const auto &[path, content] : files) {
            const bool executable = path.endsWith(QLatin1Char('*'));
            writeFile(tree + QLatin1Char('/') + (executable ? path.chopped(1) : path), content,
                      executable ? kExec : QFile::ReadOwner | QFile::WriteOwner);
        }
        const QString out = temp.path() + QLatin1Char('/') + name;
        QProcess tar;
        // Packing "." from inside the tree puts each entry under "./" at the archive's top.
        tar.start(systemTarPath(), {QStringLiteral("-czf"), out, QStringLiteral("-C"), tree, QStringLiteral(".")});
        EXPECT_TRUE(tar.waitForFinished(10000));
        EXPECT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
        return out;
    }

    // The bundle path, then ".old-", then the fake clock's milliseconds.
    QString oldPath() const { return bundle + QStringLiteral(".old-1750000000123"); }
    // True only when the old contents are intact and neither an old bundle nor a staging folder
    // exists, not even as a dangling link.
    bool untouched() const
    {
        return readFile(exe) == "old program" && readFile(bundle + QStringLiteral("/data.txt")) == "old data"
            && !QFileInfo::exists(oldPath()) && !QFileInfo::exists(staging) && !QFileInfo(staging).isSymLink();
    }
};

TEST_F(UpdateLinux, LayoutAndCanApply)
{
    // The bundle is the executable's folder, the root is that folder's parent, and the program
    // name is the executable's file name.
    EXPECT_EQ(applier()._bundle(), bundle);
    EXPECT_EQ(applier()._root(), root);
    EXPECT_EQ(applier()._exeName(), QStringLiteral("corvane"));
    EXPECT_TRUE(runTask(applier().canApply()));
    // canApply tests writing in the root with a file named after the pid, and removes that file
    // again.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.corvane-write-test-777")));

    // The home folder is never swapped away, even with the marker in it.
    EXPECT_FALSE(runTask(applier(bundle).canApply()));

    // A planted link where the write test goes is not followed.
    const QString target = temp.path() + QStringLiteral("/target");
    // A link to a path that does not exist: canApply fails and never creates the target, so the
    // write test does not follow links.
    ASSERT_TRUE(QFile::link(target, root + QStringLiteral("/.corvane-write-test-777")));
    EXPECT_FALSE(runTask(applier().canApply()));
    EXPECT_FALSE(QFileInfo::exists(target));
    // Removes the planted link so the checks below start clean.
    QFile::remove(root + QStringLiteral("/.corvane-write-test-777"));

    // Not our bundle: a folder without the marker, or without the program.
    QFile::remove(bundle + QStringLiteral("/") + QLatin1String(kBundleMarker));
    // Without the marker the folder is not treated as a bundle.
    EXPECT_FALSE(runTask(applier().canApply()));
    writeFile(bundle + QStringLiteral("/") + QLatin1String(kBundleMarker), "");
    // With the marker back but the program gone, the folder is again not treated as a bundle.
    QFile::remove(exe);
    EXPECT_FALSE(runTask(applier().canApply()));

    // The system's program folders, whatever they hold.
    for (const char *system : {"/usr/bin/tar", "/bin/sh", "/usr/sbin/nologin"}) {
        // Options are left at their defaults apart from the executable path.
        LinuxUpdateApplier::Options o;
        o.executable = QString::fromLatin1(system);
        EXPECT_FALSE(runTask(LinuxUpdateApplier(o).canApply())) << system;
    }
}

// The folder named bundle may sit at the archive's top or one folder down. Files outside it, such
// as README, are not copied into the new bundle.
TEST_F(UpdateLinux, SwapsInTheNewBundle)
{
    struct Row {
        const char *name;
        std::map<QString, QByteArray> files;
    };
    const Row rows[] = {
        {"bundle at the top", {{QStringLiteral("bundle/corvane*"), "new program"}, {QStringLiteral("bundle/lib.txt"), "lib"}}},
        {"bundle inside one folder",
         {{QStringLiteral("corvane-1.3.0/bundle/corvane*"), "new program"}, {QStringLiteral("corvane-1.3.0/bundle/lib.txt"), "lib"},
          {QStringLiteral("README"), "x"}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Clearing the whole root also removes the previous row's old bundle, and SetUp then
        // writes a fresh bundle for this row.
        TearDown();
        QDir(root).removeRecursively();
        SetUp();
        detached.started.clear();
        EXPECT_EQ(failureOf(applier().apply(archive(r.files), release)), "none");
        EXPECT_EQ(readFile(exe), "new program");
        EXPECT_EQ(readFile(bundle + QStringLiteral("/lib.txt")), "lib");
        // The new bundle is marked, so that the next update may replace it too.
        EXPECT_TRUE(QFileInfo::exists(bundle + QStringLiteral("/") + QLatin1String(kBundleMarker)));
        // The old bundle stays in place under its new name; removing it is left to the restart
        // script.
        EXPECT_EQ(readFile(oldPath() + QStringLiteral("/corvane")), "old program");
        EXPECT_FALSE(QFileInfo::exists(staging));
        ASSERT_EQ(detached.started.size(), 1u);
        const ProcessCall &call = detached.started[0];
        EXPECT_EQ(call.program, QStringLiteral("/bin/sh"));
        // The script checks every 0.2 s whether the old process still exists, then deletes the old
        // bundle and replaces itself with the new program. All three values arrive through the
        // environment rather than inside the script text.
        EXPECT_EQ(call.arguments, (QStringList{QStringLiteral("-c"), QStringLiteral(
            "while kill -0 \"$CV_PID\" 2>/dev/null; do sleep 0.2; done; rm -rf -- \"$CV_OLD\"; exec \"$CV_EXE\"")}));
        EXPECT_EQ(envOf(call.env, "CV_PID"), QStringLiteral("777"));
        EXPECT_EQ(envOf(call.env, "CV_OLD"), oldPath());
        EXPECT_EQ(envOf(call.env, "CV_EXE"), exe);
    }
}

TEST_F(UpdateLinux, RefusalsLeaveTheBundleAlone)
{
    struct Row {
        const char *name;
        std::function<QString()> archive;
        const char *failure; // a prefix of the description
    };
    const Row rows[] = {
        {"not gzip",
         [&] {
             // Plain text under a .tar.gz name; tar's error text follows the extract prefix.
             writeFile(temp.path() + QStringLiteral("/plain.tar.gz"), "this is not an archive");
             return temp.path() + QStringLiteral("/plain.tar.gz");
         },
         "UpdateInstallException(extract: "},
        {"no bundle", [&] { return archive({{QStringLiteral("other/corvane*"), "x"}}, QStringLiteral("a.tgz")); },
         "UpdateInstallException(extract: no bundle)"},
        {"a program without an execute bit",
         [&] { return archive({{QStringLiteral("bundle/corvane"), "x"}}, QStringLiteral("b.tgz")); },
         "UpdateInstallException(extract: no bundle)"},
        {"another program name", [&] { return archive({{QStringLiteral("bundle/other*"), "x"}}, QStringLiteral("c.tgz")); },
         "UpdateInstallException(extract: no bundle)"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string failure = failureOf(applier().apply(r.archive(), release));
        EXPECT_EQ(failure.rfind(r.failure, 0), 0u) << failure;
        // After each refusal the old bundle is intact and no restart script was started.
        EXPECT_TRUE(untouched());
        EXPECT_TRUE(detached.started.empty());
    }

    // Not writable: nothing is made at all.
    QFile::remove(bundle + QStringLiteral("/") + QLatin1String(kBundleMarker));
    EXPECT_EQ(failureOf(applier().apply(archive({{QStringLiteral("bundle/corvane*"), "x"}}, QStringLiteral("d.tgz")), release)),
              "UpdateInstallException(notWritable)");
    EXPECT_TRUE(untouched());
}

// Renames are counted. Failing the first one leaves everything in place; failing the second one
// means the first must be undone. When both succeed but the script fails to start, both renames
// are undone. Each case is reported as a launch failure and leaves the bundle untouched.
TEST_F(UpdateLinux, FailedRenamesAndStartAreUndone)
{
    const QString good = archive({{QStringLiteral("bundle/corvane*"), "new program"}});
    struct Row {
        const char *name;
        int failingRename; // 1: bundle -> old, 2: new -> bundle, 0: none (the start fails)
    };
    for (const Row &r : {Row{"first rename", 1}, Row{"second rename", 2}, Row{"restart script", 0}}) {
        SCOPED_TRACE(r.name);
        int renames = 0;
        // The counter is a new local for each row, and the applier made for that row copies this
        // function, so the reference stays valid for the whole apply. Renames made while undoing
        // also raise the count, but they come after the failing one and therefore succeed.
        rename = [&renames, r](const QString &from, const QString &to) {
            if (++renames == r.failingRename)
                return std::make_error_code(std::errc::permission_denied);
            std::error_code ec;
            // The error_code overload of std::filesystem::rename reports a failure instead of
            // throwing it.
            std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), ec);
            return ec;
        };
        // Only the row without a failing rename makes the restart script fail to start.
        detached.failStart = r.failingRename == 0;
        const std::string failure = failureOf(applier().apply(good, release));
        EXPECT_EQ(failure.rfind("UpdateInstallException(launch: ", 0), 0u) << failure;
        EXPECT_TRUE(untouched());
    }
}

TEST_F(UpdateLinux, StagingIsMadeFresh)
{
    // Whatever sits where the staging folder goes is removed first; a link goes as a link.
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    // A folder outside the bundle with a file that must survive the swap.
    writeFile(elsewhere + QStringLiteral("/keep.txt"), "keep");
    ASSERT_TRUE(QFile::link(elsewhere, staging));
    EXPECT_EQ(failureOf(applier().apply(archive({{QStringLiteral("bundle/corvane*"), "new program"}}), release)), "none");
    // The link was removed as a link: the folder it pointed to keeps its file.
    EXPECT_EQ(readFile(elsewhere + QStringLiteral("/keep.txt")), "keep");
    EXPECT_EQ(readFile(exe), "new program");
    EXPECT_FALSE(QFileInfo::exists(staging) || QFileInfo(staging).isSymLink());

    // A version with blanks and a "+" enters the staging name trimmed, the "+" as "_".
    const std::optional<ReleaseInfo> odd = ReleaseInfo::fromJson(Json{{"version", " 1.4.0-..+x "}});
    ASSERT_TRUE(odd);
    // Blanks are trimmed and '+' becomes '_'; dots and '-' are kept.
    EXPECT_EQ(folderSafeVersion(odd->version), QStringLiteral("1.4.0-.._x"));
    // A staging folder left behind earlier must be cleared before extraction.
    writeFile(root + QStringLiteral("/.corvane-update-1.4.0-.._x/stale.txt"), "left by a crash");
    detached.started.clear();
    // The first swap's old bundle still exists because the faked restart script never ran. Moving
    // the clock on by 1 ms gives the second old bundle a different name, ending in 124.
    clock.advance(std::chrono::milliseconds(1)); // the first swap's old bundle is still there
    EXPECT_EQ(failureOf(applier().apply(archive({{QStringLiteral("bundle/corvane*"), "newer"}}, QStringLiteral("n.tgz")), *odd)),
              "none");
    EXPECT_EQ(readFile(exe), "newer");
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.corvane-update-1.4.0-.._x")));
}

TEST(UpdateProcesses, RunAndStart)
{
    // Extra environment entries reach the program, standard output and standard error are captured
    // separately, and the real exit code is returned.
    const ProcessResult ok = runTask(_run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo \"$CV_X\"; echo e >&2; exit 3")},
                                          {{QStringLiteral("CV_X"), QStringLiteral("value")}}));
    EXPECT_EQ(ok.exitCode, 3);
    EXPECT_EQ(ok.standardOutput, QStringLiteral("value\n"));
    EXPECT_EQ(ok.standardError, QStringLiteral("e\n"));

    // Programs that end at once, often within the first look at their start: each is a
    // run with its own exit code, never a failure to start.
    for (int i = 0; i < 30; ++i) {
        // Thirty runs of a program that ends at once, to show that a fast exit is reported as an
        // exit code and never as a failure to start.
        const ProcessResult quick = runTask(_run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 4")}, {}));
        ASSERT_EQ(quick.exitCode, 4) << i;
    }

    // exec makes sleep replace the shell, so ending the process ends the sleep itself. A run that
    // outlasts its 200 ms limit comes back with a non-zero exit code instead of throwing.
    const ProcessResult slow = runTask(_run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 30")}, {},
                                            std::chrono::milliseconds(200)));
    EXPECT_NE(slow.exitCode, 0);

    // A program that does not exist throws IoError, both for a run and for a detached start.
    EXPECT_THROW(runTask(_run(QStringLiteral("/nonexistent/tar"), {}, {})), IoError);
    EXPECT_THROW(_startDetached(QStringLiteral("/nonexistent/sh"), {}, {}), IoError);
}

} // namespace
