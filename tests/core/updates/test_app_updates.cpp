// The build identity, the version rules, the reading of releases, notes and feed answers, and
// the feed client against the loopback service over TLS.
#include "core/updates/app_updates.h"
#include "support/async.h"
#include "support/deep_json.h"
#include "update_rig.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;
using namespace corvane::testing;

namespace {

Json parse(const char *text)
{
    return Json::parse(text);
}

AppBuildInfo buildOf(QString version = QStringLiteral("1.2.0"), QString platform = QStringLiteral("linux"),
                     StoreChannel channel = StoreChannel::direct)
{
    return AppBuildInfo{std::move(version), std::move(platform), channel, QStringLiteral("bjh0e"), QStringLiteral("stable")};
}

TEST(UpdateVersions, ParseTable)
{
    struct Row {
        const char *text;
        std::optional<std::array<int, 3>> parsed;
    };
    const Row rows[] = {
        {"1.2.3", std::array{1, 2, 3}},
        {" 1.3.0 ", std::array{1, 3, 0}},
        {"\t1.3.0\n", std::array{1, 3, 0}},
        {"01.002.3", std::array{1, 2, 3}},
        {"1.2.0-beta", std::array{1, 2, 0}},
        {"1.2.0+7", std::array{1, 2, 0}},
        {"1.2.0-rc.1+build.5", std::array{1, 2, 0}},
        {"1.3.0-..", std::array{1, 3, 0}},
        {"1.3.0-", std::array{1, 3, 0}},
        {"999999.999999.999999", std::array{999999, 999999, 999999}},
        {"1234567.0.0", std::nullopt},  // seven digits
        {"1.3", std::nullopt},
        {"v1.3.0", std::nullopt},
        {"1.3.0.1", std::nullopt},
        {"1.3.0 beta", std::nullopt},
        {"1.3.0_x", std::nullopt},
        {"1.-3.0", std::nullopt},
        {"", std::nullopt},
        {"\xd9\xa1.\xd9\xa2.\xd9\xa3", std::nullopt},       // Arabic-Indic digits
        {"\xef\xbc\x91.2.3", std::nullopt},                  // a fullwidth digit
    };
    for (const Row &r : rows) {
        const std::optional<SemVer> v = SemVer::tryParse(QString::fromUtf8(r.text));
        ASSERT_EQ(v.has_value(), r.parsed.has_value()) << r.text;
        if (v) {
            EXPECT_EQ(v->major(), (*r.parsed)[0]) << r.text;
            EXPECT_EQ(v->minor(), (*r.parsed)[1]) << r.text;
            EXPECT_EQ(v->patch(), (*r.parsed)[2]) << r.text;
        }
    }
}

TEST(UpdateVersions, CompareEqualityHashAndOlder)
{
    const SemVer a = *SemVer::tryParse(QStringLiteral("1.2.0-beta"));
    const SemVer b = *SemVer::tryParse(QStringLiteral("1.2.0+7"));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(a.toString(), QStringLiteral("1.2.0"));
    EXPECT_LT(SemVer(1, 9, 0).compareTo(SemVer(1, 10, 0)), 0);
    EXPECT_GT(SemVer(2, 0, 0).compareTo(SemVer(1, 99, 99)), 0);
    EXPECT_NE(qHash(SemVer(1, 2, 3)), qHash(SemVer(3, 2, 1)));

    struct Row {
        const char *current;
        const char *other;
        bool older;
    };
    const Row rows[] = {
        {"1.2.0", "1.3.0", true},   {"1.2.0", "1.2.0-rc1", false}, {"1.2.0", "1.2.0+9", false},
        {"1.2.0", "1.2.1", true},   {"1.3.0", "1.2.9", false},     {"1.2.0", "1.3", false},
        {"garbage", "1.3.0", false}, {"1.2.0", " 1.3.0 ", true},
    };
    for (const Row &r : rows)
        EXPECT_EQ(SemVer::isOlder(QString::fromUtf8(r.current), QString::fromUtf8(r.other)), r.older)
            << r.current << " / " << r.other;
}

TEST(UpdateBuild, LabelAndEnabled)
{
    EXPECT_EQ(versionLabel(QStringLiteral("1.2.0"), QStringLiteral("bjh0e")), QStringLiteral("1.2.0 \u00B7 bjh0e"));
    EXPECT_EQ(versionLabel(QStringLiteral("1.2.0"), QStringLiteral("  b12ab ")), QStringLiteral("1.2.0 \u00B7 b12ab"));
    EXPECT_EQ(versionLabel(QStringLiteral("1.2.0"), QStringLiteral("   ")), QStringLiteral("1.2.0"));
    EXPECT_EQ(versionLabel(QStringLiteral("1.2.0"), std::nullopt), QStringLiteral("1.2.0"));
    EXPECT_EQ(buildOf().display(), QStringLiteral("1.2.0 \u00B7 bjh0e"));

    struct Row {
        const char *platform;
        StoreChannel channel;
        bool enabled;
    };
    const Row rows[] = {
        {"linux", StoreChannel::direct, true},  {"windows", StoreChannel::direct, true},
        {"macos", StoreChannel::direct, true},  {"linux", StoreChannel::apple, false},
        {"windows", StoreChannel::google, false}, {"freebsd", StoreChannel::direct, false},
        {"", StoreChannel::direct, false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(buildOf(QStringLiteral("1.2.0"), QString::fromLatin1(r.platform), r.channel).updatesEnabled(), r.enabled)
            << r.platform;

    const AppBuildInfo current = AppBuildInfo::current();
    EXPECT_EQ(current.version, AppBuild::version());
    EXPECT_EQ(current.platform, QStringLiteral("linux"));
    EXPECT_TRUE(current.updatesEnabled());
}

TEST(UpdateReleases, FieldTable)
{
    const std::string digest(64, 'A');
    const Json base = Json{{"version", "1.3.0"}};
    struct Row {
        const char *name;
        Json patch; // merged into the base release
        std::function<void(const ReleaseInfo &)> check;
    };
    const Row rows[] = {
        {"version kept with its blanks", Json{{"version", " 1.3.0 "}},
         [](const ReleaseInfo &r) { EXPECT_EQ(r.version, QStringLiteral(" 1.3.0 ")); }},
        {"build", Json{{"build", 42}}, [](const ReleaseInfo &r) { EXPECT_EQ(r.build, 42); }},
        {"negative build", Json{{"build", -1}}, [](const ReleaseInfo &r) { EXPECT_EQ(r.build, -1); }},
        {"fractional build", Json{{"build", 4.5}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.build); }},
        {"build as text", Json{{"build", "42"}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.build); }},
        {"build past 64 bits", Json{{"build", std::numeric_limits<std::uint64_t>::max()}},
         [](const ReleaseInfo &r) { EXPECT_FALSE(r.build); }},
        {"token", Json{{"build_token", "b12ab"}}, [](const ReleaseInfo &r) { EXPECT_EQ(r.buildToken, QStringLiteral("b12ab")); }},
        {"token upper case", Json{{"build_token", "B12AB"}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.buildToken); }},
        {"token of six", Json{{"build_token", "b12abc"}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.buildToken); }},
        {"token with a blank", Json{{"build_token", " b12ab"}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.buildToken); }},
        {"https url", Json{{"url", "https://dl.example.test/c.tar.gz"}},
         [](const ReleaseInfo &r) { EXPECT_EQ(r.url, QUrl(QStringLiteral("https://dl.example.test/c.tar.gz"))); }},
        {"http url", Json{{"url", "http://dl.example.test/c.tar.gz"}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.url); }},
        {"url without host", Json{{"url", "https:///c.tar.gz"}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.url); }},
        {"url as a number", Json{{"url", 5}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.url); }},
        {"digest upper case", Json{{"sha256", digest}},
         [](const ReleaseInfo &r) { EXPECT_EQ(r.sha256, QString(64, QLatin1Char('a'))); }},
        {"digest of 63", Json{{"sha256", digest.substr(1)}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.sha256); }},
        {"digest not hex", Json{{"sha256", std::string(64, 'g')}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.sha256); }},
        {"size", Json{{"size", 10}}, [](const ReleaseInfo &r) { EXPECT_EQ(r.size, 10); }},
        {"size 0", Json{{"size", 0}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.size); }},
        {"size as text", Json{{"size", "10"}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.size); }},
        {"signature", Json{{"ed_signature", "c2ln"}}, [](const ReleaseInfo &r) { EXPECT_EQ(r.edSignature, QStringLiteral("c2ln")); }},
        {"empty signature", Json{{"ed_signature", ""}}, [](const ReleaseInfo &r) { EXPECT_FALSE(r.edSignature); }},
        {"other keys", Json{{"channel", "beta"}, {"published_at", 5}},
         [](const ReleaseInfo &r) { EXPECT_EQ(r.version, QStringLiteral("1.3.0")); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json value = base;
        value.update(row.patch);
        const std::optional<ReleaseInfo> r = ReleaseInfo::fromJson(value);
        ASSERT_TRUE(r);
        row.check(*r);
    }

    for (const Json &dropped : {Json(nullptr), Json::array(), Json{{"version", 130}}, Json{{"version", "1.3"}},
                                Json{{"version", "v1.3.0"}}, Json{{"version", "1.3.0.1"}}, Json{{"build", 1}}})
        EXPECT_FALSE(ReleaseInfo::fromJson(dropped)) << dropped.dump();
}

TEST(UpdateReleases, NotesAndTheirChoice)
{
    const std::optional<ReleaseInfo> r = ReleaseInfo::fromJson(
        parse(R"({"version":"1.3.0","notes":{"en-US":"  A  ","FR":"B","de":"   ","x":7,"EN-us":"A2"}})"));
    ASSERT_TRUE(r);
    // A later key that lower-cases to an earlier one replaces its text in its place.
    const ReleaseNotes expected{{QStringLiteral("en-us"), QStringLiteral("A2")}, {QStringLiteral("fr"), QStringLiteral("B")}};
    EXPECT_EQ(r->notes, expected);
    EXPECT_TRUE(ReleaseInfo::fromJson(parse(R"({"version":"1.3.0","notes":"text"})"))->notes.empty());

    struct Row {
        ReleaseNotes notes;
        const char *code;
        const char *picked;
    };
    const ReleaseNotes enFr{{QStringLiteral("en-us"), QStringLiteral("A")}, {QStringLiteral("fr"), QStringLiteral("B")}};
    const Row rows[] = {
        {enFr, "de", "A"},
        {enFr, "fr-CA", "B"},
        {enFr, "FR_ca", "B"},
        {{{QStringLiteral("fr"), QStringLiteral("B")}, {QStringLiteral("it"), QStringLiteral("C")}}, "de", "B"},
        {{{QStringLiteral("it"), QStringLiteral("C")}, {QStringLiteral("es"), QStringLiteral("D")}}, "de", "C"},
        {{{QStringLiteral("nb"), QStringLiteral("N")}, {QStringLiteral("en"), QStringLiteral("E")}}, "nn", "N"},
        {{{QStringLiteral("no"), QStringLiteral("N")}, {QStringLiteral("en"), QStringLiteral("E")}}, "nb", "N"},
        {{{QStringLiteral("en"), QStringLiteral("E1")}, {QStringLiteral("en-gb"), QStringLiteral("E2")}}, "de", "E2"},
        {{{QStringLiteral("de"), QStringLiteral("  ")}, {QStringLiteral("it"), QStringLiteral("C")}}, "de", "C"},
        {{}, "de", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(pickNotes(row.notes, QString::fromLatin1(row.code)), QString::fromUtf8(row.picked)) << row.code;
}

TEST(UpdateReleases, FeedAnswerTable)
{
    struct Row {
        const char *answer;
        bool latest;
        bool available;
        bool required;
    };
    const Row rows[] = {
        {R"({"latest":{"version":"1.3.0"}})", true, true, false},
        {R"({"latest":{"version":"1.3.0"},"update_available":false})", true, false, false},
        {R"({"latest":{"version":"1.3.0"},"update_available":"false"})", true, true, false},
        {R"({"latest":{"version":"1.3.0"},"update_available":null})", true, true, false},
        {R"({"latest":{"version":"1.3.0"},"minimum_supported":"1.2.1"})", true, true, true},
        {R"({"latest":{"version":"1.2.0"},"minimum_supported":"1.2.1"})", true, false, false},
        {R"({"latest":{"version":"1.3.0"},"minimum_supported":"soon"})", true, true, false},
        {R"({"latest":{"version":"1.3.0"},"minimum_supported":121})", true, true, false},
        {R"({"latest":{"version":"1.2.0-rc1"}})", true, false, false},
        {R"({"latest":{"version":"1.2.0+9"}})", true, false, false},
        {R"({"latest":{"version":"1.3"}})", false, false, false},
        {R"({"data":{"latest":{"version":"1.3.0"}},"latest":{"version":"1.1.0"}})", true, true, false},
        {R"({"data":"text","latest":{"version":"1.3.0"}})", true, true, false},
        {R"({})", false, false, false},
    };
    for (const Row &r : rows) {
        const ReleaseCheck c = ReleaseCheck::fromJson(parse(r.answer), QStringLiteral("1.2.0"));
        EXPECT_EQ(c.latest.has_value(), r.latest) << r.answer;
        EXPECT_EQ(c.updateAvailable, r.available) << r.answer;
        EXPECT_EQ(c.required, r.required) << r.answer;
    }
}

TEST(UpdateFeed, Addresses)
{
    const auto client = std::make_shared<UpdateHttpClient>();
    for (const char *base : {"https://api.example.test", "https://api.example.test/", "https://api.example.test/v1",
                             "https://api.example.test/v1/"}) {
        const HttpReleaseFetcher f(client, QString::fromLatin1(base));
        EXPECT_EQ(f.baseUrl(), QStringLiteral("https://api.example.test/v1")) << base;
        EXPECT_EQ(f.uriFor(buildOf()).toString(QUrl::FullyEncoded),
                  QStringLiteral("https://api.example.test/v1/app/releases?platform=linux&channel=stable&version=1.2.0"));
    }
    AppBuildInfo odd = buildOf(QStringLiteral("1.2.0+7"));
    odd.releaseChannel = QStringLiteral("beta&x=1");
    EXPECT_EQ(HttpReleaseFetcher(client, QStringLiteral("https://api.example.test")).uriFor(odd).toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.example.test/v1/app/releases?platform=linux&channel=beta%26x%3D1&version=1.2.0%2B7"));
}

class UpdateFeedFetch : public ::testing::Test {
protected:
    UpdateService service;
    HttpReleaseFetcher fetcher{service.client, service.cloud.baseUrl()};

    std::string failureOf(AppBuildInfo build = buildOf())
    {
        try {
            runTask(fetcher.fetch(std::move(build)));
        } catch (const std::exception &e) {
            return std::string(errorTypeName(e)) + ": " + e.what();
        }
        return "none";
    }
};

TEST_F(UpdateFeedFetch, SendsOneGetAndReadsTheAnswer)
{
    service.serveFeed(Json{{"data", {{"latest", {{"version", "1.3.0"}, {"notes", {{"en", "Fixed sync"}}}}},
                                     {"minimum_supported", "1.2.1"}}}});
    const ReleaseCheck c = runTask(fetcher.fetch(buildOf(QStringLiteral("1.2.0+7"))));
    ASSERT_TRUE(c.latest);
    EXPECT_EQ(c.latest->version, QStringLiteral("1.3.0"));
    EXPECT_TRUE(c.updateAvailable);
    EXPECT_TRUE(c.required);
    const auto requests = service.cloud.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/app/releases?platform=linux&channel=stable&version=1.2.0%2B7");
    EXPECT_EQ(requests[0].accept, "application/json");
    EXPECT_EQ(requests[0].authorization, "");
    EXPECT_TRUE(requests[0].body.is_null());
}

TEST_F(UpdateFeedFetch, FailureTable)
{
    using Mode = FakeCloud::Mode;
    struct Row {
        const char *name;
        int status;
        std::string body;
        std::string contentType;
        Mode mode;
        std::vector<std::pair<std::string, std::string>> headers;
        const char *failure;
    };
    const std::string json = "application/json; charset=utf-8";
    const std::string big = "{\"pad\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    const Row rows[] = {
        {"503", 503, "{}", json, Mode::answer, {}, "StateError: HTTP 503"},
        {"404", 404, "{}", json, Mode::answer, {}, "StateError: HTTP 404"},
        {"redirect", 302, "", json, Mode::answer, {{"Location", "https://elsewhere.example.test/"}}, "StateError: HTTP 302"},
        {"2 MiB", 200, big, json, Mode::answer, {}, "FormatException: too large"},
        {"not UTF-8 though declared Latin-1", 200, "{\"latest\":\"caf\xe9\"}", "application/json; charset=iso-8859-1",
         Mode::answer, {}, "FormatException: not UTF-8"},
        {"garbage", 200, "<html>", json, Mode::answer, {}, "FormatException: not JSON"},
        {"empty", 200, "", json, Mode::answer, {}, "FormatException: not JSON"},
        {"a list", 200, "[1,2]", json, Mode::answer, {}, "FormatException: not an object"},
        {"a member nested to the depth bound", 200, R"({"latest":{"version":"1.3.0"},"x":)" + nestedJson(63, true) + "}",
         json, Mode::answer, {}, "none"},
        {"a member nested past the depth bound", 200, R"({"latest":{"version":"1.3.0"},"x":)" + nestedJson(64, true) + "}",
         json, Mode::answer, {}, "FormatException: not JSON"},
        {"nested 50,000 deep", 200, nestedJson(50'000), json, Mode::answer, {}, "FormatException: not JSON"},
        {"stall before headers", 200, "{}", json, Mode::stallBeforeHeaders, {}, "StateError: timed out"},
        {"stall inside the body", 200, "{\"latest\":{\"version\":\"1.3.0\"}}", json, Mode::stallAfterHeaders, {},
         "StateError: timed out"},
    };
    for (const Row &r : rows) {
        FakeCloud::Scripted s;
        s.status = r.status;
        s.body = r.body;
        s.contentType = r.contentType;
        s.mode = r.mode;
        s.headers = r.headers;
        service.cloud.serve(FakeCloud::kReleaseFeedPath, s);
        EXPECT_EQ(failureOf(), r.failure) << r.name;
        service.cloud.releaseStalls();
    }
}

TEST_F(UpdateFeedFetch, DisabledBuildSendsNothing)
{
    EXPECT_EQ(failureOf(buildOf(QStringLiteral("1.2.0"), QStringLiteral("linux"), StoreChannel::apple)),
              "StateError: updates disabled for this build");
    EXPECT_TRUE(service.cloud.requests().empty());
}

TEST(UpdateFeedClient, UntrustedServiceFails)
{
    FakeCloud cloud;
    HttpReleaseFetcher fetcher(std::make_shared<UpdateHttpClient>(UpdateService::shortLimits()), cloud.baseUrl());
    EXPECT_THROW(runTask(fetcher.fetch(buildOf())), StateError);
}

} // namespace
