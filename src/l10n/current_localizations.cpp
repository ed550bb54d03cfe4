#include "l10n/current_localizations.h"

#include <QCoreApplication>
#include <QEvent>
#include <stdexcept>
#include <vector>

namespace corvane {

namespace {

// Only the UI thread changes or reads the catalogue.
std::vector<std::unique_ptr<AppLocalizations>> &installedTables()
{
    static std::vector<std::unique_ptr<AppLocalizations>> tables;
    return tables;
}

const AppLocalizations *g_current = nullptr;

void announceLanguageChange()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The application hands the event on to each top-level widget (queued), and a widget
    // passes it on to its children; delivering the queued events here makes every screen
    // show the new language before this call returns.
    QEvent event(QEvent::LanguageChange);
    QCoreApplication::sendEvent(app, &event);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

} // namespace

void installAppLocalizations(std::unique_ptr<AppLocalizations> table)
{
    if (!table)
        throw std::invalid_argument("installAppLocalizations needs a table");
    installedTables().push_back(std::move(table));
    g_current = installedTables().back().get();
    announceLanguageChange();
}

bool loadAppLocalizations(const AppLocale &locale)
{
    if (g_current && g_current->canonicalLocale() == canonicalLanguageCode(locale))
        return false;
    installAppLocalizations(lookupAppLocalizations(locale));
    return true;
}

const AppLocalizations *currentAppLocalizations()
{
    return g_current;
}

const AppLocalizations &AppLocalizations::of(const QWidget *)
{
    if (!g_current)
        throw std::logic_error("AppLocalizations::of: no catalogue installed");
    return *g_current;
}

} // namespace corvane
