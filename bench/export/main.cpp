// The encrypted export file (.cvx) of 1k and 10k realistic items: writing and reading it,
// with the Argon2id derivation timed apart (the file's own work is measured with parameters
// that make the derivation negligible), beside plain nlohmann work on the same payload: the
// item JSON built and dumped, and parsed and read back.
// Goal: the file's own work at most 2x the plain JSON time, growing linearly.
//   bench_export
#include "common/bench_common.h"
#include "core/crypto/kdf.h"
#include "core/import/cvx_file.h"
#include "support/async.h"

#include <QCoreApplication>
#include <cstdio>

using namespace corvane;
using namespace corvane::bench;
using corvane::testing::runTask;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KdfParams cheap;
    cheap.m = 8;
    cheap.t = 1;
    cheap.p = 1;
    const QString pass = QStringLiteral("bench export passphrase");

    const ByteVector salt(16, 7);
    const double argon = medianMs(3, [&] {
        SecretBytes key = argon2idBlocking(KdfParams::defaults(), normalizePassword(pass), salt);
    });
    std::printf("Argon2id (65536 KiB, 3 passes, 4 lanes): %.1f ms, once per write and per read\n\n", argon);
    std::printf("%-7s %12s %12s %7s %12s %12s %7s %10s\n", "items", "write ms", "dump ms", "ratio", "read ms", "parse ms", "ratio",
                "file MiB");
    double perItemFirst = 0;
    for (int n : {1000, 10000}) {
        std::vector<ItemData> items;
        items.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i)
            items.push_back(realisticItem(i));

        QByteArray file;
        const double write = medianMs(5, [&] { file = runTask(CvxFile::write(items, pass, nowUtc, cheap)); });
        const double read = medianMs(5, [&] {
            SecretBytes bytes(ByteSpan(reinterpret_cast<const std::uint8_t *>(file.constData()), std::size_t(file.size())));
            std::vector<ItemData> back = runTask(CvxFile::read(std::move(bytes), pass));
            if (back.size() != items.size())
                std::fprintf(stderr, "bench_export: read %zu of %d items\n", back.size(), n);
        });

        std::string text;
        const double dump = medianMs(5, [&] {
            Json list = Json::array();
            for (const ItemData &item : items)
                list.push_back(item.toJson());
            Json payload = Json::object();
            payload["items"] = std::move(list);
            text = dumpCompact(payload);
        });
        const double parse = medianMs(5, [&] {
            const Json payload = Json::parse(text);
            std::vector<ItemData> back;
            back.reserve(payload["items"].size());
            for (const Json &j : payload["items"])
                back.push_back(ItemData::fromJson(j));
        });
        std::printf("%-7d %12.2f %12.2f %7.2f %12.2f %12.2f %7.2f %10.2f\n", n, write, dump, write / dump, read, parse, read / parse,
                    double(file.size()) / (1024 * 1024));
        const double perItem = (write + read) / n;
        if (n == 1000)
            perItemFirst = perItem;
        else
            std::printf("\ngrowth: %.2fx the time per item of 1k at 10k (linear: about 1)\n", perItem / perItemFirst);
    }
    std::printf("goal: write and read at most 2x dump and parse\n");
    return 0;
}
