// Unlock of vault files with 1k, 10k and 50k items through AppModel, from a real file in a
// temporary folder with the product's key-derivation parameters.
//
// Per size it prints the median total time of unlock(password), the median of the Argon2id
// derivation alone (deriveMasterKeys with the same salt and parameters, run alternately with
// the unlocks) and the rest (total minus Argon2id). As a cross-check the rest is also timed
// directly through the biometric unlock, which runs the same completion without Argon2id, and
// the opening of the entries alone, in wall time and in processor time of all its threads.
// Peak memory is the growth of the resident set's high-water mark over the loaded state
// during that completion, next to the size of the decrypted items (their JSON text).
//
// Then, with the vault open, one item saved, trashed and restored through the model, several
// rounds each: the processor time of the UI thread (this thread) per operation, from the call
// to its completion (the file's durable write runs on the store's worker and is not in it).
//
// Goal: the rest at most 25 ms for 10k items, growing linearly; peak memory at most 3x the
// size of the decrypted items; one change at most 5 ms on the UI thread at 10k items, growing
// with the change and not with the vault.
#include "common/bench_common.h"
#include "core/app_model.h"
#include "core/crypto/kdf.h"
#include "core/crypto/seal.h"
#include "core/vault/codec.h"
#include "core/vault/local_store.h"
#include "support/async.h"
#include "support/fake_platform.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using corvane::testing::runTask;

namespace {

QCoro::Task<bool> approve(QString)
{
    co_return true;
}

double threadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Processor seconds of all threads of this process: the work of the opening threads taken
// together, which a busy machine stretches far less than their wall time.
double processCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// UI-thread processor seconds of one operation, from its start (a task runs up to its first
// wait when it is made) to its completion.
template <typename Start>
double uiThreadSeconds(Start start)
{
    const double before = threadCpu();
    runTask(start());
    return threadCpu() - before;
}

// ---- the vault --------------------------------------------------------------------------

struct Vault {
    std::size_t itemJsonBytes = 0;
    std::string bioCopy;
    SecretBytes vaultKey;
    EntryMap::Snapshot entries;
};

Vault writeVault(const QString &path, int count, const QString &password, const ByteVector &salt, const KdfParams &kdf)
{
    const MasterKeys keys = runTask(deriveMasterKeys(password, salt, kdf));
    const SecretBytes vaultKey = randomBytes(32);
    VaultDocument doc;
    doc.kdf = kdf;
    doc.salt = salt;
    doc.vaultKeySealed = seal(keys.wrapKey, vaultKey, detail::kVaultKeyLabel);
    doc.entries.reserve(count);
    Vault out;
    const Timestamp now = nowUtc();
    for (int i = 0; i < count; ++i) {
        const ItemData item = realisticItem(i);
        out.itemJsonBytes += dumpCompact(item.toJson()).size();
        VaultEntry e;
        e.id = QStringLiteral("%1-5c1d-4e8f-9a2b-3c4d5e6f7a8b").arg(i, 8, 16, QLatin1Char('0'));
        e.blob = encryptItem(vaultKey, e.id, item);
        e.updatedAt = now;
        doc.entries.put(std::move(e));
    }
    LocalStore::writeFileDurably(path, doc.toJsonText());
    out.bioCopy = toBase64(vaultKey);
    out.vaultKey = vaultKey.clone();
    out.entries = doc.entries.snapshot();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // A second argument runs one size only (for a profile of that size).
    const int onlySize = argc > 2 ? std::atoi(argv[2]) : 0;
    const QString password = QStringLiteral("correct horse battery staple");
    const KdfParams kdf = KdfParams::defaults();
    ByteVector salt(16);
    fillRandom(salt);

    std::printf("unlock through AppModel, %s, %d rounds per size\n", kdf.toString().c_str(), rounds);
    std::printf("%8s %10s %10s %10s %12s %10s %12s %12s %12s %8s | %8s %8s %8s\n", "items", "total ms", "argon2 ms", "rest ms",
                "rest(bio) ms", "open ms", "open cpu ms", "items MiB", "peak MiB", "ratio", "save ms", "trash ms", "restore ms");

    for (const int count : {1000, 10000, 50000}) {
        if (onlySize > 0 && count != onlySize)
            continue;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        const Vault vault = writeVault(path, count, password, salt, kdf);

        MemoryPreferences prefs;
        SecureStore secure(std::make_unique<testing::FakeSecretBackend>());
        AppModelDeps deps;
        deps.preferences = &prefs;
        deps.secure = &secure;
        deps.biometricSupport = [] { return approve(QString()); };
        AppModel model(approve, std::make_unique<LocalStore>(path), deps);
        runTask(model.init());
        runTask(model.setBiometricsEnabled(true));
        runTask(secure.write(kBioVaultKey, QString::fromStdString(vault.bioCopy)));

        // Memory first, on the first completion of this process's size, after handing freed
        // memory back so the base is the loaded state itself.
        malloc_trim(0);
        const long baseKiB = procStatusKiB("VmRSS");
        resetPeak();
        runTask(model.unlockWithBiometrics(QStringLiteral("bench")));
        const long peakKiB = procStatusKiB("VmHWM");
        if (model.state() != VaultState::unlocked || model.items().size() != count) {
            std::fprintf(stderr, "unlock failed\n");
            return 1;
        }
        model.lock();

        std::vector<double> total, argon, bio, opening, openingCpu;
        for (int r = 0; r < rounds; ++r) {
            auto start = SteadyClock::now();
            runTask(model.unlock(password));
            total.push_back(secondsSince(start));
            if (model.items().size() != count)
                return 1;
            model.lock();

            start = SteadyClock::now();
            runTask(deriveMasterKeys(password, salt, kdf));
            argon.push_back(secondsSince(start));

            start = SteadyClock::now();
            runTask(model.unlockWithBiometrics(QStringLiteral("bench")));
            bio.push_back(secondsSince(start));
            model.lock();

            start = SteadyClock::now();
            const double cpuBefore = processCpu();
            const VaultItems::Opened opened = VaultItems::openEntries(vault.vaultKey, vault.entries);
            opening.push_back(secondsSince(start));
            openingCpu.push_back(processCpu() - cpuBefore);
            if (opened.items.size() != count)
                return 1;
        }

        // One change at a time on the open vault, UI-thread time only.
        runTask(model.unlockWithBiometrics(QStringLiteral("bench")));
        std::vector<double> saved, trashed, restored;
        for (int r = 0; r < std::max(rounds, 5); ++r) {
            const QString id = QStringLiteral("%1-5c1d-4e8f-9a2b-3c4d5e6f7a8b").arg(r * 97 % count, 8, 16, QLatin1Char('0'));
            ItemData item = realisticItem(r);
            item.name += QStringLiteral(" (edited)");
            saved.push_back(uiThreadSeconds([&] { return model.saveItem(id, std::move(item)); }));
            trashed.push_back(uiThreadSeconds([&] { return model.deleteItem(id); }));
            restored.push_back(uiThreadSeconds([&] { return model.restoreItem(id); }));
        }
        model.lock();

        const double mTotal = median(total) * 1e3, mArgon = median(argon) * 1e3, mBio = median(bio) * 1e3;
        const double itemsMiB = double(vault.itemJsonBytes) / (1024 * 1024);
        const double peakMiB = double(peakKiB - baseKiB) / 1024;
        std::printf("%8d %10.1f %10.1f %10.1f %12.1f %10.1f %12.1f %12.2f %12.2f %8.2f | %8.2f %8.2f %8.2f\n", count,
                    mTotal, mArgon, mTotal - mArgon, mBio, median(opening) * 1e3, median(openingCpu) * 1e3, itemsMiB, peakMiB, peakMiB / itemsMiB, median(saved) * 1e3,
                    median(trashed) * 1e3, median(restored) * 1e3);
    }
    return 0;
}
