#pragma once
// How the stand-in writes a text into its record: one line per entry, so a backslash and every
// control character are written as \xNN. The probe escapes what it expects the same way.

#include <cstdio>
#include <string>
#include <string_view>

namespace corvane::host::standin {

inline std::string EscapeRecordText(std::string_view utf8)
{
    std::string escaped;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            escaped += hex;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The environment variable that names the record file.
inline constexpr wchar_t kRecordVariable[] = L"CORVANE_STANDIN_RECORD";

} // namespace corvane::host::standin
