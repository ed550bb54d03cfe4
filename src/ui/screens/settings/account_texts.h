#pragma once
// What the files of the account page share: the texts its failures are shown with, and the
// trace a failure nobody is shown leaves in the log.

#include "ui/screens/settings/account_dialogs.h"

#include <QString>
#include <exception>
#include <string>

namespace corvane {

class AppLocalizations;

namespace account {

// A text of the catalogue without arguments.
TextOf textOf(QString (AppLocalizations::*text)() const);
// The generic failure text, with what failed (a code or a kind, never a message) after it.
TextOf genericWith(QString detail);
// The text of a refusal by the service (or a failure the client or the model names by code);
// `email` is the address a mailed code went to.
TextOf errorLabel(const std::string &code, const QString &email);
// Logs a failure's kind and, for the service's refusals, its code, never a message.
void logIgnored(const char *what, const std::exception_ptr &failure);

} // namespace account
} // namespace corvane
