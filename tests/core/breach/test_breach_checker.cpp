// The breach range check against a range server on 127.0.0.1: what goes out on the wire,
// both answer forms, the fall back to the public service, the cache and the answers that
// must fail rather than read as "not breached".
#include "core/breach/breach_checker.h"
#include "core/breach/range_server.h"
#include "support/async.h"
#include "support/deep_json.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>
#include <map>

using namespace corvane;
using namespace corvane::testing;

namespace {

// SHA-1 of "password", and of another text that shares its first five characters.
constexpr const char *kPasswordHash = "5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8";
constexpr const char *kSamePrefixText = "same-prefix-36449";
constexpr const char *kSamePrefixHash = "5BAA6F0DE3DEAFC3F8968F0717EC0D04023E6BE7";
// SHA-1 of "correct horse battery staple" (another range).
constexpr const char *kHorseHash = "ABF7AAD6438836DBE526AA231ABDE2D0EEF74D42";

std::string suffixOf(const char *hash)
{
    return std::string(hash + 5);
}

class BreachCheck : public ::testing::Test {
protected:
    RangeServer server;
    FakeClock clock;
    FakeScheduler scheduler{clock};
    std::unique_ptr<BreachChecker> checker = makeChecker();

    std::unique_ptr<BreachChecker> makeChecker(BreachLimits limits = {})
    {
        return std::make_unique<BreachChecker>(BreachEndpoints{server.base("primary"), server.base("public")}, &scheduler, limits);
    }
    std::int64_t count(const QString &password) { return runTask(checker->breachCount(password)); }
    // The failure text of a lookup that must fail.
    std::string failure(const QString &password)
    {
        try {
            count(password);
        } catch (const BreachCheckException &e) {
            return e.what();
        }
        ADD_FAILURE() << "lookup did not fail";
        return {};
    }
};

TEST_F(BreachCheck, OnlyTheFivePrefixCharactersLeaveTheDevice)
{
    server.set("primary", jsonReply(jsonAnswer({{suffixOf(kPasswordHash), 3861493}, {"0018A45C4D1DEF81644B54AB7F969B88D65", 1}})));
    EXPECT_EQ(count(QStringLiteral("password")), 3861493);

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/primary/5BAA6");
    EXPECT_TRUE(seen[0].body.empty());
    std::map<std::string, std::string> headers(seen[0].headers.begin(), seen[0].headers.end());
    EXPECT_EQ(headers["Accept"], "application/json, text/plain");
    EXPECT_EQ(headers["Add-Padding"], "true");
    // Nothing of the password or the rest of its digest, in any case, anywhere in the request.
    std::string wire = seen[0].method + " " + seen[0].target + "\n" + seen[0].body;
    for (const auto &[k, v] : seen[0].headers)
        wire += k + ": " + v + "\n";
    const QString lowered = QString::fromStdString(wire).toLower();
    for (const std::string &secret : {std::string("password"), suffixOf(kPasswordHash).substr(0, 8), std::string(kPasswordHash)})
        EXPECT_FALSE(lowered.contains(QString::fromStdString(secret).toLower())) << secret << " in:\n" << wire;
}

TEST_F(BreachCheck, TextAnswerOfThePublicServiceCountsAndPadding)
{
    server.set("primary", RangeReply{503, "busy"});
    server.set("public", RangeReply{200, textAnswer({{"003D68EB55068C33ACE09247EE4C639306B", 3}, {suffixOf(kPasswordHash), 9}, {"00F6F3B54B7DFF8B6E1EE66DA3E96EFC2B3", 0}})});
    EXPECT_EQ(count(QStringLiteral("password")), 9);
    EXPECT_TRUE(runTask(checker->isBreached(QStringLiteral("password"))));
    // The same range, answered from the cache: absent means 0 and not breached.
    EXPECT_EQ(count(QString::fromLatin1(kSamePrefixText)), 0);
    EXPECT_FALSE(runTask(checker->isBreached(QString::fromLatin1(kSamePrefixText))));
    EXPECT_EQ(server.targets(), (std::vector<std::string>{"/primary/5BAA6", "/public/5BAA6"}));
}

TEST_F(BreachCheck, SecondPasswordOfACachedRangeSendsNoRequest)
{
    server.set("primary", jsonReply(jsonAnswer({{suffixOf(kSamePrefixHash), 2}})));
    EXPECT_EQ(count(QStringLiteral("password")), 0);
    EXPECT_EQ(count(QString::fromLatin1(kSamePrefixText)), 2);
    server.set("primary", jsonReply(jsonAnswer({{suffixOf(kHorseHash), 5}})));
    EXPECT_EQ(count(QStringLiteral("correct horse battery staple")), 5);
    EXPECT_EQ(server.targets(), (std::vector<std::string>{"/primary/5BAA6", "/primary/ABF7A"}));
}

// Every way the cloud endpoint can fail leads to the public service; a failed answer is
// never cached.
TEST_F(BreachCheck, AnyPrimaryFailureFallsBackAndCachesNothing)
{
    // Not a text type, so that the server does not compress it.
    const std::string big(4 * 1024 * 1024 + 1, 'A');
    struct Case {
        const char *name;
        RangeReply primary;
    };
    const Case cases[] = {
        {"503", RangeReply{503, "down"}},
        {"404", RangeReply{404, "no such path"}},
        {"redirect is not followed", RangeReply{302, "", "text/plain", false, false, "/elsewhere/5BAA6"}},
        {"captive portal page", RangeReply{200, "<!DOCTYPE html><html><body>Sign in to the hotel Wi-Fi</body></html>", "text/html"}},
        {"empty body", RangeReply{200, ""}},
        {"error text", RangeReply{200, "rate limited, try later"}},
        {"JSON without suffixes", jsonReply(R"({"data":{}})")},
        {"JSON without data", jsonReply(R"({"suffixes":{"1E4C9B93F3F0682250B6CF8331B7EE68FD8":4}})")},
        {"JSON error envelope", jsonReply(R"({"error":{"code":"internal","message":"oops"}})")},
        {"broken JSON", jsonReply(R"({"data":{"suffixes":{"1E4C9B93F3F0682250B6CF8331B7EE68FD8":)")},
        {"200 whose body cannot be decoded", RangeReply{200, "1E4C9B93F3F0682250B6CF8331B7EE68FD8:1", "application/octet-stream", false, false, "", "gzip"}},
        {"too large, length known", RangeReply{200, big, "application/octet-stream"}},
        {"too large, chunked", RangeReply{200, big, "application/octet-stream", true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        checker = makeChecker();
        server.set("primary", c.primary);
        server.set("public", RangeReply{200, textAnswer({{suffixOf(kPasswordHash), 7}})});
        EXPECT_EQ(count(QStringLiteral("password")), 7);
        // The fallback's answer is cached; the primary's is not asked again.
        EXPECT_EQ(count(QStringLiteral("password")), 7);
    }
    for (const std::string &t : server.targets())
        EXPECT_TRUE(t == "/primary/5BAA6" || t == "/public/5BAA6") << t;
    EXPECT_EQ(server.targets().size(), 2 * std::size(cases));
}

TEST_F(BreachCheck, BothServicesFailingIsReportedAndRetriedLater)
{
    server.set("primary", RangeReply{503, "down"});
    server.set("public", RangeReply{503, "down"});
    EXPECT_EQ(failure(QStringLiteral("password")), "range query failed (503)");

    // A bad answer from both is a failure too, not "clean", and nothing was cached.
    server.set("public", RangeReply{200, "<html>portal</html>", "text/html"});
    EXPECT_EQ(failure(QStringLiteral("password")), "range query failed (unreadable answer)");
    server.set("public", RangeReply{200, std::string(5 * 1024 * 1024, '0'), "application/octet-stream", true});
    EXPECT_EQ(failure(QStringLiteral("password")), "range query failed (too large)");

    server.set("public", RangeReply{200, textAnswer({{suffixOf(kPasswordHash), 12}})});
    EXPECT_EQ(count(QStringLiteral("password")), 12);
    EXPECT_EQ(server.targets().size(), 8u);
}

TEST_F(BreachCheck, UnreachableServicesFailWithTheClientsReason)
{
    // Nothing listens on the discard port of the loopback address.
    checker = std::make_unique<BreachChecker>(BreachEndpoints{QStringLiteral("http://127.0.0.1:9/a"), QStringLiteral("http://127.0.0.1:9/b")}, &scheduler);
    EXPECT_EQ(failure(QStringLiteral("password")), "range query failed (network)");
}

TEST_F(BreachCheck, SilentServiceTimesOutAfterFifteenSeconds)
{
    server.set("primary", RangeReply{200, textAnswer({{suffixOf(kPasswordHash), 1}}), "text/plain", false, true});
    server.set("public", RangeReply{200, textAnswer({{suffixOf(kPasswordHash), 4}})});
    std::optional<std::int64_t> result;
    auto lookup = [](BreachChecker *c, std::optional<std::int64_t> *out) -> QCoro::Task<void> {
        auto counted = c->breachCount(QStringLiteral("password"));
        *out = co_await counted;
    };
    auto running = lookup(checker.get(), &result);
    ASSERT_TRUE(spinUntil([&] { return server.seen().size() == 1; }));
    scheduler.advance(std::chrono::milliseconds(14'999));
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(server.seen().size(), 1u);
    scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 4);
    server.release();
}

TEST_F(BreachCheck, CloseFailsTheLookupInFlight)
{
    server.set("primary", RangeReply{200, "", "text/plain", false, true});
    std::string error;
    auto lookup = [](BreachChecker *c, std::string *out) -> QCoro::Task<void> {
        try {
            auto counted = c->breachCount(QStringLiteral("password"));
            co_await counted;
            *out = "answered";
        } catch (const BreachCheckException &e) {
            *out = e.what();
        }
    };
    auto running = lookup(checker.get(), &error);
    ASSERT_TRUE(spinUntil([&] { return server.seen().size() == 1; }));
    checker->close();
    ASSERT_TRUE(spinUntil([&] { return !error.empty(); }));
    EXPECT_EQ(error, "range query failed (closed)");
    EXPECT_EQ(server.seen().size(), 1u); // the public service was not asked
    server.release();
}

TEST_F(BreachCheck, CheckAllLooksUpOneItemAfterAnother)
{
    server.set("primary", jsonReply(jsonAnswer({{suffixOf(kPasswordHash), 5}, {suffixOf(kSamePrefixHash), 0}})));
    server.set("public", RangeReply{503, "down"});
    const auto make = [](const char *key, const char *value) {
        ItemData d;
        d.fields.set(QString::fromUtf8(key), QString::fromUtf8(value));
        return d;
    };
    const ItemData items[] = {make("password", "password"), make("body", "note"), make("password", kSamePrefixText),
                              make("pin", "password"), make("password", "correct horse battery staple")};
    const std::vector<ItemRef> refs = {{QStringLiteral("a"), &items[0]}, {QStringLiteral("note"), &items[1]},
                                       {QStringLiteral("b"), &items[2]}, {QStringLiteral("c"), &items[3]}};
    const IdSet breached = runTask(checker->checkAll(refs));
    EXPECT_EQ(std::vector<QString>(breached.begin(), breached.end()), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("c")}));

    // A failing lookup ends the whole check with its failure.
    server.set("primary/ABF7A", RangeReply{503, "down"});
    const std::vector<ItemRef> withUnreachable = {{QStringLiteral("a"), &items[0]}, {QStringLiteral("d"), &items[4]}};
    EXPECT_THROW(runTask(checker->checkAll(withUnreachable)), BreachCheckException);
    EXPECT_EQ(server.maxConcurrent(), 1);
}

TEST(BreachRangeAnswer, TextLinesAreReadLeniently)
{
    const QString body = QStringLiteral(
        "\r\n"
        "1e4c9b93f3f0682250b6cf8331b7ee68fd8:12\r\n"
        "  003D68EB55068C33ACE09247EE4C639306B  \r\n"
        "00F6F3B54B7DFF8B6E1EE66DA3E96EFC2B3:lots\r\n"
        "\n"
        "0018A45C4D1DEF81644B54AB7F969B88D65:0\r\n"
        "011053FD0102E94D6AE2F8B83D76FAF94F6:-3\r\n"
        "012A7CA357541F0AC487871FEEC1891C49C:99999999999999999999999\n"
        "0018a45c4d1def81644b54ab7f969b88d65:4:extra");
    const RangeCounts counts = parseRangeAnswer(body);
    const RangeCounts expected = {
        {"1E4C9B93F3F0682250B6CF8331B7EE68FD8", 12},
        {"003D68EB55068C33ACE09247EE4C639306B", 1}, // no count
        {"00F6F3B54B7DFF8B6E1EE66DA3E96EFC2B3", 1}, // not a number
        {"0018A45C4D1DEF81644B54AB7F969B88D65", 4}, // the later line replaces the earlier
        {"011053FD0102E94D6AE2F8B83D76FAF94F6", 1}, // a sign is not a count: still listed
        {"012A7CA357541F0AC487871FEEC1891C49C", std::numeric_limits<std::int64_t>::max()},
    };
    EXPECT_EQ(counts, expected);
}

TEST(BreachRangeAnswer, JsonCountsAreTruncatedAndUpperCased)
{
    const RangeCounts counts = parseRangeAnswer(QStringLiteral(
        "  \n{\"data\":{\"suffixes\":{\"1e4c9b93f3f0682250b6cf8331b7ee68fd8\":12.9,\"003D68EB55068C33ACE09247EE4C639306B\":0}}}"));
    EXPECT_EQ(counts, (RangeCounts{{"1E4C9B93F3F0682250B6CF8331B7EE68FD8", 12}, {"003D68EB55068C33ACE09247EE4C639306B", 0}}));
    // Other members are read past, nested up to the depth bound.
    const RangeCounts deep = parseRangeAnswer(QString::fromStdString(
        R"({"x":)" + nestedJson(63, true) + R"(,"data":{"suffixes":{"1E4C9B93F3F0682250B6CF8331B7EE68FD8":3}}})"));
    EXPECT_EQ(deep, (RangeCounts{{"1E4C9B93F3F0682250B6CF8331B7EE68FD8", 3}}));
}

TEST(BreachRangeAnswer, AnythingElseIsUnreadable)
{
    const char *const bodies[] = {
        "",
        "   \r\n\r\n",
        "<html><body>Welcome</body></html>",
        "Service Unavailable",
        ":5",                                          // a line without a suffix
        "1E4C9B93F3F0682250B6CF8331B7EE68FD:5",        // 34 characters
        "1E4C9B93F3F0682250B6CF8331B7EE68FD8X:5",      // 36 characters
        "1E4C9B93F3F0682250B6CF8331B7EE68FDG:5",       // not hexadecimal
        "1E4C9B93F3F0682250B6CF8331B7EE68FD8:5\nnot a range line",
        "[\"1E4C9B93F3F0682250B6CF8331B7EE68FD8\"]",
        "{}",
        "{\"data\":[]}",
        "{\"data\":{\"suffixes\":[]}}",
        "{\"data\":{\"suffixes\":{\"1E4C9B93F3F0682250B6CF8331B7EE68FD8\":\"12\"}}}",
        "{\"data\":{\"suffixes\":{\"1E4C9B93F3F0682250B6CF8331B7EE68FD8\":-1}}}",
        "{\"data\":{\"suffixes\":{\"1E4C9B93F3F0682250B6CF8331B7EE68FD8\":null}}}",
        "{\"data\":{\"suffixes\":",
    };
    for (const char *body : bodies)
        EXPECT_THROW(parseRangeAnswer(QString::fromUtf8(body)), BreachCheckException) << body;

    // Counts beside a member nested past the depth bound, or inside it.
    const std::string deep[] = {
        R"({"x":)" + nestedJson(64, true) + R"(,"data":{"suffixes":{"1E4C9B93F3F0682250B6CF8331B7EE68FD8":3}}})",
        R"({"data":{"suffixes":{"1E4C9B93F3F0682250B6CF8331B7EE68FD8":3},"x":)" + nestedJson(63) + "}}",
        nestedJson(50'000),
    };
    for (const std::string &body : deep)
        EXPECT_THROW(parseRangeAnswer(QString::fromStdString(body)), BreachCheckException) << body.substr(0, 80);
}

TEST(BreachEndpointsRule, OnlyHttpsOrLoopbackInTestBuilds)
{
    struct Case {
        const char *address;
        bool accepted;
    };
    const Case cases[] = {
        {"https://api.example.com/v1/breach/range", true},
        {"https://api.example.com/range/", true},
        {"http://127.0.0.1:8080/range", true},
        {"http://[::1]:8080/range", true},
        {"http://api.example.com/range", false},
        {"ftp://api.example.com/range", false},
        {"https://user:secret@api.example.com/range", false},
        {"https://api.example.com/range?x=1", false},
        {"not an address", false},
    };
    for (const Case &c : cases) {
        const auto make = [&] {
            BreachChecker checker(BreachEndpoints{QString::fromUtf8(c.address), QStringLiteral("https://fallback.example.com/range")});
        };
        if (c.accepted)
            EXPECT_NO_THROW(make()) << c.address;
        else
            EXPECT_THROW(make(), std::invalid_argument) << c.address;
    }
}

} // namespace
