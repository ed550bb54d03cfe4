#pragma once
// Screenshot samples of the cloud account page (signed out and signed in), its code and
// two-factor dialogs and the two steps of the account deletion, over a vault held in memory.
// The account's details are a fixed answer: no sample talks to a service.

#include "screenshots/gallery.h"

#include <vector>

namespace corvane::screenshots {

std::vector<Sample> accountSamples();

} // namespace corvane::screenshots
