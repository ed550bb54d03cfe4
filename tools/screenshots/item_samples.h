#pragma once
// Gallery samples of the item detail, the item editor, the generator (section, dialog and
// sheet) and the secret rows, on a small real vault (cheap key derivation, in a temporary
// folder). Breach answers are made in the process: nothing reaches a network.

#include "screenshots/gallery.h"

#include <vector>

namespace corvane::screenshots {

std::vector<Sample> itemSamples();

} // namespace corvane::screenshots
