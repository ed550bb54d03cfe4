#pragma once
// Gallery samples of the health screen (on a sample vault of varied items) and of the
// breach badge in each of its states. They run without a network: the breach answers are
// made in the process.

#include "screenshots/gallery.h"

#include <vector>

namespace corvane::screenshots {

std::vector<Sample> healthSamples();

} // namespace corvane::screenshots
