// The encrypted export: a new passphrase, the file put together off the UI thread, the save
// dialog, then the file written beside its target and renamed over it.
#include "ui/screens/import_screen.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/export/paper_vault.h"
#include "core/import/cvx_file.h"
#include "l10n/generated/app_localizations.h"
#include "platform/dialogs.h"
#include "platform/gui/platform_dialogs.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/secret_text.h"
#include "ui/screens/import_flow_parts.h"

#include <QDate>
#include <QDateTime>

namespace corvane {

using importflow::focusOwner;
using importflow::giveFocusBack;
using importflow::toast;

ExportServices appExportServices()
{
    static const std::unique_ptr<SaveFileDialog> save = makePlatformSaveFileDialog();
    return ExportServices{*save};
}

QString exportFileName(const QDate &day)
{
    return QStringLiteral("corvane-") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".cvx");
}

namespace {

// Every item of the vault in the order of the vault document, so that two exports of one
// vault list their items alike. Trashed items are among them until they are purged.
std::vector<ItemData> exportedItems(const AppModel &model)
{
    std::vector<ItemData> items;
    if (!model.document())
        return items;
    const QHash<QString, ItemData> &held = model.items();
    items.reserve(std::size_t(held.size()));
    for (const VaultEntry &entry : model.document()->entries)
        if (auto it = held.constFind(entry.id); it != held.constEnd())
            items.push_back(it->copy());
    return items;
}

QDate localDay(Timestamp t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
}

QString genericFailure(const QWidget *view, const char *typeName)
{
    return AppLocalizations::of(view).errorGeneric() + QStringLiteral(" (") + QString::fromLatin1(typeName) + QStringLiteral(")");
}

QString genericFailure(const QWidget *view, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        logLine("export: failed: " + describeError(e));
        return genericFailure(view, errorTypeName(e));
    } catch (...) {
    }
    return AppLocalizations::of(view).errorGeneric();
}

} // namespace

QCoro::Task<void> exportCvx(QWidget *view)
{
    auto running = exportCvx(view, appExportServices());
    co_await std::move(running);
}

QCoro::Task<void> exportCvx(QWidget *view, ExportServices services)
{
    QPointer<QWidget> guard(view);
    if (!guard)
        co_return;
    const QPointer<QWidget> opener = focusOwner(view);

    auto asking = askNewPassphrase(view);
    std::optional<QString> passphrase = co_await std::move(asking);
    if (!passphrase || !guard || !isMounted(guard)) {
        if (passphrase)
            detail::wipeText(*passphrase);
        giveFocusBack(opener);
        co_return;
    }
    giveFocusBack(opener);
    AppModel &model = AppScope::read(guard);

    QByteArray bytes;
    std::exception_ptr failure;
    try {
        auto now = [&model] { return model.clock().now(); };
        auto writing = CvxFile::write(exportedItems(model), std::move(*passphrase), now, services.kdf);
        bytes = co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    // A lock during the derivation takes the settings screen away: nothing is offered then.
    if (!guard || !isMounted(guard))
        co_return;
    if (failure) {
        toast(guard, genericFailure(guard, failure));
        co_return;
    }

    auto choosing = services.save.choosePath(guard, AppLocalizations::of(guard).exportTitle(), exportFileName(localDay(model.clock().now())));
    const std::optional<QString> path = co_await std::move(choosing);
    giveFocusBack(opener);
    if (!path || path->isEmpty() || !guard || !isMounted(guard))
        co_return;
    // Written whole beside the target and renamed over it, readable by the owner only: a
    // failed write leaves no partial file.
    auto job = [file = SecretBytes(ByteSpan(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()))),
                target = *path] { savePdf(file, target); };
    auto saving = importflow::failureInWorker(std::move(job));
    const importflow::WorkerFailure writeError = co_await std::move(saving);
    if (!guard || !isMounted(guard))
        co_return;
    toast(guard, writeError.error ? genericFailure(guard, writeError.error) : AppLocalizations::of(guard).exportDone());
}

} // namespace corvane
