#include "ui/screens/paper_export.h"

#include "ui/framework/overlay_choice.h"

namespace corvane {

PdfOfferDialogs appPdfOfferDialogs()
{
    // Stateless and used from the UI thread only: one of each for the program's life.
    static OverlayChoiceDialog choice;
    static const std::unique_ptr<PrintDialog> print = makePlatformPrintDialog();
    static const std::unique_ptr<SaveFileDialog> save = makePlatformSaveFileDialog();
    return PdfOfferDialogs{choice, *print, *save};
}

} // namespace corvane
