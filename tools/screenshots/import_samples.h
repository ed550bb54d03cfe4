#pragma once
// Gallery samples of the import and export: the review screen at 720 and 1280 wide with
// idle, busy and done rows (and a name too long for its row), and the passphrase dialogs of
// the import and of the export (empty, and with the mismatch shown).

#include "screenshots/gallery.h"

#include <vector>

namespace corvane::screenshots {

std::vector<Sample> importSamples();

} // namespace corvane::screenshots
