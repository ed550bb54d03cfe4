// Start-up to the unlock screen with vaults of 0, 1k, 10k and 50k items, on the offscreen
// platform, against a bare QWidget window of the same size.
//
// Whole program: each round starts this program again as a child that runs the application
// exactly as its own entry point does (runCorvane) on a fresh profile folder holding the vault;
// the time is taken from the moment the parent starts the child to the end of the first frame
// in which the unlock screen's password field is painted. The bare window is a child too:
// QApplication, one 1280 x 820 QWidget, shown, its first frame painted. Runs are interleaved
// (bare, 0, 1k, 10k, 50k, bare, ...) so that a drift of the machine's speed hits all alike.
//
// In process: the same start once the application object exists (the model over the vault
// file, its init, the root window sized and shown, the first frame with the unlock screen),
// against a bare QWidget shown in the same process.
//
// Resident memory: a whole-program run on the 10k vault that types the master password into
// the unlock screen, waits for the home shell to be painted and settles for two seconds, then
// reads its resident set (VmRSS) and its high-water mark. `bench_startup <rounds> memory` runs
// this part alone.
//
// Goal: start to a usable unlock screen at most 0.24 s at 10k and at most 50 ms over an empty
// vault; at most 0.36 s at 50k; resident memory unlocked at 10k at most 84 MiB.
#include "app.h"
#include "common/bench_common.h"
#include "core/app_model.h"
#include "core/crypto/kdf.h"
#include "core/crypto/seal.h"
#include "core/vault/codec.h"
#include "core/vault/local_store.h"
#include "corvane_app.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/async.h"
#include "support/fake_platform.h"
#include "ui/theme/corvane_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char **environ;

using namespace corvane;
using namespace corvane::bench;
using corvane::testing::runTask;

namespace {

const QString kPassword = QStringLiteral("correct horse battery staple");
constexpr int kSizes[] = {0, 1000, 10000, 50000};

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// ---- the child: the program itself, watched from inside ---------------------------------

enum class ChildMode { none, shown, unlock };
ChildMode gChild = ChildMode::none;

void report(const char *what, double value)
{
    std::printf("%s %.9f\n", what, value);
    std::fflush(stdout);
}

// Sees every event of the UI thread. The first paint of the unlock screen's password field
// ends a frame of the unlock screen: the end of that frame (the next turn of the event loop)
// is "shown". In unlock mode it then types the password, and the first paint of the home
// shell after that starts the settling time before the memory is read.
class Watcher final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (ev->type() != QEvent::Paint || !obj->isWidgetType())
            return false;
        if (!m_shown && obj->objectName() == QLatin1String("unlockPassword")) {
            m_shown = true;
            QTimer::singleShot(0, this, [this] { shown(); });
        } else if (m_unlocking && !m_home && isInHomeShell(static_cast<QWidget *>(obj))) {
            m_home = true;
            QTimer::singleShot(0, this, [this] {
                report("home", monotonicSeconds());
                QTimer::singleShot(2000, this, [] {
                    report("rss", double(procStatusKiB("VmRSS")));
                    report("hwm", double(procStatusKiB("VmHWM")));
                    QCoreApplication::exit(0);
                });
            });
        }
        return false;
    }

private:
    static bool isInHomeShell(QWidget *w)
    {
        for (; w; w = w->parentWidget())
            if (w->objectName() == QLatin1String("homeShell"))
                return true;
        return false;
    }

    void shown()
    {
        report("shown", monotonicSeconds());
        if (gChild == ChildMode::shown) {
            QCoreApplication::exit(0);
            return;
        }
        QWidget *window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                window = w;
        auto *field = window ? window->findChild<QLineEdit *>(QStringLiteral("unlockPassword")) : nullptr;
        auto *button = window ? window->findChild<QAbstractButton *>(QStringLiteral("unlockButton")) : nullptr;
        if (!field || !button) {
            std::fprintf(stderr, "unlock screen not found\n");
            QCoreApplication::exit(1);
            return;
        }
        m_unlocking = true;
        field->setText(kPassword);
        button->click();
    }

    bool m_shown = false;
    bool m_unlocking = false;
    bool m_home = false;
};

void installWatcher()
{
    if (gChild != ChildMode::none)
        QCoreApplication::instance()->installEventFilter(new Watcher(QCoreApplication::instance()));
}
Q_COREAPP_STARTUP_FUNCTION(installWatcher)

// A bare window of the same size, shown, its first frame painted.
class BareWindow final : public QWidget {
public:
    std::function<void()> painted;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (auto f = std::exchange(painted, nullptr))
            QTimer::singleShot(0, this, f);
    }
};

int runBareChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    BareWindow w;
    w.painted = [] {
        report("shown", monotonicSeconds());
        QCoreApplication::exit(0);
    };
    w.resize(1280, 820);
    w.show();
    return app.exec();
}

// ---- the parent -------------------------------------------------------------------------

struct Profile {
    int items = 0;
    QString root;
    QString vaultPath() const { return root + QStringLiteral("/data/Corvane/Corvane/vault.json"); }
};

void writeVault(const Profile &p, const MasterKeys &keys, const ByteVector &salt, const KdfParams &kdf)
{
    const SecretBytes vaultKey = randomBytes(32);
    VaultDocument doc;
    doc.kdf = kdf;
    doc.salt = salt;
    doc.vaultKeySealed = seal(keys.wrapKey, vaultKey, detail::kVaultKeyLabel);
    doc.entries.reserve(p.items);
    const Timestamp now = nowUtc();
    for (int i = 0; i < p.items; ++i) {
        VaultEntry e;
        e.id = QStringLiteral("%1-5c1d-4e8f-9a2b-3c4d5e6f7a8b").arg(i, 8, 16, QLatin1Char('0'));
        e.blob = encryptItem(vaultKey, e.id, realisticItem(i));
        e.updatedAt = now;
        doc.entries.put(std::move(e));
    }
    QDir().mkpath(QFileInfo(p.vaultPath()).absolutePath());
    LocalStore::writeFileDurably(p.vaultPath(), doc.toJsonText());
}

struct ChildRun {
    double startedAt = 0;
    std::map<std::string, double> values;
    bool ok = false;
};

// Starts this program as a child in `mode` on `profile` (empty: none) and collects what it
// reports. The profile's folders stand in for the user's: a fresh data, config and runtime
// folder per profile.
ChildRun runChild(const char *self, const char *mode, const QString &profile)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string s = *e;
        static const char *replaced[] = {"QT_QPA_PLATFORM=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
                                         "XDG_RUNTIME_DIR=", "HOME="};
        bool drop = false;
        for (const char *r : replaced)
            drop |= s.rfind(r, 0) == 0;
        if (!drop)
            env.push_back(s);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    if (!profile.isEmpty()) {
        const std::string root = profile.toStdString();
        env.push_back("XDG_DATA_HOME=" + root + "/data");
        env.push_back("XDG_CONFIG_HOME=" + root + "/config");
        env.push_back("XDG_CACHE_HOME=" + root + "/cache");
        env.push_back("XDG_RUNTIME_DIR=" + root + "/run");
        env.push_back("HOME=" + root);
    }
    std::vector<char *> envp;
    for (auto &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = self, arg1 = "--child", arg2 = mode;
    char *argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    pid_t pid = 0;
    run.startedAt = monotonicSeconds();
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return {};
    }
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const size_t space = line.find(' ');
        if (space != std::string::npos)
            run.values[line.substr(0, space)] = std::atof(line.c_str() + space + 1);
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.values.count("shown");
    return run;
}

// ---- in process -------------------------------------------------------------------------

// Notes the end of the first frame in which `name` was painted.
class PaintProbe final : public QObject {
public:
    explicit PaintProbe(QString name) : m_name(std::move(name)) { qApp->installEventFilter(this); }
    ~PaintProbe() override { qApp->removeEventFilter(this); }
    bool done() const { return m_done; }

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (!m_seen && ev->type() == QEvent::Paint && obj->objectName() == m_name) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] { m_done = true; });
        }
        return false;
    }

private:
    QString m_name;
    bool m_seen = false;
    bool m_done = false;
};

struct InProcess {
    double init = 0;  // the model's init (settings, vault file, stored sign-in)
    double total = 0; // from the model's creation to the end of the first unlock frame
};

InProcess startInProcess(const Profile &p, ThemeController &theme, SecureStore &secure)
{
    InProcess out;
    const double t0 = monotonicSeconds();
    auto prefs = makeIniPreferences(p.root + QStringLiteral("/settings.ini"));
    AppModelDeps deps;
    deps.preferences = prefs.get();
    deps.secure = &secure;
    auto model = std::make_unique<AppModel>(BiometricPromptFn{}, std::make_unique<LocalStore>(p.vaultPath()), deps);
    runTask(model->init());
    out.init = monotonicSeconds() - t0;
    PaintProbe probe(QStringLiteral("unlockPassword"));
    auto window = std::make_unique<CorvaneApp>(*model, theme);
    window->resize(1280, 820);
    window->show();
    testing::spinUntil([&] { return probe.done(); }, std::chrono::seconds(30));
    out.total = monotonicSeconds() - t0;
    window.reset();
    model.reset();
    return out;
}

double bareInProcess()
{
    const double t0 = monotonicSeconds();
    bool done = false;
    {
        BareWindow w;
        w.painted = [&] { done = true; };
        w.resize(1280, 820);
        w.show();
        testing::spinUntil([&] { return done; }, std::chrono::seconds(30));
    }
    return monotonicSeconds() - t0;
}

void printRow(const char *label, double ms, double emptyMs, double bareMs)
{
    std::printf("%-10s %10.1f %12.1f %10.2f %10.2f\n", label, ms, ms - emptyMs, ms / emptyMs, ms / bareMs);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        char *childArgv[] = {argv[0], nullptr};
        int childArgc = 1;
        if (std::strcmp(argv[2], "bare") == 0)
            return runBareChild(childArgc, childArgv);
        gChild = std::strcmp(argv[2], "unlock") == 0 ? ChildMode::unlock : ChildMode::shown;
        return runCorvane(childArgc, childArgv);
    }

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // "memory" as the second argument measures the resident memory only.
    const bool memoryOnly = argc > 2 && std::strcmp(argv[2], "memory") == 0;
    char selfPath[4096] = {};
    if (::readlink("/proc/self/exe", selfPath, sizeof selfPath - 1) <= 0)
        return 1;
    const char *self = selfPath;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const KdfParams kdf = KdfParams::defaults();
    ByteVector salt(16);
    fillRandom(salt);
    const MasterKeys keys = runTask(deriveMasterKeys(kPassword, salt, kdf));

    std::vector<Profile> profiles;
    for (int n : kSizes) {
        Profile p{n, dir.filePath(QStringLiteral("p%1").arg(n))};
        for (const char *sub : {"data", "config", "cache", "run"})
            QDir().mkpath(p.root + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(p.root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeVault(p, keys, salt, kdf);
        profiles.push_back(p);
    }
    const QString bareProfile = dir.filePath(QStringLiteral("bare"));
    QDir().mkpath(bareProfile + QStringLiteral("/run"));
    QFile::setPermissions(bareProfile + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    if (!memoryOnly) {
        // ---- whole program, interleaved ----
        std::vector<double> bare;
        std::map<int, std::vector<double>> shown;
        for (int r = 0; r < rounds + 1; ++r) { // the first round warms the page cache and is dropped
            ChildRun b = runChild(self, "bare", bareProfile);
            if (!b.ok) {
                std::fprintf(stderr, "bare child failed\n");
                return 1;
            }
            if (r > 0)
                bare.push_back(b.values["shown"] - b.startedAt);
            for (const Profile &p : profiles) {
                ChildRun c = runChild(self, "shown", p.root);
                if (!c.ok) {
                    std::fprintf(stderr, "child on %d items failed\n", p.items);
                    return 1;
                }
                if (r > 0)
                    shown[p.items].push_back(c.values["shown"] - c.startedAt);
            }
        }
        std::printf("start-up to the unlock screen, offscreen, 1280 x 820, median of %d rounds\n", rounds);
        std::printf("\nwhole program (process start to the end of the first unlock frame)\n");
        std::printf("%-10s %10s %12s %10s %10s\n", "items", "ms", "+empty ms", "/empty", "/bare");
        const double bareMs = median(bare) * 1e3, emptyMs = median(shown[0]) * 1e3;
        std::printf("%-10s %10.1f\n", "bare", bareMs);
        for (int n : kSizes)
            printRow(std::to_string(n).c_str(), median(shown[n]) * 1e3, emptyMs, bareMs);

        // ---- in process ----
        ThemeController theme(Scheduler::qt());
        theme.install(app);
        SecureStore secure(std::make_unique<testing::FakeSecretBackend>());
        std::vector<double> bareIn;
        std::map<int, std::vector<double>> totalIn, initIn;
        for (int r = 0; r < rounds + 1; ++r) {
            const double b = bareInProcess();
            if (r > 0)
                bareIn.push_back(b);
            for (const Profile &p : profiles) {
                const InProcess s = startInProcess(p, theme, secure);
                if (r > 0) {
                    totalIn[p.items].push_back(s.total);
                    initIn[p.items].push_back(s.init);
                }
            }
        }
        std::printf("\nin process (model, init, root window shown, first unlock frame; init alone in brackets)\n");
        std::printf("%-10s %10s %12s %10s %10s %10s\n", "items", "ms", "+empty ms", "/empty", "/bare", "(init ms)");
        const double bareInMs = median(bareIn) * 1e3, emptyInMs = median(totalIn[0]) * 1e3;
        std::printf("%-10s %10.1f\n", "bare", bareInMs);
        for (int n : kSizes) {
            const double ms = median(totalIn[n]) * 1e3;
            std::printf("%-10s %10.1f %12.1f %10.2f %10.2f %10.1f\n", std::to_string(n).c_str(), ms, ms - emptyInMs,
                        ms / emptyInMs, ms / bareInMs, median(initIn[n]) * 1e3);
        }
    }

    // ---- resident memory, unlocked at 10k ----
    std::vector<double> rss, hwm;
    const Profile &tenK = profiles[2];
    for (int r = 0; r < std::max(3, rounds / 2); ++r) {
        ChildRun c = runChild(self, "unlock", tenK.root);
        if (!c.ok || !c.values.count("rss")) {
            std::fprintf(stderr, "unlock child failed\n");
            return 1;
        }
        rss.push_back(c.values["rss"] / 1024);
        hwm.push_back(c.values["hwm"] / 1024);
    }
    std::printf("\nresident memory, whole program unlocked at %d items, 2 s after the home shell shows: "
                "%.1f MiB (high-water mark %.1f MiB), median of %zu\n",
                tenK.items, median(rss), median(hwm), rss.size());
    std::printf("goal: <= 240 ms at 10k and <= +50 ms over an empty vault; <= 360 ms at 50k; <= 84 MiB unlocked at 10k\n");
    return 0;
}
