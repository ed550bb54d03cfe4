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
// The model's own work is also taken from the processor time of the whole process (every
// thread, the in-process service's included), which a loaded machine does not inflate with
// waiting: the run's processor time minus the crypto minus that of the same exchange through
// the client alone. Peak memory is the growth of the resident set's high-water mark during
// the run.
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

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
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

// One measured run and its parts, each timed apart on the same data right after it.
struct Sample {
    double run = 0;      // the whole syncNow()
    double crypto = 0;   // opening (pull) or sealing (push) the 500 items
    double transfer = 0; // the same exchange with the service through the client alone
    double save = 0;     // writing the resulting vault file (fsync included)
    double runCpu = 0;   // processor time of the run
    double transferCpu = 0;
    double peakMiB = 0;  // growth of the resident high-water mark during the run
};

// Runs `task` as the measured run: wall time into `run`, processor time and peak memory.
void measuredRun(Sample &s, QCoro::Task<void> task)
{
    const long base = procStatusKiB("VmRSS");
    resetPeak();
    const double cpu = processCpu();
    const auto start = SteadyClock::now();
    s.run = timedRun(std::move(task), start);
    s.runCpu = processCpu() - cpu;
    s.peakMiB = double(procStatusKiB("VmHWM") - base) / 1024;
}

double timedSave(Device &device)
{
    const auto start = SteadyClock::now();
    return timedRun(device.model->store().save(*device.model->document()), start);
}

const QString kPassword = QStringLiteral("correct horse battery staple");

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    testing::FakeCloud cloud;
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
        Sample pull;
        measuredRun(pull, device.model->syncNow());
        auto start = SteadyClock::now();
        if (device.model->items().size() != kItems || device.model->syncStatus() != SyncStatus::synced) {
            std::fprintf(stderr, "pull failed\n");
            return 1;
        }
        start = SteadyClock::now();
        for (const auto &[id, blob] : remote)
            (void)decryptItem(vaultKey, id, blob);
        pull.crypto = secondsSince(start);
        start = SteadyClock::now();
        double cpu = processCpu();
        if (runTask(device.model->api().pull(since)).items.size() != std::size_t(kItems))
            return 1;
        pull.transfer = secondsSince(start);
        pull.transferCpu = processCpu() - cpu;
        pull.save = timedSave(device);
        pulls.push_back(pull);

        // ---- push: 500 dirty items, written into the vault file before it is opened ----
        device.model.reset();
        VaultDocument local = *LocalStore::parse(readFile(device.path()), nowUtc());
        Sample push;
        start = SteadyClock::now();
        std::vector<VaultEntry> fresh;
        for (int i = 0; i < kItems; ++i) {
            VaultEntry e;
            e.id = itemId(round + 0x80, i);
            e.blob = encryptItem(vaultKey, e.id, realisticItem(i));
            fresh.push_back(std::move(e));
        }
        push.crypto = secondsSince(start);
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
        measuredRun(push, device.model->syncNow());
        if (device.model->syncStatus() != SyncStatus::synced
            || cloud.snapshot(email)["items"].size() != std::size_t(2 * kItems)) {
            std::fprintf(stderr, "push failed\n");
            return 1;
        }
        // The same exchange again through the client alone: one pull with nothing new, one push.
        start = SteadyClock::now();
        cpu = processCpu();
        runTask(device.model->api().pull(device.model->document()->revision));
        runTask(device.model->api().push(device.model->document()->revision, std::move(again)));
        push.transfer = secondsSince(start);
        push.transferCpu = processCpu() - cpu;
        push.save = timedSave(device);
        pushes.push_back(push);
    }

    std::printf("sync of %d items through AppModel against the loopback test service (TLS), median of %d rounds\n",
                kItems, rounds);
    std::printf("%-11s %8s %9s | %8s %9s %8s %8s | %9s %10s | %9s %10s %9s\n", "", "run ms", "us/item", "crypto",
                "transfer", "save", "model", "overhead", "model", "cpu model", "cpu model", "peak");
    std::printf("%-11s %8s %9s | %8s %9s %8s %8s | %9s %10s | %9s %10s %9s\n", "", "", "", "us/item", "us/item",
                "us/item", "us/item", "/crypto", "/crypto", "us/item", "/crypto", "MiB");
    // `inside`: the crypto is part of the run (pull); otherwise it came before it (push).
    auto row = [](const char *label, const std::vector<Sample> &samples, bool inside) {
        auto med = [&](double Sample::*field) {
            std::vector<double> v;
            for (const Sample &s : samples)
                v.push_back(s.*field);
            return median(v);
        };
        const double run = med(&Sample::run), crypto = med(&Sample::crypto), transfer = med(&Sample::transfer),
                     save = med(&Sample::save);
        const double overhead = inside ? run - crypto : run;
        const double model = std::max(0.0, overhead - transfer - save);
        std::vector<double> cpuModel;
        for (const Sample &s : samples)
            cpuModel.push_back(std::max(0.0, s.runCpu - (inside ? s.crypto : 0.0) - s.transferCpu));
        const double cpu = median(cpuModel);
        auto perItem = [](double seconds) { return seconds * 1e6 / kItems; };
        std::printf("%-11s %8.1f %9.1f | %8.1f %9.1f %8.1f %8.1f | %8.2fx %9.2fx | %9.1f %9.2fx %9.1f\n", label,
                    run * 1e3, perItem(run), perItem(crypto), perItem(transfer), perItem(save), perItem(model),
                    overhead / crypto, model / crypto, perItem(cpu), cpu / crypto, med(&Sample::peakMiB));
    };
    row("pull+merge", pulls, true);
    row("push", pushes, false);
    std::printf("crypto: opening the pulled envelopes (inside the run); sealing the pushed items (done when they were\n"
                "saved). transfer: the same requests through the client alone. save: the vault file write with fsync.\n"
                "model: run minus crypto, transfer and save (merge, push lists, revisions, encoding the file).\n"
                "cpu model: processor time of the run minus the crypto and the processor time of the transfer alone.\n"
                "peak: growth of the resident high-water mark during the run.\n"
                "goal: overhead at most 2.00x the crypto time; model (cpu) at most 2.00x the crypto\n");
    return 0;
}
