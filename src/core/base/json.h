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
