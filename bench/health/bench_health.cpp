// Health analysis of vaults of 1k, 10k and 50k items: a quarter of them share a password
// with another item, about one in eight has a weak password, about one in five is old.
// Goal: linear growth, at most 50 ms for 10k items (entropy estimates included).
#include "core/vault/health.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvane;
using SteadyClock = std::chrono::steady_clock;

namespace {

const Timestamp kNow = Timestamp(std::chrono::seconds(1'750'000'000));

std::vector<std::pair<QString, ItemData>> makeItems(int n)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&*+-=?@^_";
    std::vector<std::pair<QString, ItemData>> items;
    items.reserve(std::size_t(n));
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < n; ++i) {
        ItemData d;
        d.type = ItemType(i % 7);
        d.name = QStringLiteral("Item %1").arg(i);
        d.fields.set(QStringLiteral("username"), QStringLiteral("user%1@example.com").arg(i));
        d.fields.set(QStringLiteral("url"), QStringLiteral("https://site%1.example.org/login").arg(i));
        QString password;
        if (i % 8 == 3) {
            password = QStringLiteral("pw%1").arg(i); // weak, unique
        } else if (i % 4 == 1) {
            password = QStringLiteral("Shared-Secret-%1-xQ9!").arg(i % 50); // reused by ~50 groups
        } else {
            for (int k = 0; k < 20; ++k)
                password += QLatin1Char(kAlphabet[next() % (sizeof kAlphabet - 1)]);
        }
        const char *key = i % 7 == 3 ? "passphrase" : i % 7 == 5 ? "pin" : "password";
        if (i % 7 == 6)
            d.fields.set(QStringLiteral("body"), QStringLiteral("note %1").arg(i));
        else
            d.fields.set(QString::fromLatin1(key), password);
        d.createdAt = kNow - std::chrono::days(900);
        d.updatedAt = kNow - std::chrono::days(i % 5 == 0 ? 400 : i % 300);
        items.emplace_back(QStringLiteral("%1-4b2a-4c1d-9e8f-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i * 31, 12, 16, QLatin1Char('0')), std::move(d));
    }
    return items;
}

} // namespace

int main()
{
    std::printf("%-8s %12s %14s %8s %8s %8s\n", "items", "median ms", "ns per item", "weak", "reused", "old");
    for (int n : {1000, 10000, 50000}) {
        const auto items = makeItems(n);
        std::vector<ItemRef> refs;
        for (const auto &[id, d] : items)
            refs.push_back({id, &d});
        std::vector<double> runs;
        HealthReport report;
        for (int r = 0; r < 15; ++r) {
            const auto start = SteadyClock::now();
            report = analyzeHealth(refs, kNow);
            runs.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
        }
        std::sort(runs.begin(), runs.end());
        const double median = runs[runs.size() / 2];
        std::printf("%-8d %12.2f %14.0f %8lld %8lld %8lld\n", n, median, median * 1e6 / n, (long long)report.weak.size(),
                    (long long)report.reused.size(), (long long)report.old.size());
    }
    return 0;
}
