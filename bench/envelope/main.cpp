// Opens 10 000 item envelopes of realistic size (about 300 bytes of item JSON each) with
// decryptItem, and the same ciphertexts with bare libsodium (the item key under the vault
// key, then the item JSON under the item key, already out of base64 and JSON). Prints the
// time per item and the ratio of the medians over several rounds. Goal: at most 3.
#include "common/bench_common.h"
#include "core/crypto/seal.h"
#include "core/vault/codec.h"

#include <QCoreApplication>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace corvane;
using namespace corvane::bench;

namespace {

// The shared realistic item with the two things these envelopes have always carried: a
// 16-character code secret and an update time with microseconds, so that the figures compare
// with earlier runs.
ItemData envelopeItem(int i)
{
    ItemData item = realisticItem(i);
    item.fields.set(QStringLiteral("totp"), QStringLiteral("JBSWY3DPEHPK3PXP"));
    *item.updatedAt += std::chrono::microseconds(250);
    return item;
}

struct Bare {
    ByteVector k; // nonce, ciphertext and tag of the item key
    ByteVector c; // nonce, ciphertext and tag of the item JSON
    std::string kLabel, cLabel;
};

ByteVector rawOf(const Json &env, const char *key)
{
    ByteVector raw = fromBase64(env[key].get<std::string>());
    raw.erase(raw.begin()); // the version byte
    return raw;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    if (sodium_init() < 0)
        return 1;

    const SecretBytes vaultKey = randomBytes(32);
    std::vector<QString> ids;
    std::vector<std::string> envelopes;
    std::vector<Bare> bare;
    std::size_t jsonBytes = 0, envelopeBytes = 0;
    for (int i = 0; i < count; ++i) {
        const ItemData item = envelopeItem(i);
        const QString id = QStringLiteral("0b7e%1-5c1d-4e8f-9a2b-3c4d5e6f7a8b").arg(i, 4, 10, QLatin1Char('0'));
        jsonBytes += dumpCompact(item.toJson()).size();
        std::string env = encryptItem(vaultKey, id, item);
        envelopeBytes += env.size();
        const ByteVector raw = fromBase64(env);
        const Json outer = Json::parse(raw.begin(), raw.end());
        bare.push_back({rawOf(outer, "k"), rawOf(outer, "c"), SealAad::itemKey(id), SealAad::item(id)});
        ids.push_back(id);
        envelopes.push_back(std::move(env));
    }

    std::vector<double> ours, plain;
    std::size_t sink = 0;
    std::vector<std::uint8_t> itemKey(32), json(4096);
    for (int r = 0; r < rounds; ++r) {
        auto start = SteadyClock::now();
        for (int i = 0; i < count; ++i)
            sink += std::size_t(decryptItem(vaultKey, ids[std::size_t(i)], envelopes[std::size_t(i)]).fields.size());
        ours.push_back(secondsSince(start));

        start = SteadyClock::now();
        for (const Bare &b : bare) {
            unsigned long long n = 0;
            if (crypto_aead_xchacha20poly1305_ietf_decrypt(
                    itemKey.data(), &n, nullptr, b.k.data() + 24, b.k.size() - 24,
                    reinterpret_cast<const unsigned char *>(b.kLabel.data()), b.kLabel.size(), b.k.data(),
                    vaultKey.data())
                    != 0
                || crypto_aead_xchacha20poly1305_ietf_decrypt(
                       json.data(), &n, nullptr, b.c.data() + 24, b.c.size() - 24,
                       reinterpret_cast<const unsigned char *>(b.cLabel.data()), b.cLabel.size(), b.c.data(),
                       itemKey.data())
                       != 0)
                return 1;
            sink += n;
        }
        plain.push_back(secondsSince(start));
    }
    sodium_memzero(itemKey.data(), itemKey.size());
    sodium_memzero(json.data(), json.size());

    const double mOurs = median(ours) / count, mPlain = median(plain) / count;
    std::printf("items: %d, item JSON %.0f bytes and envelope %.0f characters on average, %d rounds\n", count,
                double(jsonBytes) / count, double(envelopeBytes) / count, rounds);
    std::printf("decryptItem per item: %.2f us\n", mOurs * 1e6);
    std::printf("bare libsodium per item: %.2f us\n", mPlain * 1e6);
    std::printf("ratio: %.2f\n", mOurs / mPlain);
    return sink == 0 ? 1 : 0;
}
