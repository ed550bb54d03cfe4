// Times one master-key derivation with the default parameters three ways, interleaved in
// one run so that machine load hits them alike:
//   ours   deriveMasterKeys (Argon2id in its worker thread, then two HKDF keys)
//   cli    the argon2 command, one process per derivation
//   plain  argon2id_hash_raw with 4 threads, in this process
// and ends with the two ratios of the medians. Goal: both at most 0.6.
#include "core/crypto/kdf.h"

#include <argon2.h>

#include <QCoreApplication>
#include "core/base/task.h"
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

const char *kPassword = "password";
const char *kSalt = "somesaltsomesalt";
const char *kExpectedRoot = "81db97a7e67a891784a2599bc879f957cb3512d273984bd97d8a18fc59ff01e2";

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_kdf: %s\n", what);
    std::exit(1);
}

double timeOurs(const std::string &expectedAuth)
{
    const ByteVector salt(kSalt, kSalt + 16);
    const auto start = Clock::now();
    MasterKeys keys = QCoro::waitFor(deriveMasterKeys(QString::fromLatin1(kPassword), salt, KdfParams{}));
    const double s = secondsSince(start);
    if (toHex(keys.authKey.span()) != expectedAuth)
        fail("deriveMasterKeys gave a wrong key");
    keys.dispose();
    return s;
}

double timeCli()
{
    QProcess p;
    const auto start = Clock::now();
    p.start(QStringLiteral("argon2"), {QString::fromLatin1(kSalt), QStringLiteral("-id"), QStringLiteral("-m"),
                                       QStringLiteral("16"), QStringLiteral("-t"), QStringLiteral("3"),
                                       QStringLiteral("-p"), QStringLiteral("4"), QStringLiteral("-l"),
                                       QStringLiteral("32"), QStringLiteral("-r")});
    p.write(kPassword);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        fail("the argon2 command failed (is the argon2 package installed?)");
    const double s = secondsSince(start);
    if (p.readAllStandardOutput().trimmed() != QByteArray(kExpectedRoot))
        fail("the argon2 command gave another answer");
    return s;
}

double timePlain()
{
    std::uint8_t out[32];
    const auto start = Clock::now();
    if (argon2id_hash_raw(3, 65536, 4, kPassword, 8, kSalt, 16, out, sizeof out) != ARGON2_OK)
        fail("argon2id_hash_raw failed");
    const double s = secondsSince(start);
    if (toHex(ByteSpan(out, sizeof out)) != kExpectedRoot)
        fail("argon2id_hash_raw gave another answer");
    return s;
}

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    std::string expectedAuth;
    {
        ByteVector rootBytes;
        for (std::size_t i = 0; i < 64; i += 2)
            rootBytes.push_back(std::uint8_t(std::strtoul(std::string(kExpectedRoot + i, 2).c_str(), nullptr, 16)));
        expectedAuth = toHex(hkdfSha256(rootBytes, kAuthKeyLabel).span());
    }

    // One untimed round of each: page cache, dynamic loader, first thread start. Ours runs
    // first, so the peak resident memory read after it is that of one derivation.
    const double baseMiB = peakResidentMiB();
    timeOurs(expectedAuth);
    const double peakMiB = peakResidentMiB();
    timeCli();
    timePlain();

    std::vector<double> ours, cli, plain;
    for (int i = 0; i < runs; ++i) {
        cli.push_back(timeCli());
        plain.push_back(timePlain());
        ours.push_back(timeOurs(expectedAuth));
    }
    const double mOurs = median(ours), mCli = median(cli), mPlain = median(plain);
    std::printf("runs: %d (Argon2id m=65536 KiB, t=3, p=4, 32 bytes)\n", runs);
    std::printf("deriveMasterKeys median: %.1f ms\n", mOurs * 1e3);
    std::printf("argon2 CLI median: %.1f ms\n", mCli * 1e3);
    std::printf("plain libargon2 median: %.1f ms\n", mPlain * 1e3);
    std::printf("peak resident memory: %.1f MiB before the first derivation, %.1f MiB after\n", baseMiB, peakMiB);
    std::printf("ratio vs argon2 CLI: %.2f\n", mOurs / mCli);
    std::printf("ratio vs plain libargon2: %.2f\n", mOurs / mPlain);
    return 0;
}
