#pragma once
// How the screens offer a finished document: the app's own chooser inside the window, then
// the platform's print or save dialog. The documents themselves are built in core/export.

#include "core/crypto/bytes.h"
#include "core/export/paper_vault.h"

#include "core/base/task.h"
#include <QString>

class QPrinter;
class QWidget;

namespace corvane {

class ChoiceDialog;
class PrintDialog;
class SaveFileDialog;

// The texts in the language in force for `view`.
PaperTexts paperTexts(const QWidget *view);

// How an offer of a document ended. `failed`: printing or writing the file failed, and the
// calling screen shows its generic error text.
enum class PdfOfferResult { dismissed, printed, saved, failed };

struct PdfOfferDialogs {
    ChoiceDialog &choice;
    PrintDialog &print;
    SaveFileDialog &save;
};

// Offers `pdf` for printing or saving under `fileName` (a bare name ending in ".pdf"): a
// chooser titled with the "document ready" text, then the print dialog (job name
// `fileName`, A4) or the save dialog. Nothing happens when `view` is gone or hidden by the
// time the user has chosen.
QCoro::Task<PdfOfferResult> offerPdf(QWidget *view, SecretBytes pdf, QString fileName, PdfOfferDialogs dialogs);

// Prints every page of `pdf` on `printer` (already set up), in the calling thread. Throws
// IoError when the document cannot be read or the printer fails.
void printPdfPages(const SecretBytes &pdf, QPrinter &printer);

// The app's chooser with the platform's print and save dialogs.
PdfOfferDialogs appPdfOfferDialogs();

} // namespace corvane
