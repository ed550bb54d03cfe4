#include "ui/screens/paper_export.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/base/worker.h"
#include "l10n/generated/app_localizations.h"
#include "platform/dialogs.h"
#include "platform/gui/platform_dialogs.h"
#include "ui/framework/overlay_choice.h"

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
        zeroBytes(std::span<std::uint8_t>(image.bits(), std::size_t(image.sizeInBytes())));
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw IoError("printing failed");
}

QCoro::Task<PdfOfferResult> offerPdf(QWidget *view, SecretBytes pdf, QString fileName, PdfOfferDialogs dialogs)
{
    QPointer<QWidget> guard(view);
    if (!guard)
        co_return PdfOfferResult::dismissed;
    const AppLocalizations &t = AppLocalizations::of(view);
    const QString saveTitle = t.paperSave();
    QList<DialogChoice> choices{{t.paperPrint(), QStringLiteral("print")}, {saveTitle, QStringLiteral("download")}};
    auto choosing = dialogs.choice.choose(view, t.paperReady(), choices);
    const std::optional<int> picked = co_await std::move(choosing);
    if (!picked || !guard || !guard->isVisible())
        co_return PdfOfferResult::dismissed;
    // A bare name: the suggestion never points into another folder.
    const QString name = QFileInfo(fileName).fileName();

    if (*picked == 0) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(name);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setFullPage(true);
        auto settingUp = dialogs.print.setUp(guard, &printer);
        const bool confirmed = co_await std::move(settingUp);
        if (!confirmed)
            co_return PdfOfferResult::dismissed;
        try {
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
    if (!path || path->isEmpty())
        co_return PdfOfferResult::dismissed;
    try {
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
