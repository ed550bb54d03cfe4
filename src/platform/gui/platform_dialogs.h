#pragma once
// The platform's own dialogs (Qt Widgets and Qt Print Support) behind the dialog interfaces.

#include "platform/dialogs.h"

#include <memory>

namespace corvane {

std::unique_ptr<ChoiceDialog> makePlatformChoiceDialog();
std::unique_ptr<PrintDialog> makePlatformPrintDialog();
std::unique_ptr<SaveFileDialog> makePlatformSaveFileDialog();
std::unique_ptr<OpenFileDialog> makePlatformOpenFileDialog();

} // namespace corvane
