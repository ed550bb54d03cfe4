// Import: the file chosen, read off the UI thread, recognised (asking for the passphrase of
// an encrypted export) and handed to the review screen.
#include "ui/screens/import_screen.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/crypto/seal.h"
#include "core/import/cvx_file.h"
#include "core/import/dv_import.h"
#include "core/import/import_stream.h"
#include "core/import/text_decode.h"
#include "l10n/generated/app_localizations.h"
#include "platform/dialogs.h"
#include "platform/gui/platform_dialogs.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/import_flow_parts.h"

#include <QFile>
#include <QFileInfo>

namespace corvane {

using importflow::focusOwner;
using importflow::giveFocusBack;
using importflow::toast;

namespace {

// The product's own export: one proposal per item, as it was exported.
class CvxReader final : public EncryptedImportReader {
public:
    bool recognises(const SecretBytes &bytes) const override { return CvxFile::peek(bytes).has_value(); }
    QCoro::Task<ImportResult> read(SecretBytes bytes, QString passphrase) override
    {
        auto reading = CvxFile::read(std::move(bytes), std::move(passphrase));
        std::vector<ItemData> items = co_await std::move(reading);
        co_return CvxFile::importResult(std::move(items));
    }
};

// The sibling product's export.
class DvReader final : public EncryptedImportReader {
public:
    bool recognises(const SecretBytes &bytes) const override { return DvImport::looksLike(bytes); }
    QCoro::Task<ImportResult> read(SecretBytes bytes, QString passphrase) override
    {
        auto reading = DvImport::read(std::move(bytes), std::move(passphrase));
        ImportResult result = co_await std::move(reading);
        co_return result;
    }
};

// Recognises the bytes and reads them into proposals; none when the user abandoned the flow
// at the passphrase or the view went away meanwhile. Each stage frees its input once the
// next one has it.
QCoro::Task<std::optional<ImportResult>> recognise(QPointer<QWidget> view, SecretBytes bytes, QString fileName,
                                                   ImportServices services)
{
    if (fileName.toLower().endsWith(QLatin1String(".xlsx"))) {
        ImportResult result = importXlsx(std::move(bytes));
        co_return result;
    }
    EncryptedImportReader *reader = nullptr;
    QString prompt;
    if (services.ownExport.recognises(bytes)) {
        reader = &services.ownExport;
        prompt = AppLocalizations::of(view).importPassphraseCvx();
    } else if (services.siblingExport.recognises(bytes)) {
        reader = &services.siblingExport;
        prompt = AppLocalizations::of(view).importPassphraseDv();
    }
    if (reader) {
        auto asking = askPassphrase(view, prompt);
        std::optional<QString> passphrase = co_await std::move(asking);
        if (!passphrase || !view || !isMounted(view))
            co_return std::nullopt;
        auto reading = reader->read(std::move(bytes), std::move(*passphrase));
        ImportResult result = co_await std::move(reading);
        co_return result;
    }
    ImportResult result = importCsv(std::move(bytes));
    co_return result;
}

QString withType(const QString &text, const std::exception &e)
{
    return text + QStringLiteral(" (") + QString::fromLatin1(errorTypeName(e)) + QStringLiteral(")");
}

// The refusal of a file of `size` bytes, or none when it may be read.
std::optional<QString> sizeRefusal(const QWidget *view, qint64 size)
{
    try {
        checkImportFileSize(size);
    } catch (const std::exception &e) {
        return withType(AppLocalizations::of(view).importUnreadable(), e);
    }
    return std::nullopt;
}

// What a failed read of the file shows: the unreadable text, with the type of a refusal by
// size (the file grew past the cap), without one for a file that could not be read.
QString readFailureText(const QWidget *view, std::exception_ptr error)
{
    const QString unreadable = AppLocalizations::of(view).importUnreadable();
    try {
        std::rethrow_exception(error);
    } catch (const ImportTooLargeException &e) {
        return withType(unreadable, e);
    } catch (const std::exception &e) {
        logLine("import: reading the file failed: " + describeError(e));
    } catch (...) {
    }
    return unreadable;
}

// What a failed recognition or read shows: the wrong-passphrase text for a sealed part that
// did not open, else the unreadable text with the failure's type.
QString recognitionFailureText(const QWidget *view, std::exception_ptr error)
{
    const AppLocalizations &t = AppLocalizations::of(view);
    try {
        std::rethrow_exception(error);
    } catch (const SealException &) {
        return t.importWrongPassphrase();
    } catch (const std::exception &e) {
        logLine("import: reading failed: " + describeError(e));
        return withType(t.importUnreadable(), e);
    } catch (...) {
    }
    return t.importUnreadable();
}

} // namespace

ImportServices appImportServices()
{
    // Stateless and used from the UI thread only: one of each for the program's life.
    static const std::unique_ptr<OpenFileDialog> open = makePlatformOpenFileDialog();
    static CvxReader own;
    static DvReader sibling;
    return ImportServices{*open, own, sibling};
}

SecretBytes readImportFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError("import file: open failed: " + file.errorString().toStdString());
    const qint64 size = file.size();
    checkImportFileSize(size);
    SecretBytes bytes{std::size_t(size)};
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(reinterpret_cast<char *>(bytes.data()) + got, size - got);
        if (n < 0)
            throw IoError("import file: read failed: " + file.errorString().toStdString());
        if (n == 0)
            break;
        got += n;
    }
    if (got < size) // the file shrank while it was read
        return SecretBytes(ByteSpan(bytes.data(), std::size_t(got)));
    return bytes;
}

QCoro::Task<void> startImport(QWidget *view)
{
    auto running = startImport(view, appImportServices());
    co_await std::move(running);
}

QCoro::Task<void> startImport(QWidget *view, ImportServices services)
{
    QPointer<QWidget> guard(view);
    if (!guard)
        co_return;
    const QPointer<QWidget> opener = focusOwner(view);

    auto choosing = services.open.choosePath(view, AppLocalizations::of(view).importTitle());
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path || path->isEmpty() || !guard || !isMounted(guard)) {
        giveFocusBack(opener);
        co_return;
    }
    const QString fileName = QFileInfo(*path).fileName();

    // The size first: a file past the cap is not read at all.
    std::optional<QString> refusal = sizeRefusal(guard, QFileInfo(*path).size());
    SecretBytes bytes;
    if (!refusal) {
        // The buffer is filled on the worker while this frame waits for it.
        auto job = [p = *path, &bytes] { bytes = readImportFile(p); };
        auto reading = importflow::failureInWorker(std::move(job));
        const importflow::WorkerFailure readError = co_await std::move(reading);
        if (readError.error && guard)
            refusal = readFailureText(guard, readError.error);
    }
    if (!guard || !isMounted(guard))
        co_return;
    if (refusal) {
        toast(guard, *refusal);
        giveFocusBack(opener);
        co_return;
    }

    std::optional<ImportResult> result;
    std::exception_ptr failure;
    try {
        auto recognising = recognise(guard, std::move(bytes), fileName, services);
        result = co_await std::move(recognising);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard || !isMounted(guard))
        co_return;
    giveFocusBack(opener);
    if (failure) {
        toast(guard, recognitionFailureText(guard, failure));
        co_return;
    }
    if (!result)
        co_return;
    if (result->candidates.empty()) {
        toast(guard, AppLocalizations::of(guard).importNothing());
        co_return;
    }
    PageStack *stack = PageStack::of(guard);
    if (!stack)
        co_return;
    auto pushed = stack->push(new ImportScreen(std::move(*result), fileName));
    co_await std::move(pushed);
    giveFocusBack(opener);
}

} // namespace corvane
