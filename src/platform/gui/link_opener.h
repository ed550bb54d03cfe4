#pragma once
// The platform's URL launcher as the process-wide link opener.

namespace corvane {

// Fills the opener slot with QDesktopServices. Called once by the entry point.
void installLinkOpener();

} // namespace corvane
