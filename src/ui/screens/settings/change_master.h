#pragma once
// Changing the master password from the settings: a dialog of three masked fields (the
// current password, the new one and its confirmation). The new password must not be empty
// and must equal its confirmation; no strength minimum applies here. The typed texts are
// overwritten once the change has ended.

#include "core/base/task.h"
#include <QString>
#include <exception>

class QWidget;

namespace corvane {

class AppLocalizations;

namespace settings {

// The message of a failed change: a wrong current password as such, no connection to the
// service as such, anything else (a refusal of the service, a file that could not be written)
// as the generic error followed by the failure's type, so that nobody doubts a password they
// know for a failure it had no part in.
QString changeMasterFailureText(const std::exception &e, const AppLocalizations &t);

// Runs the dialog above the window of `from`, then the change. Every outcome is shown in the
// window's transient message area, taken when the flow starts. Completes when it has ended.
QCoro::Task<void> changeMasterPassword(QWidget *from);

} // namespace settings
} // namespace corvane
