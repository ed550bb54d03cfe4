/*
 * Offers a finished PDF through an in-window chooser, then the platform print or save dialog,
 * doing the printing or writing on a worker thread. printPdfPages rasterises each page at up to
 * 300 dpi, centres it on the printer's page and zeroes the pixels afterwards. regenerateKit asks
 * for the account password and renews the recovery kit. exportPaperVault asks whether a new kit
 * goes with the paper vault, builds the document and offers it. Then, depending on the offer's
 * outcome and whether the view and vault are still in place, it either erases the kit or passes it
 * to keepNewKitInSight. Each step after an await first checks through a QPointer that the view
 * still exists.
 */
#include "ui/screens/paper_export.h"

#include "core/app_model.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/base/worker.h"
#include "core/crypto/seal.h"
#include "l10n/generated/app_localizations.h"
#include "platform/dialogs.h"
#include "platform/gui/platform_dialogs.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/message_host.h"
#include "ui/framework/overlay_choice.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/secret_text.h"
#include "ui/screens/form_dialog.h"
#include "ui/screens/recovery_kit_screen.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrinter>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <span>

namespace corvane {

namespace {

// Whether a flow may still show something on `view`: it exists, is on its page and is shown.
bool stillShown(const QPointer<QWidget> &view)
{
    return view && isMounted(view) && view->isVisible();
}

void showMessage(const QPointer<MessageHost> &messages, const QString &text)
{
    // The host is held by QPointer across awaits; if it has been destroyed meanwhile, the message
    // is dropped.
    if (messages)
        messages->showMessage(text);
}

} // namespace

PaperTexts paperTexts(const QWidget *view)
{
    return paperTexts(AppLocalizations::of(view));
}

void printPdfPages(const SecretBytes &pdf, QPrinter &printer)
{
    // Read in place: no copy of the document is made here.
    QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char *>(pdf.data()), qsizetype(pdf.size()));
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // A document that loads with no pages is treated the same as one that fails to load.
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() <= 0)
        throw IoError("the document to print could not be read");
    QPainter painter;
    if (!painter.begin(&printer))
        throw IoError("the printer could not start");
    const QRectF target = painter.viewport();
    // Pages are rasterised at the printer's resolution, at most 300 dpi (a page of A4 at
    // 300 dpi is 35 MB of pixels).
    const int dpi = std::clamp(printer.resolution(), 72, 300);
    for (int i = 0; i < document.pageCount(); ++i) {
        // Every page after the first needs a new printer page first; the first page uses the page
        // opened by begin().
        if (i > 0 && !printer.newPage())
            throw IoError("the printer could not add a page");
        const QSizeF points = document.pagePointSize(i);
        const QSize pixels(qRound(points.width() / 72 * dpi), qRound(points.height() / 72 * dpi));
        QImage image = document.render(i, pixels);
        if (image.isNull())
            throw IoError("a page could not be rendered for printing");
        // The page keeps its proportions on any paper, centred.
        QSizeF fitted = QSizeF(pixels).scaled(target.size(), Qt::KeepAspectRatio);
        const QRectF placed(target.x() + (target.width() - fitted.width()) / 2,
                            target.y() + (target.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        painter.drawImage(placed, image);
        // The rendered pixels are overwritten as soon as the page is drawn, so the rasterised
        // secret does not stay in memory until the image is freed.
        zeroBytes(std::span<std::uint8_t>(image.bits(), std::size_t(image.sizeInBytes())));
    }
    // Both a failed end() and a printer left in its error state count as a failed print.
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw IoError("printing failed");
}

QCoro::Task<PdfOfferResult> offerPdf(QWidget *view, SecretBytes pdf, QString fileName, PdfOfferDialogs dialogs)
{
    // The view can be deleted during any await below, so every later use goes through `guard`.
    QPointer<QWidget> guard(view);
    if (!guard)
        co_return PdfOfferResult::dismissed;
    const AppLocalizations &t = AppLocalizations::of(view);
    const QString saveTitle = t.paperSave();
    // The order matters: index 0 is print and anything else falls through to saving.
    QList<DialogChoice> choices{{t.paperPrint(), QStringLiteral("print")}, {saveTitle, QStringLiteral("download")}};
    auto choosing = dialogs.choice.choose(view, t.paperReady(), choices);
    const std::optional<int> picked = co_await std::move(choosing);
    // A closed chooser, or a view that vanished or was hidden while it was open, ends the offer
    // without printing or saving.
    if (!picked || !guard || !guard->isVisible())
        co_return PdfOfferResult::dismissed;
    // A bare name: the suggestion never points into another folder.
    const QString name = QFileInfo(fileName).fileName();

    if (*picked == 0) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(name);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // Full-page mode lets the viewport cover the whole sheet, which printPdfPages uses as the
        // area to centre the page in.
        printer.setFullPage(true);
        auto settingUp = dialogs.print.setUp(guard, &printer);
        const bool confirmed = co_await std::move(settingUp);
        if (!confirmed)
            co_return PdfOfferResult::dismissed;
        try {
            // The job holds references to `pdf` and `printer`; they stay in scope because the
            // coroutine waits for the job before returning.
            auto job = [&pdf, &printer] { printPdfPages(pdf, printer); };
            co_await runInWorker(QThreadPool::globalInstance(), std::move(job));
        } catch (const std::exception &e) {
            logLine("paper: printing failed: " + describeError(e));
            co_return PdfOfferResult::failed;
        }
        co_return PdfOfferResult::printed;
    }

    auto choosingPath = dialogs.save.choosePath(guard, saveTitle, name);
    const std::optional<QString> path = co_await std::move(choosingPath);
    // An empty path is treated like a cancelled dialog.
    if (!path || path->isEmpty())
        co_return PdfOfferResult::dismissed;
    try {
        // The path is copied into the job, while the document is still read through a reference.
        auto job = [&pdf, target = *path] { savePdf(pdf, target); };
        co_await runInWorker(QThreadPool::globalInstance(), std::move(job));
    } catch (const std::exception &e) {
        logLine("paper: saving failed: " + describeError(e));
        co_return PdfOfferResult::failed;
    }
    co_return PdfOfferResult::saved;
}

PdfOfferDialogs appPdfOfferDialogs()
{
    // Stateless and used from the UI thread only: one of each for the program's life.
    static OverlayChoiceDialog choice;
    static const std::unique_ptr<PrintDialog> print = makePlatformPrintDialog();
    static const std::unique_ptr<SaveFileDialog> save = makePlatformSaveFileDialog();
    return PdfOfferDialogs{choice, *print, *save};
}

} // namespace corvane

namespace corvane {

QCoro::Task<std::optional<QString>> regenerateKit(QWidget *view)
{
    QPointer<QWidget> guard(view);
    if (!guard)
        co_return std::nullopt;
    AppModel &model = AppScope::read(view);
    const QPointer<MessageHost> messages = MessageHost::of(view);
    const AppLocalizations &t = AppLocalizations::of(view);
    FormDialogContent content;
    content.objectName = QStringLiteral("regenerateKitDialog");
    content.title = t.recoveryKitRegenerate();
    content.body = t.recoveryKitRegenerateConfirm();
    content.fields = {{t.accountPassword(), QStringLiteral("regenerateKitPassword")}};
    content.buttons = {{t.cancel(), QStringLiteral("regenerateKitCancel"), FormDialogContent::Look::text},
                       {t.continueButton(), QStringLiteral("regenerateKitContinue"), FormDialogContent::Look::filled}};
    content.enterPresses = 1;
    QCoro::Task<std::optional<FormDialogAnswer>> asking = FormDialog::ask(view, std::move(content));
    const std::optional<FormDialogAnswer> answer = co_await std::move(asking);
    // Only button 1, Continue, goes on; a cancel, a dismissal or a deleted view leaves the kit
    // unchanged.
    if (!answer || answer->button != 1 || !guard)
        co_return std::nullopt;

    std::optional<QString> kit;
    QString failure;
    try {
        // The dialog has one field, so the first text is the account password.
        QCoro::Task<QString> renewing = model.regenerateRecoveryKit(answer->texts.front());
        kit = co_await std::move(renewing);
    } catch (const SealException &) {
        failure = AppLocalizations::of(guard).unlockWrongPassword();
    } catch (const std::exception &e) {
        logLine("recovery kit not renewed: " + describeError(e));
        const AppLocalizations &now = AppLocalizations::of(guard);
        // Besides a SealException, an error whose text contains "wrong" is also shown as a wrong
        // password. Any other error shows the generic text with the error's type name in brackets.
        failure = QString::fromUtf8(e.what()).contains(QLatin1String("wrong"))
                      ? now.unlockWrongPassword()
                      : now.errorGeneric() + QStringLiteral(" (") + QString::fromLatin1(errorTypeName(e)) + QLatin1Char(')');
    }
    // The message appears only while the view is still mounted and visible; the failure is
    // returned as no kit either way.
    if (!failure.isEmpty() && stillShown(guard))
        showMessage(messages, failure);
    co_return kit;
}

void keepNewKitInSight(AppModel &model, QPointer<PageStack> pages, QString kit, const PdfOfferDialogs *dialogs)
{
    // A new kit can be displayed only over an unlocked vault and while the window's stack still
    // exists.
    if (model.state() == VaultState::unlocked && pages) {
        auto showing = pages->push(new RecoveryKitScreen(kit, dialogs));
        eraseString(kit);
        return;
    }
    logLine(std::string("a renewed recovery kit reached no paper while the vault was locked; taking it back"));
    // Otherwise the renewal is undone with the same kit, so the kit that was in force before comes
    // back.
    auto undoing = model.undoRecoveryKitRenewal(kit);
    eraseString(kit);
}

QCoro::Task<void> exportPaperVault(QWidget *view, PaperExportOptions options)
{
    QPointer<QWidget> guard(view);
    if (!guard)
        co_return;
    AppModel &model = AppScope::read(view);
    const QPointer<MessageHost> messages = MessageHost::of(view);
    const QPointer<PageStack> pages = PageStack::of(view);
    const AppLocalizations &t = AppLocalizations::of(view);
    FormDialogContent content;
    content.objectName = QStringLiteral("paperKitDialog");
    content.title = t.paperTitle();
    content.body = t.paperKitQuestion();
    content.buttons = {{t.cancel(), QStringLiteral("paperCancel"), FormDialogContent::Look::text},
                       {t.paperWithoutKit(), QStringLiteral("paperWithoutKit"), FormDialogContent::Look::outlined},
                       {t.paperWithKit(), QStringLiteral("paperWithKit"), FormDialogContent::Look::filled}};
    QCoro::Task<std::optional<FormDialogAnswer>> asking = FormDialog::ask(view, std::move(content));
    const std::optional<FormDialogAnswer> answer = co_await std::move(asking);
    // Button 0 is Cancel; 1 prints without a kit and 2 with a new one.
    if (!answer || answer->button == 0 || !stillShown(guard))
        co_return;

    std::optional<QString> kit;
    if (answer->button == 2) {
        QCoro::Task<std::optional<QString>> renewing = regenerateKit(guard);
        kit = co_await std::move(renewing);
        if (!kit)
            co_return;
        // The renewal already replaced the old kit, so if the view left during it, the new one
        // must still be shown or undone rather than dropped.
        if (!stillShown(guard)) {
            keepNewKitInSight(model, pages, std::move(*kit), options.dialogs);
            co_return;
        }
    }

    std::optional<QString> email;
    // The account email goes on the paper only for a linked vault.
    if (model.linked())
        email = model.document()->accountEmail;
    std::vector<ItemData> items;
    // The items are copied into a vector the builder owns, so later changes to the model do not
    // reach the document being built.
    items.reserve(std::size_t(model.items().size()));
    for (const ItemData &item : model.items())
        items.push_back(item);
    // Tests can supply their own builder; an empty one falls back to buildPaperVaultPdf.
    const PaperVaultBuilder build = options.build ? options.build
                                                  : [](std::optional<QString> e, std::vector<ItemData> i,
                                                       std::optional<QString> k, PaperTexts texts) {
                                                        return buildPaperVaultPdf(std::move(e), std::move(i),
                                                                                  std::move(k), std::move(texts));
                                                    };
    const QString fileName = t.paperFileName() + QStringLiteral(".pdf");

    bool buildFailed = false;
    std::optional<PdfOfferResult> result; // none: never offered, the view went first
    try {
        QCoro::Task<SecretBytes> building = build(email, std::move(items), kit, paperTexts(guard));
        SecretBytes pdf = co_await std::move(building);
        // If the view is gone once the document is built, it is never offered and `result` stays
        // empty.
        if (stillShown(guard)) {
            QCoro::Task<PdfOfferResult> offering =
                offerPdf(guard, std::move(pdf), fileName, options.dialogs ? *options.dialogs : appPdfOfferDialogs());
            result = co_await std::move(offering);
        }
    } catch (const std::exception &e) {
        logLine("paper vault: the document failed: " + describeError(e));
        buildFailed = true;
    }
    // A document that went nowhere must not pass for printed or saved.
    if (buildFailed || result == PdfOfferResult::failed)
        showMessage(messages, AppLocalizations::of(messages).errorGeneric());
    if (!kit)
        co_return;
    // The new kit is in force. It reached paper, or the user dismissed the offer (then it is
    // printed nowhere, by their choice); otherwise it must not vanish unseen.
    const bool reachedPaper = result == PdfOfferResult::printed || result == PdfOfferResult::saved;
    // A dismissal counts as the user's choice only if the view is still shown and the vault still
    // unlocked. A failure, an offer never made, or a dismissal in any other state sends the kit to
    // keepNewKitInSight.
    const bool userDismissed = result == PdfOfferResult::dismissed && stillShown(guard)
                               && model.state() == VaultState::unlocked;
    if (reachedPaper || userDismissed) {
        eraseString(*kit);
        co_return;
    }
    keepNewKitInSight(model, pages, std::move(*kit), options.dialogs);
}

} // namespace corvane
