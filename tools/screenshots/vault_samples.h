#pragma once
// Gallery samples of the home shell and the vault screen on a sample vault of about forty
// varied items: wide and narrow, the trash, the empty vault, the item menu, the new-item
// chooser and the confirmation by name.

#include "screenshots/gallery.h"

#include <vector>

namespace corvane::screenshots {

std::vector<Sample> vaultSamples();

} // namespace corvane::screenshots
