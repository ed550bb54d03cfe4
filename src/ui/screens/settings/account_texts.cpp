/*
 * Builds the texts the account page shows for its failures, each a function of the localisation
 * catalogue rather than a finished string, and logs the failures the page does not show. `textOf`
 * wraps a catalogue member without arguments, `genericWith` appends a detail to the generic
 * failure text, and `errorLabel` maps a service code to one of these. `logIgnored` sorts a stored
 * failure by type to name its kind.
 */
#include "ui/screens/settings/account_texts.h"

#include "core/api/api_client.h"
#include "core/base/error_codes.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/generated/app_localizations.h"

namespace corvane::account {

TextOf textOf(QString (AppLocalizations::*text)() const)
{
    return [text](const AppLocalizations &t) { return (t.*text)(); };
}

TextOf genericWith(QString detail)
{
    // For example, the detail "http_500" turns into the generic text followed by " (http_500)".
    return [detail](const AppLocalizations &t) { return t.errorGeneric() + QStringLiteral(" (") + detail + QStringLiteral(")"); };
}

TextOf errorLabel(const std::string &code, const QString &email)
{
    if (code == errc::kInvalidCredentials)
        return textOf(&AppLocalizations::authInvalidCredentials);
    if (code == errc::kEmailTaken)
        return textOf(&AppLocalizations::authEmailTaken);
    if (code == errc::kTotpRequired)
        return textOf(&AppLocalizations::totpRequired);
    // The address is captured by value, so the text can still be built after the caller's string
    // is gone.
    if (code == errc::kEmailCodeRequired)
        return [email](const AppLocalizations &t) { return t.accountLoginCodeBody(email); };
    if (code == errc::kInvalidCode)
        return textOf(&AppLocalizations::authInvalidCode);
    if (code == errc::kVaultMismatch)
        return textOf(&AppLocalizations::accountVaultMismatch);
    if (code == errc::kEmailUnverified)
        return textOf(&AppLocalizations::accountVerifyTitle);
    // `rfind` from position 0 matches only a prefix, so any code starting with "http_" is shown
    // with the code itself appended.
    if (code.rfind("http_", 0) == 0)
        return genericWith(QString::fromStdString(code));
    if (code == errc::kOffline)
        return textOf(&AppLocalizations::errorOffline);
    return textOf(&AppLocalizations::errorGeneric);
}

// A failure nobody is shown (loading the details, revoking a device) still leaves a trace.
void logIgnored(const char *what, const std::exception_ptr &failure)
{
    std::string kind;
    try {
        // Rethrowing lets the catch clauses sort the failure by type; `ApiException` is tried
        // first, so its code reaches the log line.
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        kind = std::string(e.typeName()) + "(" + e.code() + ")";
    } catch (const std::exception &e) {
        kind = errorTypeName(e);
    } catch (...) {
        kind = "Exception";
    }
    logLine(std::string(what) + ": " + kind);
}

} // namespace corvane::account
