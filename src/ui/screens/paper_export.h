#pragma once
// How the screens offer a finished document: the app's own chooser inside the window, then
// the platform's print or save dialog. The documents themselves are built in core/export.
// Also the two paper flows of the settings: the renewal of the recovery kit and the paper
// vault, printed with or without a newly made kit.

#include "core/crypto/bytes.h"
#include "core/export/paper_vault.h"

#include "core/base/task.h"
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QPrinter;
class QWidget;

namespace corvane {

class AppModel;
class ChoiceDialog;
class PageStack;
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

// Renews the recovery kit after the master password has been typed into a dialog: the new
// formatted key, or none when the dialog was cancelled or dismissed, `view` went away first,
// or the renewal failed (shown while `view` is: a wrong password as such, anything else as
// the generic error with the failure's type). From the answer on, the previous kit no longer
// opens the vault.
QCoro::Task<std::optional<QString>> regenerateKit(QWidget *view);

// A renewed kit that reached no paper. While the vault is unlocked it is shown on its own
// page of `pages` (the window's stack, taken when the flow began), since nothing else would
// ever show it again. Over a locked vault a key that resets the master password is never
// shown: the renewal is taken back, and the previous kit is in force again. Wipes `kit`.
void keepNewKitInSight(AppModel &model, QPointer<PageStack> pages, QString kit,
                       const PdfOfferDialogs *dialogs = nullptr);

// Builds the paper vault; buildPaperVaultPdf unless a test passes another.
using PaperVaultBuilder = std::function<QCoro::Task<SecretBytes>(std::optional<QString> email,
                                                                 std::vector<ItemData> items,
                                                                 std::optional<QString> kit, PaperTexts texts)>;

struct PaperExportOptions {
    const PdfOfferDialogs *dialogs = nullptr; // the app's own when null; must outlive the flow
    PaperVaultBuilder build;                  // buildPaperVaultPdf when empty
};

// Prints or saves every item of the vault (the trash included) on paper: first a question
// whether a new recovery kit goes with it (renewed through regenerateKit), then the document
// under the language's paper file name. A document that cannot be built, printed or saved
// shows the generic error. Completes when the document was offered or the user stopped.
QCoro::Task<void> exportPaperVault(QWidget *view, PaperExportOptions options = {});

} // namespace corvane
