/*
 * Tests the base layer's time and JSON helpers through their public calls. It covers ISO 8601
 * formatting and parsing of Timestamp values, guarded JSON-to-int64 conversion, compact JSON
 * writing, depth-bounded JSON parsing and the error text that describeError builds. Most tests run
 * a table of cases through a loop and stream the input into each failure message, so a failing row
 * is named. The utc helper builds the exact UTC timestamps the time cases expect.
 */
#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/base/timeutil.h"
#include "support/deep_json.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono;
using corvane::testing::nestedJson;

namespace {

// Turns calendar fields into a UTC Timestamp: the date goes through sys_days, then the time fields
// are added as durations. For example, utc(2024,5,1,12,30,0,123000) is midnight of that day plus
// 12 h, 30 min and 123 ms. Years outside 0 to 9999 pass through unchanged.
Timestamp utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, long long us = 0)
{
    return Timestamp(sys_days{year(y) / month(mo) / day(d)}.time_since_epoch() + hours(h) + minutes(mi)
                     + seconds(s) + microseconds(us));
}

TEST(IsoTime, WritesMillisecondsAndMicrosecondsOnlyWhenNeeded)
{
    struct Case {
        Timestamp t;
        const char *text;
    } cases[] = {
        {utc(2024, 5, 1, 12, 30, 0), "2024-05-01T12:30:00.000Z"},
        {utc(2024, 5, 1, 12, 30, 0, 123000), "2024-05-01T12:30:00.123Z"},
        {utc(2024, 5, 1, 12, 30, 0, 123456), "2024-05-01T12:30:00.123456Z"},
        {utc(2024, 5, 1, 12, 30, 0, 1), "2024-05-01T12:30:00.000001Z"},
        {utc(10000, 1, 1), "+010000-01-01T00:00:00.000Z"},
        {utc(-1, 1, 1), "-000001-01-01T00:00:00.000Z"},
    };
    // Each case is checked both ways, so the formatter's text must parse back to the identical
    // timestamp, including the signed six-digit years.
    for (const auto &c : cases) {
        EXPECT_EQ(formatIsoTime(c.t), c.text);
        EXPECT_EQ(parseIsoTime(c.text), c.t) << c.text;
    }
}

TEST(IsoTime, ReadsLenientForms)
{
    const Timestamp noon = utc(2024, 5, 1, 12, 0, 0);
    // Offsets are subtracted to reach UTC, so 14:00+02:00 and 07:00-05 both read as noon.
    // Fractions past six digits round to the nearest microsecond: .1234567 gives 123457 µs, and
    // .9999999 at 23:59:59 carries into the next day.
    struct Case {
        const char *text;
        std::optional<Timestamp> expected;
    } cases[] = {
        {"2024-05-01T12:00:00Z", noon},
        {"20240501T120000Z", noon},
        {"2024-05-01 12:00Z", noon},
        {"2024-05-01T14:00:00+02:00", noon},
        {"2024-05-01T14:00:00+0200", noon},
        {"2024-05-01T07:00-05", noon},
        {"2024-05-01T12:00:00,5Z", noon + milliseconds(500)},
        {"2024-05-01T12:00:00.1234567Z", noon + microseconds(123457)},
        {"2024-05-01Z", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"2024-5-1", std::nullopt},
        // A field out of its range is no time at all, never the next day, hour or year.
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29)},
        {"2000-02-29T00:00:00Z", utc(2000, 2, 29)},
        {"2024-02-30T00:00:00Z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"1900-02-29T00:00:00Z", std::nullopt},
        {"2024-04-31T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-00-10T00:00:00Z", std::nullopt},
        {"2024-05-00T00:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T12:60:00Z", std::nullopt},
        {"2024-05-01T12:00:60Z", std::nullopt},
        {"2024-05-01T12:00:00+24:00", std::nullopt},
        {"2024-05-01T12:00:00+01:60", std::nullopt},
        {"2024-05-01T23:59:59.9999999Z", utc(2024, 5, 2)}, // rounding still carries
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parseIsoTime(c.text), c.expected) << c.text;
    }
    // No zone means local time: the result differs from UTC by the local offset only.
    EXPECT_TRUE(parseIsoTime("2024-05-01T12").has_value());
    // Only success is checked here, because the value depends on the machine's time zone; note
    // that a bare date reads while the same date with a lone Z does not.
    EXPECT_TRUE(parseIsoTime("2024-05-01").has_value());
}

TEST(JsonNumbers, TruncatesAndGuardsTheCast)
{
    // Fractions truncate toward zero, so 12.9 gives 12 and -12.9 gives -12. INT64_MAX is accepted,
    // but 2^63 and above, 1e300, strings, booleans and null all throw TypeError.
    EXPECT_EQ(jsonToInt64(Json::parse("12.9"), "n"), 12);
    EXPECT_EQ(jsonToInt64(Json::parse("-12.9"), "n"), -12);
    EXPECT_EQ(jsonToInt64(Json::parse("9223372036854775807"), "n"), INT64_MAX);
    for (const char *bad : {"1e300", "9223372036854775808", "18446744073709551615", "\"5\"", "true", "null"})
        EXPECT_THROW(jsonToInt64(Json::parse(bad), "n"), TypeError) << bad;
}

TEST(JsonText, WritesCompactWithCharactersAsThemselves)
{
    Json j = Json::object();
    j["b"] = "é\n\x01\"";
    j["a"] = 1;
    EXPECT_EQ(dumpCompact(j), "{\"b\":\"é\\n\\u0001\\\"\",\"a\":1}");
}

// The writer grows its text itself: far past the first buffers (nested values, a long text
// with escapes) it gives the library's own bytes, and text that is not UTF-8 is still refused.
TEST(JsonText, LongTextsComeOutAsTheLibraryWritesThem)
{
    Json j = Json::object();
    j["name"] = std::string(70, 'n');
    j["notes"] = std::string(5000, 'x') + "\"\u00e9\n" + std::string(3000, 'y');
    j["list"] = Json::array({1, -2, 3.5, true, nullptr, Json::object({{"k", std::string(64, 'v')}})});
    // The reference is the library's compact dump with strict error handling, so any difference in
    // escaping or number text fails here.
    EXPECT_EQ(dumpCompact(j), j.dump(-1, ' ', false, Json::error_handler_t::strict));
    // A lone 0xff byte is not UTF-8, so the writer must throw the library's own type_error.
    EXPECT_THROW(dumpCompact(Json(std::string(40, 'a') + "\xff")), Json::type_error);
}

// The bounded parse reads what the library's parse reads, up to 64 levels of arrays and
// objects, and refuses anything deeper before building it.
TEST(JsonText, ParseRefusesNestingPastTheBound)
{
    // The bound counts arrays and objects alike, and siblings separately. Wrapping nestedJson(63,
    // true) in one more object reaches exactly 64 levels.
    const struct {
        const char *what;
        std::string text;
        bool reads;
    } cases[] = {
        {"an object", R"({"a":[1,{"b":null}]})", true},
        {"white space around", " \n[1]\t", true},
        {"empty", "", false},
        {"a second value", "[1] [2]", false},
        {"cut short", R"({"a":)", false},
        {"not UTF-8", "[\"\xff\"]", false},
        {"arrays at the bound", nestedJson(64), true},
        {"arrays past the bound", nestedJson(65), false},
        {"objects and arrays at the bound", R"({"k":)" + nestedJson(63, true) + "}", true},
        {"objects and arrays past the bound", R"({"k":)" + nestedJson(64, true) + "}", false},
        {"siblings each at the bound", "[" + nestedJson(63) + "," + nestedJson(63, true) + "]", true},
        {"past the bound in the second sibling", "[" + nestedJson(63) + "," + nestedJson(64) + "]", false},
        {"50,000 levels", nestedJson(50'000), false},
        {"a million open arrays", std::string(1'000'000, '['), false},
    };
    for (const auto &c : cases) {
        const Json value = parseJson(c.text);
        // Failure shows as a discarded value, not an exception. Accepted text must build the same
        // value as Json::parse.
        EXPECT_EQ(!value.is_discarded(), c.reads) << c.what;
        if (c.reads) {
            EXPECT_EQ(value, Json::parse(c.text)) << c.what;
        }
    }
}

} // namespace

namespace {
TEST(ErrorText, TypeNameIsAddedOnce)
{
    // The exception's type name wraps the message unless the message already carries it.
    // std::invalid_argument is reported as ArgumentError.
    EXPECT_EQ(describeError(corvane::FormatException("not a corvane vault")), "FormatException(not a corvane vault)");
    EXPECT_EQ(describeError(corvane::TypeError("TypeError(x)")), "TypeError(x)");
    EXPECT_EQ(describeError(std::invalid_argument("seal key must be 32 bytes")), "ArgumentError(seal key must be 32 bytes)");
}
} // namespace
