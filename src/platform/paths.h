#pragma once
#include <QString>

namespace corvane {

// The per-user application support folder: <roaming app data>/Corvane/Corvane on Windows,
// $XDG_DATA_HOME/Corvane/Corvane (~/.local/share/...) on Linux. The vault file, the
// preferences and the single-instance socket name derive from it.
QString appSupportDir();
QString vaultFilePath();       // appSupportDir() + "/vault.json"
QString preferencesFilePath(); // appSupportDir() + "/settings.ini"

} // namespace corvane
