#pragma once
// Reads the language tables the catalogue is generated from (src/l10n/data/<code>.json).

#include "core/base/json.h"

#include <QString>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace corvane::testing {

inline std::string l10nDataPath(const std::string &code)
{
    return std::string(CORVANE_L10N_DATA) + "/" + code + ".json";
}

// None when the table's file does not exist (yet).
inline std::optional<Json> loadTableData(const std::string &code)
{
    std::ifstream in(l10nDataPath(code), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

inline const char *const kAllLanguages[] = {"de", "en", "es", "fr", "it", "nb", "nl", "pt", "ro", "tr", "zh"};

} // namespace corvane::testing
