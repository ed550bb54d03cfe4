// What the item detail's buttons do: favourite, edit, delete to the trash, restore and delete
// for good.
#include "ui/screens/vault/item_detail.h"

#include "core/app_model.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/message_host.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/vault/item_edit.h"
#include "ui/widgets/name_confirm_dialog.h"

#include <exception>

namespace corvane {

namespace {

// A change the vault file did not take leaves the model (and so the screen) as it was: the user
// is told, or the tap would seem to have done nothing.
void tellNotSaved(const QWidget *view)
{
    if (view && isMounted(view))
        if (MessageHost *host = MessageHost::of(view))
            host->showMessage(AppLocalizations::of(view).errorGeneric());
}

// Saves without anyone waiting for it; a failure leaves the model as it was.
QCoro::Task<void> saveQuietly(QPointer<QWidget> view, AppModel &model, QString id, ItemData item)
{
    try {
        QCoro::Task<QString> saving = model.saveItem(id, std::move(item));
        co_await std::move(saving);
    } catch (const std::exception &e) {
        logLine("favourite not saved: " + describeError(e));
        tellNotSaved(view);
    }
}

} // namespace

void ItemDetailView::toggleFavorite()
{
    AppModel &model = AppScope::read(this);
    const auto it = model.items().constFind(m_itemId);
    if (it == model.items().constEnd() || m_inTrash)
        return;
    ItemData item = it.value().copy();
    item.favorite = !item.favorite;
    // Not awaited: the star follows when the model notifies.
    saveQuietly(QPointer<QWidget>(this), model, m_itemId, std::move(item));
}

void ItemDetailView::edit()
{
    const AppModel &model = AppScope::read(this);
    const auto it = model.items().constFind(m_itemId);
    PageStack *stack = PageStack::of(this);
    if (it == model.items().constEnd() || !stack || m_inTrash)
        return;
    // The result is not used: the view follows the model.
    stack->push(new ItemEditScreen(it.value().type, m_itemId));
}

QCoro::Task<void> ItemDetailView::moveToTrash()
{
    return runDelete(QPointer<ItemDetailView>(this), false);
}

QCoro::Task<void> ItemDetailView::purge()
{
    return runDelete(QPointer<ItemDetailView>(this), true);
}

QCoro::Task<void> ItemDetailView::restore()
{
    return runRestore(QPointer<ItemDetailView>(this));
}

QCoro::Task<void> ItemDetailView::runDelete(QPointer<ItemDetailView> self, bool permanently)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    const QString id = self->m_itemId;
    const auto it = model.items().constFind(id);
    if (it == model.items().constEnd())
        co_return;
    const QString name = it.value().name;
    const AppLocalizations &t = AppLocalizations::of(self);
    QCoro::Task<std::optional<bool>> asking =
        permanently ? NameConfirmDialog::ask(self, t.deletePermanently(), t.deletePermanentlyBody(), name, t.deletePermanently())
                    : NameConfirmDialog::ask(self, t.deleteConfirmTitle(name), t.deleteConfirmBody(), name, t.deleteAction());
    const std::optional<bool> answer = co_await std::move(asking);
    if (answer != true || !self || self->m_itemId != id)
        co_return;
    const std::uint64_t epoch = model.epoch();
    try {
        QCoro::Task<void> removing = permanently ? model.purgeItem(id) : model.deleteItem(id);
        co_await std::move(removing);
    } catch (const std::exception &e) {
        logLine(std::string(permanently ? "purge" : "delete") + " failed: " + describeError(e));
        tellNotSaved(self);
        co_return;
    }
    if (self && model.epoch() == epoch)
        self->afterAction();
}

QCoro::Task<void> ItemDetailView::runRestore(QPointer<ItemDetailView> self)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    const QString id = self->m_itemId;
    const std::uint64_t epoch = model.epoch();
    try {
        QCoro::Task<void> restoring = model.restoreItem(id);
        co_await std::move(restoring);
    } catch (const std::exception &e) {
        logLine("restore failed: " + describeError(e));
        tellNotSaved(self);
        co_return;
    }
    if (self && model.epoch() == epoch)
        self->afterAction();
}

void ItemDetailView::afterAction()
{
    QPointer<ItemDetailView> self(this);
    if (m_onClose) {
        const std::function<void()> onClose = m_onClose; // the callback may replace or delete this view
        onClose();
    }
    if (!self || m_embedded || !isMounted(this))
        return;
    // The page that holds this view goes, and only that page: whatever may have been pushed
    // above it meanwhile stays.
    if (PageStack *stack = PageStack::of(this))
        if (QWidget *page = stack->pageOf(this); page && page != stack->root())
            stack->remove(page);
}

} // namespace corvane
