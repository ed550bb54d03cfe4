#pragma once
// JSON that is stored or sent keeps its key order and exact bytes: ordered_json everywhere.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

namespace corvane {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that any reader of this program takes. What it
// writes nests a few levels. Copying, comparing, writing or wiping a value recurses once per
// level, and so does building one (an object that grows copies its members), so a text nested
// thousands deep (damage, or a hostile peer) would overflow the stack.
constexpr int kMaxJsonDepth = 64;

// JSON text to a value, as Json::parse(text, nullptr, false) reads it, except that a text
// nesting arrays and objects deeper than kMaxJsonDepth is refused as well: either failure
// gives a discarded value. The depth is counted as the parser reads, before anything is
// built, so such a text costs no more than reading it to that point. Every reader of JSON
// text goes through here (or counts the same depth in its own parser events).
Json parseJson(std::string_view text);

// Compact JSON text, non-ASCII characters written as themselves. The text may hold secrets: no
// smaller copy of it is left unzeroed in freed memory while it is written (wiping the text
// itself is the caller's part).
std::string dumpCompact(const Json &value);

// Readers that fail with TypeError (naming the key) when a value has the wrong JSON type.
// Numbers are truncated towards zero; a non-finite value or one outside int64 is a TypeError.
std::int64_t jsonToInt64(const Json &value, std::string_view key);
const std::string &jsonString(const Json &value, std::string_view key);
bool jsonBool(const Json &value, std::string_view key);

// Member lookup: nullptr when the key is missing or the value is null.
const Json *jsonMember(const Json &object, std::string_view key);

// UTF-8 text to QString, keeping a leading U+FEFF: QString::fromUtf8 takes it for a byte-order
// mark and drops it, which would change a stored name or value that begins with one.
QString qstr(std::string_view utf8);
inline std::string utf8(const QString &s) { return s.toStdString(); }

} // namespace corvane
