#pragma once
// Stored times: UTC with microsecond precision, written as ISO-8601 text.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

Timestamp nowUtc();

// "2024-05-01T12:30:00.000Z"; three more fraction digits when the microseconds are not zero;
// a year outside 0..9999 is written with its sign and six digits.
std::string formatIsoTime(Timestamp t);
// The same into a buffer of at least kIsoTimeMaxLength bytes; returns the length written.
inline constexpr size_t kIsoTimeMaxLength = 40;
size_t formatIsoTimeTo(Timestamp t, char *buf);

// Lenient ISO-8601: "2024-05-01", "20240501", with a time after "T" or a space, colons
// optional, a fraction after "." or ",", and "Z" or a numeric offset. No zone means local
// time. A date or time out of range (2024-02-30, T24:00, month 13) and anything else give
// no value.
std::optional<Timestamp> parseIsoTime(std::string_view text);

} // namespace corvane
