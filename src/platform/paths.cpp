#include "platform/paths.h"

#include <QStandardPaths>

namespace corvane {

QString appSupportDir()
{
    // GenericDataLocation is the roaming AppData folder on Windows and XDG_DATA_HOME on Linux;
    // the company and product names follow, both "Corvane".
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Corvane/Corvane");
}

QString vaultFilePath()
{
    return appSupportDir() + QStringLiteral("/vault.json");
}

QString preferencesFilePath()
{
    return appSupportDir() + QStringLiteral("/settings.ini");
}

} // namespace corvane
