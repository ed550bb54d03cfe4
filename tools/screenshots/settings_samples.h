#pragma once
// Gallery samples of the settings section: wide and narrow, every chooser as a dialog and as
// a sheet, the master-password, new-kit and paper-vault dialogs, and the section once in each
// language.

#include "screenshots/gallery.h"

#include <vector>

namespace corvane::screenshots {

std::vector<Sample> settingsSamples();

} // namespace corvane::screenshots
