// The verified download of a 256 MiB update over loopback TLS (the test service in this
// process), and in the same run the same bytes hashed with SHA-256 and written to a file alone,
// in the same 64 KiB blocks: what the download costs beyond the work it cannot avoid.
//
// Goals: the download at most 2x the time of hashing and writing alone; the peak memory growth
// while it runs at most 32 MiB (the body is streamed block by block, never held whole).
#include "common/bench_common.h"
#include "core/updates/update_install.h"
#include "release_entry/release_signing.h"
#include "support/async.h"
#include "support/fake_cloud.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace corvane;
using namespace corvane::bench;
using corvane::testing::FakeCloud;
using corvane::testing::runTask;

namespace {

constexpr qint64 kSize = qint64(256) << 20;
constexpr qint64 kBlock = qint64(64) << 10;

std::string makeBody()
{
    std::string body(std::size_t(kSize), '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i + 8 <= body.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&body[i], &x, 8);
    }
    return body;
}

double hashAndWriteAlone(const std::string &body, const QString &path)
{
    const auto start = SteadyClock::now();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        std::abort();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    for (qint64 at = 0; at < kSize; at += kBlock) {
        const auto *p = reinterpret_cast<const unsigned char *>(body.data() + at);
        crypto_hash_sha256_update(&state, p, kBlock);
        file.write(body.data() + at, kBlock);
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    file.close();
    return secondsSince(start);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0)
        return 1;
    QTemporaryDir temp;
    FakeCloud cloud;
    auto body = std::make_shared<const std::string>(makeBody());
    cloud.serveFile("/files/corvane-9.9.9-linux.tar.gz", body);

    const SecretBytes seed = release::readSeedFile(QStringLiteral(CORVANE_TEST_DATA "/updates/test-only-signing-seed.txt"));
    const release::FileDigest digest = release::digestOf(QByteArray::fromRawData(body->data(), qsizetype(body->size())));
    ReleaseInfo r;
    r.version = QStringLiteral("9.9.9");
    r.url = QUrl(cloud.baseUrl() + QStringLiteral("/files/corvane-9.9.9-linux.tar.gz"));
    r.sha256 = digest.sha256;
    r.size = digest.size;
    r.edSignature = release::signMessage(updateManifest(std::nullopt, digest.sha256, digest.size, r.version, QStringLiteral("linux")).toUtf8(), seed);

    auto client = std::make_shared<UpdateHttpClient>();
    client->addCaCertificateForTesting(cloud.caCertificatePem());

    std::vector<double> alone;
    std::vector<double> downloads;
    long growthKb = 0;
    for (int round = 0; round < 3; ++round) {
        alone.push_back(hashAndWriteAlone(*body, temp.filePath(QStringLiteral("alone-%1").arg(round))));
        QFile::remove(temp.filePath(QStringLiteral("alone-%1").arg(round)));

        DownloadPlan plan{temp.filePath(QStringLiteral("download-%1").arg(round)), release::publicKeyOf(seed), QStringLiteral("linux")};
        const long before = procStatusKiB("VmRSS");
        resetPeak();
        const auto start = SteadyClock::now();
        const QString file = runTask(downloadVerifiedUpdate(client, plan, {}, r));
        downloads.push_back(secondsSince(start));
        growthKb = std::max(growthKb, procStatusKiB("VmHWM") - before);
        QFile::remove(file);
        QDir().rmdir(plan.folder);
    }

    const double mib = double(kSize) / double(1 << 20);
    const double a = median(alone);
    const double d = median(downloads);
    std::printf("update download: %.0f MiB over loopback TLS, median of 3 rounds\n", mib);
    std::printf("  hashed and written alone   %7.3f s  %7.1f MiB/s\n", a, mib / a);
    std::printf("  verified download          %7.3f s  %7.1f MiB/s\n", d, mib / d);
    std::printf("  ratio download / alone     %7.2f x   (goal: at most 2x)\n", d / a);
    std::printf("  peak memory growth         %7.1f MiB (goal: at most 32 MiB)\n", double(growthKb) / 1024.0);
    return 0;
}
