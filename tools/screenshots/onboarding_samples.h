#pragma once
// Screenshot samples of the welcome, vault creation, recovery kit and unlock screens, each
// in the real root window over a model on a throw-away vault folder.

#include "screenshots/gallery.h"

#include <vector>

namespace corvane::screenshots {

std::vector<Sample> onboardingSamples();

} // namespace corvane::screenshots
