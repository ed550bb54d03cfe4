#include "platform/paths.h"

#include <QDir>
#include <QStandardPaths>

#if defined(Q_OS_WIN)
#include <windows.h>
#include <shlobj.h>
#endif

namespace corvane {

namespace {
// The folder the product's own folders go under: on Windows the roaming application-data
// folder, which follows the user to other machines of the domain (Qt's GenericDataLocation
// is the local one there); on Linux XDG_DATA_HOME.
QString dataRoot()
{
#if defined(Q_OS_WIN)
    PWSTR roaming = nullptr;
    QString root;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming)))
        root = QDir::fromNativeSeparators(QString::fromWCharArray(roaming));
    CoTaskMemFree(roaming);
    if (!root.isEmpty())
        return root;
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}
} // namespace

QString appSupportDir()
{
    // The company and product names follow, both "Corvane".
    return dataRoot() + QStringLiteral("/Corvane/Corvane");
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
