#include "core/vault/health.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace corvane;
using namespace std::chrono;

namespace {

const Timestamp kNow = Timestamp(seconds(1'750'000'000));

ItemData item(std::initializer_list<std::pair<const char *, const char *>> fields,
              std::optional<Timestamp> updatedAt = kNow, std::optional<Timestamp> createdAt = kNow)
{
    ItemData d;
    d.type = ItemType::website;
    for (const auto &[k, v] : fields)
        d.fields.set(QString::fromUtf8(k), QString::fromUtf8(v));
    d.updatedAt = updatedAt;
    d.createdAt = createdAt;
    return d;
}

struct Vault {
    std::vector<std::pair<QString, ItemData>> items;
    std::vector<ItemRef> refs() const
    {
        std::vector<ItemRef> out;
        for (const auto &[id, data] : items)
            out.push_back({id, &data});
        return out;
    }
    HealthReport analyze() const
    {
        const auto r = refs();
        return analyzeHealth(r, kNow);
    }
};

std::vector<std::string> ids(const IdSet &set)
{
    std::vector<std::string> out;
    for (const QString &id : set)
        out.push_back(id.toStdString());
    return out;
}

std::vector<std::string> ids(std::initializer_list<const char *> list)
{
    return {list.begin(), list.end()};
}

TEST(PasswordOf, FirstPresentKeyDecides)
{
    struct Case {
        std::initializer_list<std::pair<const char *, const char *>> fields;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {{{"username", "ana"}, {"password", "pw-1"}}, QStringLiteral("pw-1")},
        {{{"passphrase", "phrase"}, {"password", "pw-1"}}, QStringLiteral("pw-1")},
        {{{"pin", "1234"}, {"passphrase", "phrase"}}, QStringLiteral("phrase")},
        {{{"address", "bc1q"}, {"pin", "1234"}}, QStringLiteral("1234")},
        // A present but empty value ends the search.
        {{{"password", ""}, {"passphrase", "phrase"}}, std::nullopt},
        {{{"passphrase", ""}, {"pin", "1234"}}, std::nullopt},
        {{{"body", "a note"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case &c : cases) {
        const ItemData d = item(c.fields);
        EXPECT_EQ(passwordOf(d), c.expected) << (c.expected ? c.expected->toStdString() : "(none)");
    }
}

TEST(AnalyzeHealth, SortsWeakReusedAndOldInItemOrder)
{
    const Timestamp long_ago = kNow - days(400);
    Vault v;
    v.items = {
        {QStringLiteral("a"), item({{"password", "x7#Qm!2vL9$pZr&4"}})},
        {QStringLiteral("b"), item({{"password", "sunflowe"}})},               // 8 letters: ~37.6 bits
        {QStringLiteral("note"), item({{"body", "no secret"}}, long_ago)},     // no password: never old
        {QStringLiteral("c"), item({{"password", "x7#Qm!2vL9$pZr&4"}}, long_ago)},
        {QStringLiteral("d"), item({{"password", "sunflower"}})},              // 9 letters: ~42.3 bits
        {QStringLiteral("e"), item({{"password", "sunflowe"}})},
        {QStringLiteral("f"), item({{"pin", "4821"}})},                        // judged by its PIN
        {QStringLiteral("g"), item({{"password", "SUNFLOWE"}})},               // exact comparison: not reused with b
        {QStringLiteral("empty"), item({{"password", ""}, {"pin", "1234"}}, long_ago)},
    };
    const HealthReport r = v.analyze();
    EXPECT_EQ(ids(r.weak), ids({"b", "e", "f", "g"}));
    // Whole groups, in the order of their first item: a's group before b's.
    EXPECT_EQ(ids(r.reused), ids({"a", "c", "b", "e"}));
    EXPECT_EQ(ids(r.old), ids({"c"}));
    EXPECT_TRUE(r.breached.empty());
    EXPECT_FALSE(r.allGood());
}

TEST(AnalyzeHealth, AgeRunsFromChangeTimeElseCreationTime)
{
    struct Case {
        const char *name;
        std::optional<Timestamp> updatedAt;
        std::optional<Timestamp> createdAt;
        bool old;
    };
    const Case cases[] = {
        {"changed 366 days ago", kNow - days(366), kNow - days(900), true},
        {"changed exactly 365 days ago", kNow - days(365), kNow - days(900), false},
        {"365 days and a microsecond", kNow - days(365) - microseconds(1), std::nullopt, true},
        {"changed recently, created long ago", kNow - days(2), kNow - days(900), false},
        {"no change time, created 366 days ago", std::nullopt, kNow - days(366), true},
        {"no change time, created 365 days ago", std::nullopt, kNow - days(365), false},
        {"neither time", std::nullopt, std::nullopt, false},
        {"changed in the future", kNow + days(3), std::nullopt, false},
    };
    for (const Case &c : cases) {
        Vault v;
        v.items = {{QStringLiteral("x"), item({{"password", "x7#Qm!2vL9$pZr&4"}}, c.updatedAt, c.createdAt)}};
        EXPECT_EQ(v.analyze().old.contains(QStringLiteral("x")), c.old) << c.name;
    }
}

TEST(AnalyzeHealth, SharedWeakPasswordIsBothWeakAndReused)
{
    Vault v;
    v.items = {
        {QStringLiteral("one"), item({{"password", "1234"}})},
        {QStringLiteral("two"), item({{"pin", "1234"}})},
        {QStringLiteral("three"), item({{"passphrase", "1234"}})},
    };
    const HealthReport r = v.analyze();
    EXPECT_EQ(ids(r.weak), ids({"one", "two", "three"}));
    EXPECT_EQ(ids(r.reused), ids({"one", "two", "three"}));
}

TEST(AnalyzeHealth, EmptyOrPasswordlessVaultIsAllGood)
{
    EXPECT_TRUE(Vault{}.analyze().allGood());
    Vault v;
    v.items = {{QStringLiteral("n"), item({{"body", "x"}}, kNow - days(999))},
               {QStringLiteral("s"), item({{"password", "x7#Qm!2vL9$pZr&4"}})}};
    EXPECT_TRUE(v.analyze().allGood());
}

} // namespace
