#pragma once
// The shipped fonts: static instances of the three variable families, compiled into the
// resources by the build (scripts/fetch-assets makes them) and registered at start-up.

#include <QStringList>

namespace corvane {

// Registers every shipped font face once per process; later calls do nothing. Returns the
// number of faces registered by this process. A build without the fetched fonts logs it
// and falls back to the system's fonts.
int registerShippedFonts();

// The family names that registration made available (for diagnostics and tests).
QStringList shippedFontFamilies();

} // namespace corvane
