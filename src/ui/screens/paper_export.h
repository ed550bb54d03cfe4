#pragma once
// How the screens offer a finished document: the app's own chooser inside the window, then
// the platform's print or save dialog.

#include "core/export/paper_vault.h"

namespace corvane {

PdfOfferDialogs appPdfOfferDialogs();

} // namespace corvane
