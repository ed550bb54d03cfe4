#pragma once
// Screenshot samples of the update dialog in each phase and of the menu check's two messages.
// The phases are shown as they would be drawn; nothing is downloaded and no feed is asked.

#include "screenshots/gallery.h"

#include <vector>

namespace corvane::screenshots {

std::vector<Sample> updateSamples();

} // namespace corvane::screenshots
