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

// Compact JSON text, non-ASCII characters written as themselves.
std::string dumpCompact(const Json &value);

// Readers that fail with TypeError (naming the key) when a value has the wrong JSON type.
// Numbers are truncated towards zero; a non-finite value or one outside int64 is a TypeError.
std::int64_t jsonToInt64(const Json &value, std::string_view key);
const std::string &jsonString(const Json &value, std::string_view key);
bool jsonBool(const Json &value, std::string_view key);

// Member lookup: nullptr when the key is missing or the value is null.
const Json *jsonMember(const Json &object, std::string_view key);

inline QString qstr(const std::string &utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
inline std::string utf8(const QString &s) { return s.toStdString(); }

} // namespace corvane
