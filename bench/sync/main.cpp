// Synchronisation of 500 items through AppModel against the loopback test service (HTTPS on
// 127.0.0.1, in this process), from a real vault file in a temporary folder.
//
// Pull and merge: another device's 500 items (sealed under the vault key) wait on the service;
// one syncNow() pulls, opens and merges them and saves the vault. Push: 500 items of the vault
// are dirty; one syncNow() pulls (nothing), pushes them in one pass and saves.
//
// Crypto time is measured apart on the same data: opening the 500 envelopes for the pull,
// sealing the 500 items for the push (the push itself sends envelopes made when the items were
// saved, so that is the crypto an item costs on its way out). Overhead is the run minus that.
//
// The model's own work is also taken from processor time, which a loaded machine does not
// inflate with waiting: the run's minus the crypto, minus that of the same exchange through
// the client alone, minus that of the file write, counting the model's threads (this one and
// its workers). The client's network thread (TLS and HTTP, timed with the exchange) and the
// service, which runs in this process but is no part of the client (its threads: all there
// are once it has started), are printed beside it. A pull changes nothing on the service, so
// its exchange is timed before the run, after one unmeasured pull: a new service thread's heap
// grows on its first large answer, and both then meet a warm service. Peak memory is the
// growth of the resident set's high-water mark during the run (for the pull, from before the
// pulls that precede it).
//
// Goal: the non-crypto overhead at most 2x the crypto time; the model's work per item at most
// 2x the crypto per item.
#include "common/bench_common.h"
#include "core/app_model.h"
#include "core/crypto/kdf.h"
#include "core/crypto/seal.h"
#include "core/vault/codec.h"
#include "core/vault/local_store.h"
#include "support/async.h"
#include "support/fake_cloud.h"
#include "support/fake_platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using corvane::testing::runTask;

namespace {

constexpr int kItems = 500;

// Seconds until the task completes, read when it completes: the event loop may sit waiting
// for the next event a while after that.
QCoro::Task<void> stamp(QCoro::Task<void> task, SteadyClock::time_point *end)
{
    co_await std::move(task);
    *end = SteadyClock::now();
}

double timedRun(QCoro::Task<void> task, SteadyClock::time_point start)
{
    SteadyClock::time_point end;
    runTask(stamp(std::move(task), &end));
    return std::chrono::duration<double>(end - start).count();
}

// Processor seconds of the whole process so far.
double processCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The threads of the process but this one: id and name.
std::vector<std::pair<std::string, std::string>> otherThreads()
{
    std::vector<std::pair<std::string, std::string>> threads;
    const std::string self = std::to_string(::getpid());
    if (DIR *dir = ::opendir("/proc/self/task")) {
        while (const dirent *e = ::readdir(dir)) {
            if (e->d_name[0] == '.' || e->d_name == self)
                continue;
            std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(in, name);
            threads.emplace_back(e->d_name, std::move(name));
        }
        ::closedir(dir);
    }
    return threads;
}

// The threads of the service, which starts its workers after it begins to listen: before the
// client has run, every other thread is one of them, once their number has stopped growing.
std::set<std::string> serviceThreads()
{
    auto threads = otherThreads();
    for (int stable = 0, i = 0; stable < 10 && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto now = otherThreads();
        stable = now.size() == threads.size() ? stable + 1 : 0;
        threads = std::move(now);
    }
    std::set<std::string> tids;
    for (const auto &thread : threads)
        tids.insert(thread.first);
    return tids;
}

// Processor seconds so far, by whose work it is.
struct Cpu {
    double model = 0;   // the model's threads: this one (the client's and the model's code) and
                        // their workers (the store's, the unlock's); threads that ended count here
    double network = 0; // the network thread of the client (TLS and HTTP only)
    double service = 0; // the service's threads
    Cpu operator-(const Cpu &o) const { return Cpu{model - o.model, network - o.network, service - o.service}; }
    double client() const { return model + network; }
    double whole() const { return model + network + service; }
};

class CpuClock {
public:
    explicit CpuClock(std::set<std::string> service) : m_service(std::move(service)) {}

    Cpu now() const
    {
        Cpu cpu;
        for (const auto &[tid, name] : otherThreads()) {
            std::ifstream in("/proc/self/task/" + tid + "/schedstat");
            double ns = 0;
            if (!(in >> ns))
                continue;
            if (m_service.count(tid))
                cpu.service += ns * 1e-9;
            else if (name.rfind("QNetworkAccess", 0) == 0)
                cpu.network += ns * 1e-9;
        }
        cpu.model = processCpu() - cpu.service - cpu.network;
        return cpu;
    }

private:
    std::set<std::string> m_service;
};

// Processor seconds of the calling thread so far.
double threadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Timers never fire: only the measured syncNow() runs.
class IdleScheduler final : public Scheduler {
    class Handle final : public TimerHandle {
    public:
        void cancel() override {}
        bool active() const override { return false; }
    };

public:
    std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds, Callback) override { return std::make_unique<Handle>(); }
    std::unique_ptr<TimerHandle> oneShot(std::chrono::milliseconds, Callback) override { return std::make_unique<Handle>(); }
};

// The unlock's own synchronisation would run the measured push before the clock starts.
class BenchModel final : public AppModel {
public:
    using AppModel::AppModel;

protected:
    void startSync() override {}
};

QString itemId(int round, int i)
{
    return QStringLiteral("%1%2-5c1d-4e8f-9a2b-3c4d5e6f7a8b").arg(round, 2, 16, QLatin1Char('0')).arg(i, 6, 16, QLatin1Char('0'));
}

struct Device {
    QTemporaryDir dir;
    MemoryPreferences prefs;
    SecureStore secure{std::make_unique<testing::FakeSecretBackend>()};
    IdleScheduler scheduler;
    std::unique_ptr<BenchModel> model;

    QString path() const { return dir.filePath(QStringLiteral("vault.json")); }

    void start(const testing::FakeCloud &cloud)
    {
        model.reset();
        AppModelDeps deps;
        deps.preferences = &prefs;
        deps.secure = &secure;
        deps.scheduler = &scheduler;
        deps.apiBase = cloud.baseUrl();
        // Key derivation is not what is measured here.
        KdfParams cheap;
        cheap.m = 8192;
        cheap.t = 1;
        cheap.p = 1;
        deps.defaultKdf = cheap;
        deps.preloginKdfFloor = PreloginKdfFloor{cheap.m, cheap.t};
        model = std::make_unique<BenchModel>(BiometricPromptFn{}, std::make_unique<LocalStore>(path()), deps);
        model->api().addCaCertificateForTesting(cloud.caCertificatePem());
        runTask(model->init());
    }
};

std::string readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// One measured run and its parts, each timed apart on the same data next to it.
struct Sample {
    double run = 0;      // the whole syncNow()
    double crypto = 0;   // opening (pull) or sealing (push) the 500 items
    double cryptoCpu = 0;
    double transfer = 0; // the same exchange with the service through the client alone
    double save = 0;     // writing the resulting vault file's bytes (fsync included)
    Cpu runCpu;          // processor time of each
    Cpu transferCpu;
    Cpu saveCpu;
    double peakMiB = 0;  // growth of the resident high-water mark during the run
};

// The resident set when it starts, its high-water mark started again from there.
struct PeakWatch {
    long base = 0;
    PeakWatch() : base(procStatusKiB("VmRSS")) { resetPeak(); }
    double growthMiB() const { return double(procStatusKiB("VmHWM") - base) / 1024; }
};

// Runs `task` as the measured run: wall time into `run`, processor time, and peak memory
// since `peak` started (by default: since the run started).
void measuredRun(Sample &s, const CpuClock &clock, QCoro::Task<void> task, const PeakWatch *peak = nullptr)
{
    const PeakWatch fromHere;
    const Cpu cpu = clock.now();
    const auto start = SteadyClock::now();
    s.run = timedRun(std::move(task), start);
    s.runCpu = clock.now() - cpu;
    s.peakMiB = (peak ? *peak : fromHere).growthMiB();
}

// The same exchange through the client alone, into `transfer`.
template <typename F>
void timedTransfer(Sample &s, const CpuClock &clock, F exchange)
{
    const Cpu cpu = clock.now();
    const auto start = SteadyClock::now();
    exchange();
    s.transfer = secondsSince(start);
    s.transferCpu = clock.now() - cpu;
}

// The write of the vault file the run saved: its bytes, written as a save writes them. The
// encoding is the model's work and stays in the run.
void timedSave(Sample &s, const CpuClock &clock, Device &device)
{
    const std::string bytes = device.model->document()->toJsonText();
    const Cpu cpu = clock.now();
    const auto start = SteadyClock::now();
    LocalStore::writeFileDurably(device.path(), bytes);
    s.save = secondsSince(start);
    s.saveCpu = clock.now() - cpu;
}

const QString kPassword = QStringLiteral("correct horse battery staple");

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    testing::FakeCloud cloud;
    const CpuClock clock{serviceThreads()};
    std::vector<Sample> pulls, pushes;

    for (int round = 0; round < rounds; ++round) {
        const QString email = QStringLiteral("bench%1@example.test").arg(round);
        Device device;
        device.start(cloud);
        runTask(device.model->createVault(kPassword));
        runTask(device.model->registerAccount(email, kPassword));
        runTask(device.model->verifyEmail(email, QString::fromStdString(*cloud.emailCode(email))));
        runTask(device.model->loginAccount(email, kPassword));
        const VaultDocument &doc = *device.model->document();
        MasterKeys keys = runTask(deriveMasterKeys(kPassword, doc.salt, doc.kdf));
        const SecretBytes vaultKey = open(keys.wrapKey, doc.vaultKeySealed, detail::kVaultKeyLabel);

        // ---- pull and merge: another device's items wait on the service ----
        std::vector<std::pair<QString, std::string>> remote;
        for (int i = 0; i < kItems; ++i) {
            const QString id = itemId(round, i);
            remote.emplace_back(id, encryptItem(vaultKey, id, realisticItem(i)));
            cloud.putRemoteItem(email, id, remote.back().second);
        }
        const std::int64_t since = doc.revision;
        // The exchange alone comes first: a pull changes nothing on the service. It runs once
        // unmeasured before, so that both the timed exchange and the run meet warm heaps on
        // both sides (a service thread's first answer of this size grows its heap).
        // The peak counts from before them: the run needs the exchange's buffers as well.
        const PeakWatch peak;
        bool pulledAll = true;
        Sample pull;
        for (int warm = 1; warm >= 0; --warm)
            timedTransfer(pull, clock, [&] {
                pulledAll = pulledAll && runTask(device.model->api().pull(since)).items.size() == std::size_t(kItems);
            });
        if (!pulledAll)
            return 1;
        measuredRun(pull, clock, device.model->syncNow(), &peak);
        if (device.model->items().size() != kItems || device.model->syncStatus() != SyncStatus::synced) {
            std::fprintf(stderr, "pull failed\n");
            return 1;
        }
        auto start = SteadyClock::now();
        double cpu = threadCpu();
        for (const auto &[id, blob] : remote)
            (void)decryptItem(vaultKey, id, blob);
        pull.crypto = secondsSince(start);
        pull.cryptoCpu = threadCpu() - cpu;
        timedSave(pull, clock, device);
        pulls.push_back(pull);

        // ---- push: 500 dirty items, written into the vault file before it is opened ----
        device.model.reset();
        VaultDocument local = *LocalStore::parse(readFile(device.path()), nowUtc());
        Sample push;
        start = SteadyClock::now();
        cpu = threadCpu();
        std::vector<VaultEntry> fresh;
        for (int i = 0; i < kItems; ++i) {
            VaultEntry e;
            e.id = itemId(round + 0x80, i);
            e.blob = encryptItem(vaultKey, e.id, realisticItem(i));
            fresh.push_back(std::move(e));
        }
        push.crypto = secondsSince(start);
        push.cryptoCpu = threadCpu() - cpu;
        std::vector<PushItem> again;
        for (VaultEntry &e : fresh) {
            again.push_back(PushItem{e.id, e.blob.str()});
            e.updatedAt = nowUtc();
            local.dirty.insert(e.id);
            local.entries.put(std::move(e));
        }
        LocalStore::writeFileDurably(device.path(), local.toJsonText());
        device.start(cloud);
        runTask(device.model->unlock(kPassword));
        // The connection is set up before the clock starts, as it was for the pull.
        runTask(device.model->api().account());
        measuredRun(push, clock, device.model->syncNow());
        if (device.model->syncStatus() != SyncStatus::synced
            || cloud.snapshot(email)["items"].size() != std::size_t(2 * kItems)) {
            std::fprintf(stderr, "push failed\n");
            return 1;
        }
        // The same exchange again through the client alone: one pull with nothing new, one push.
        timedTransfer(push, clock, [&] {
            runTask(device.model->api().pull(device.model->document()->revision));
            runTask(device.model->api().push(device.model->document()->revision, std::move(again)));
        });
        timedSave(push, clock, device);
        pushes.push_back(push);
    }

    std::printf("sync of %d items through AppModel against the loopback test service (TLS), median of %d rounds\n",
                kItems, rounds);
    std::printf("%-11s %8s %9s | %8s %9s %8s %8s | %9s %10s | %9s %10s | %8s %9s | %9s\n", "", "run ms", "us/item",
                "crypto", "transfer", "save", "model", "overhead", "model", "cpu model", "cpu model", "+network",
                "+service", "peak");
    std::printf("%-11s %8s %9s | %8s %9s %8s %8s | %9s %10s | %9s %10s | %8s %9s | %9s\n", "", "", "", "us/item",
                "us/item", "us/item", "us/item", "/crypto", "/crypto", "us/item", "/crypto", "/crypto", "/crypto", "MiB");
    // `inside`: the crypto is part of the run (pull); otherwise it came before it (push).
    auto row = [](const char *label, const std::vector<Sample> &samples, bool inside) {
        auto med = [&](auto field) {
            std::vector<double> v;
            for (const Sample &s : samples)
                v.push_back(field(s));
            return median(v);
        };
        auto medOf = [&](double Sample::*field) { return med([field](const Sample &s) { return s.*field; }); };
        const double run = medOf(&Sample::run), crypto = medOf(&Sample::crypto), transfer = medOf(&Sample::transfer),
                     save = medOf(&Sample::save), cryptoCpu = medOf(&Sample::cryptoCpu);
        const double overhead = inside ? run - crypto : run;
        const double model = std::max(0.0, overhead - transfer - save);
        // The run's processor time minus its parts timed apart, counting the threads `part` picks.
        auto cpuModel = [&](double (*part)(const Cpu &)) {
            return std::max(0.0, med([&](const Sample &s) {
                return part(s.runCpu) - (inside ? s.cryptoCpu : 0.0) - part(s.transferCpu) - part(s.saveCpu);
            }));
        };
        const double cpu = cpuModel([](const Cpu &c) { return c.model; });
        const double client = cpuModel([](const Cpu &c) { return c.client(); });
        const double whole = cpuModel([](const Cpu &c) { return c.whole(); });
        auto perItem = [](double seconds) { return seconds * 1e6 / kItems; };
        std::printf("%-11s %8.1f %9.1f | %8.1f %9.1f %8.1f %8.1f | %8.2fx %9.2fx | %9.1f %9.2fx | %7.2fx %8.2fx | %9.1f\n",
                    label, run * 1e3, perItem(run), perItem(crypto), perItem(transfer), perItem(save), perItem(model),
                    overhead / crypto, model / crypto, perItem(cpu), cpu / cryptoCpu, client / cryptoCpu,
                    whole / cryptoCpu, medOf(&Sample::peakMiB));
    };
    row("pull+merge", pulls, true);
    row("push", pushes, false);
    std::printf("crypto: opening the pulled envelopes (inside the run); sealing the pushed items (done when they were\n"
                "saved). transfer: the same requests through the client alone. save: writing the vault file's bytes\n"
                "with fsync. model: run minus crypto, transfer and save (merge, push lists, revisions, the items into\n"
                "the model, encoding the file, notifications).\n"
                "cpu model: the same in processor time of the model's threads (this one and its workers), over the\n"
                "crypto's processor time; +network adds the client's network thread (TLS, HTTP), +service the\n"
                "service's threads, which share this process (the whole process, as this bench counted before).\n"
                "peak: growth of the resident high-water mark during the run.\n"
                "goal: overhead at most 2.00x the crypto time; model (cpu) at most 2.00x the crypto\n");
    return 0;
}
