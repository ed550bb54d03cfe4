#pragma once
// Helpers of the benchmarks: the median of timed rounds, seconds on the steady clock, the
// process's own memory figures, and an item of realistic size. Waiting for a task and a secret backend in memory come from the
// test support headers (support/async.h, support/fake_platform.h).

#include "core/vault/models.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

namespace corvane::bench {

using SteadyClock = std::chrono::steady_clock;

// The middle of the values, or the mean of the two middle ones for an even count.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The median of `runs` timed calls of `f`, in milliseconds. `f` is given the round's number
// when it takes one (to vary its input from round to round).
template <typename F>
double medianMs(int runs, F f)
{
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const auto start = SteadyClock::now();
        if constexpr (std::is_invocable_v<F &, int>)
            f(r);
        else
            f();
        t.push_back(secondsSince(start) * 1000);
    }
    return median(t);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), -1 when it is missing.
inline long procStatusKiB(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

// Starts the high-water mark of the resident set (VmHWM) again from the current size.
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A website login with an address, a user name, a password, a one-time-code secret and a
// group: about 340 bytes of item JSON, every few a favourite.
inline ItemData realisticItem(int i)
{
    ItemData item;
    item.type = ItemType::website;
    item.name = QStringLiteral("Account %1 at example shop").arg(i);
    item.favorite = i % 7 == 0;
    item.fields.set(QStringLiteral("url"), QStringLiteral("https://login.shop-%1.example.com/account").arg(i));
    item.fields.set(QStringLiteral("username"), QStringLiteral("user.name%1@mail.example.org").arg(i));
    item.fields.set(QStringLiteral("password"), QStringLiteral("hX7#qL2v!Rm9zT4p@Wc%1").arg(i % 10));
    item.fields.set(QStringLiteral("totp"), QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"));
    item.fields.set(QStringLiteral("group"), QStringLiteral("Shopping"));
    item.createdAt = Timestamp(std::chrono::seconds(1'700'000'000 + i));
    item.updatedAt = Timestamp(std::chrono::seconds(1'710'000'000 + i));
    return item;
}

} // namespace corvane::bench
