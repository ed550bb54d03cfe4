// What the vault screen's controls do: the filters, opening an item, the item menu and what
// its entries do, a new item, copying.
#include "ui/screens/vault/vault_screen.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/completion.h"
#include "ui/framework/message_host.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/vault/item_pages.h"
#include "ui/screens/vault/new_item_chooser.h"
#include "ui/widgets/item_presentation.h"
#include "ui/widgets/name_confirm_dialog.h"

#include <QApplication>
#include <QTimer>

namespace corvane {

namespace {

void logFailure(const char *what, const std::exception &e)
{
    logLine(std::string("vault screen: ") + what + " failed: " + describeError(e));
}

} // namespace

// Changes the filter according to the kind of entry chosen, then rebuilds both the filter controls
// and the whole list. A gap or heading entry returns early, so nothing is rebuilt. The chip flag
// matters for two kinds only: "all" and "trash".
void VaultScreen::chooseFilter(const FilterEntry &entry, bool chip)
{
    using Kind = FilterEntry::Kind;
    VaultFilter &f = m_filter;
    switch (entry.kind) {
    case Kind::all:
        f.type.reset();
        if (!chip)
            f.group.reset(); // the rail's "All items" clears the group too, the chip does not
        f.trash = false;
        break;
    case Kind::type:
        f.type = entry.type;
        f.trash = false;
        break;
    case Kind::group:
        // Choosing the group that is already set clears it again. For example, with group "work"
        // active, picking "work" once more leaves no group filter, while picking "home" switches
        // to it.
        if (f.group == entry.group)
            f.group.reset();
        else
            f.group = entry.group;
        f.trash = false;
        break;
    case Kind::trash:
        // Trash drops the type filter but keeps the group. The chip toggles trash on and off,
        // while the rail entry always turns it on.
        f.type.reset();
        f.trash = chip ? !f.trash : true;
        break;
    case Kind::gap:
    case Kind::heading:
        return;
    }
    // Calling rebuildList with no arguments rebuilds every row, not just the changed ones, because
    // any part of the filter may have changed.
    rebuildFilters();
    rebuildList();
}

void VaultScreen::openItem(const QString &id)
{
    // On a wide layout the item opens in the detail pane, and the list model is told which row to
    // highlight. On a narrow layout the selection is left as it is, and a detail page of its own
    // is pushed instead.
    if (m_wide) {
        m_selectedId = id;
        m_model->setSelectedId(m_selectedId);
        updateDetail();
        return;
    }
    // The task returned by push is not awaited, so nothing here reacts when that page closes.
    if (PageStack *stack = PageStack::of(this))
        auto pushed = stack->push(makeItemDetailPage(id));
}

void VaultScreen::toast(const QString &text)
{
    // Does nothing when the screen is not mounted or when no MessageHost is found above it.
    if (!isMounted(this))
        return;
    if (MessageHost *host = MessageHost::of(this))
        host->showMessage(text);
}

void VaultScreen::newItem()
{
    // The coroutine holds the screen only through a QPointer, so after each await it can tell
    // whether the screen is gone.
    auto running = runNewItem(QPointer<VaultScreen>(this));
}

void VaultScreen::showItemMenu(const QString &id, const QPoint &globalPos)
{
    auto running = runMenu(QPointer<VaultScreen>(this), id, globalPos);
}

// A failed copy is only logged; no toast is shown. The screen is checked again after the await
// because it may have been destroyed while the copy ran.
QCoro::Task<void> VaultScreen::runCopy(QPointer<VaultScreen> self, QString text)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    try {
        QCoro::Task<void> copying = model.copySecret(std::move(text));
        co_await std::move(copying);
    } catch (const std::exception &e) {
        logFailure("copy", e);
        co_return;
    }
    if (!self || !isMounted(self))
        co_return;
    self->toast(AppLocalizations::of(self).copied(model.clipboardSeconds()));
}

QCoro::Task<void> VaultScreen::runNewItem(QPointer<VaultScreen> self)
{
    OverlayHost *host = OverlayHost::of(self);
    if (!host)
        co_return;
    // The chooser is shown as a dialog or as a bottom sheet, depending on the host's chooser
    // style. Only the bottom sheet gets a drag handle.
    const bool dialog = OverlayHost::chooserStyle(self) == PresentStyle::dialog;
    PresentOptions options;
    options.style = dialog ? PresentStyle::dialog : PresentStyle::bottomSheet;
    options.dragHandle = !dialog;
    options.maxWidth = 448;
    options.maxHeightFraction = 0.85;
    QCoro::Task<QVariant> shown = host->present(new NewItemChooser(dialog), options);
    const QVariant chosen = co_await std::move(shown);
    // An invalid QVariant means the chooser was dismissed without a choice.
    if (!self || !isMounted(self) || !chosen.isValid())
        co_return;
    // The chosen value is read as an ItemType, and the editor runs with selectSaved set, so a
    // newly saved item becomes the selection.
    const auto type = ItemType(chosen.toInt());
    QCoro::Task<void> editing = runEditor(self, makeItemEditPage(type), true);
    co_await std::move(editing);
}

QCoro::Task<void> VaultScreen::runEditor(QPointer<VaultScreen> self, QWidget *page, bool selectSaved)
{
    PageStack *stack = self ? PageStack::of(self) : nullptr;
    // When there is no page stack, the page is never handed to anyone, so it is deleted here.
    if (!stack) {
        delete page;
        co_return;
    }
    QCoro::Task<QVariant> pushed = stack->push(page);
    const QVariant result = co_await std::move(pushed);
    // Only a non-empty QString result counts as a saved item id. The list highlight is set only in
    // the wide layout; on a narrow layout m_selectedId is still updated, but no row is marked.
    if (!selectSaved || !self || !isMounted(self) || result.typeId() != QMetaType::QString || result.toString().isEmpty())
        co_return;
    self->m_selectedId = result.toString();
    self->m_model->setSelectedId(self->m_wide ? self->m_selectedId : std::nullopt);
    self->updateDetail();
}

QCoro::Task<void> VaultScreen::runConfirmed(QPointer<VaultScreen> self, QString id, bool permanently)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    // The item is looked up again when the confirmation starts, and nothing happens if it no
    // longer exists.
    const auto it = model.items().constFind(id);
    if (it == model.items().constEnd())
        co_return;
    const AppLocalizations &t = AppLocalizations::of(self);
    // The title names the item as the list shows it; the name to type is the item's own
    // (an item without a name needs nothing typed).
    const QString name = it->name;
    const QString title = t.deleteConfirmTitle(itemDisplayName(self, *it));
    QCoro::Task<std::optional<bool>> asking =
        NameConfirmDialog::ask(self, title, permanently ? t.deletePermanentlyBody() : t.deleteConfirmBody(), name,
                               permanently ? t.deletePermanently() : t.deleteAction());
    const std::optional<bool> answer = co_await std::move(asking);
    // A null answer (cancelled) and false (declined) both stop here without deleting anything.
    if (answer != true || !self || !isMounted(self))
        co_return;
    try {
        if (permanently) {
            QCoro::Task<void> purging = model.purgeItem(id);
            co_await std::move(purging);
        } else {
            QCoro::Task<void> deleting = model.deleteItem(id);
            co_await std::move(deleting);
        }
    } catch (const std::exception &e) {
        logFailure(permanently ? "purge" : "delete", e);
        // On failure the screen is checked for existence only, not for being mounted; toast itself
        // returns early if the screen is unmounted.
        if (self)
            self->toast(AppLocalizations::of(self).errorGeneric()); // the item stays, as the file has it
        co_return;
    }
    // Purging keeps the selection: the pane then shows its placeholder by itself.
    if (!permanently && self && isMounted(self) && self->m_selectedId == id) {
        self->m_selectedId.reset();
        self->m_model->setSelectedId(std::nullopt);
        self->updateDetail();
    }
}

QCoro::Task<void> VaultScreen::runMenu(QPointer<VaultScreen> self, QString id, QPoint globalPos)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    const auto found = model.items().constFind(id);
    if (found == model.items().constEnd())
        co_return;
    const ItemData item = *found;
    // The trash flag as it is when the menu opens decides which entries are offered: restore and
    // purge in the trash, and the full item entries elsewhere.
    const bool trash = self->m_filter.trash;
    const AppLocalizations &t = AppLocalizations::of(self);

    // Any menu that is still open is closed first, so m_menu tracks only the newest one.
    if (self->m_menu)
        self->m_menu->close();
    auto *menu = new ItemMenu(self);
    if (trash) {
        menu->addEntry(QStringLiteral("restore"), QStringLiteral("restore_from_trash"), t.deleteRestore());
        menu->addEntry(QStringLiteral("purge"), QStringLiteral("delete_forever"), t.deletePermanently(), true);
    } else {
        menu->addEntry(QStringLiteral("open"), QStringLiteral("open_in_new"), t.edit());
        menu->addEntry(QStringLiteral("duplicate"), QStringLiteral("content_copy"), t.duplicate());
        // The copy entries appear only when there is non-empty text to copy, as userTextOf and
        // passwordTextOf find it.
        if (!userTextOf(item).isEmpty())
            menu->addEntry(QStringLiteral("copy_user"), QStringLiteral("person"), t.copyUsername());
        if (!passwordTextOf(item).isEmpty())
            menu->addEntry(QStringLiteral("copy_pass"), QStringLiteral("key"), t.copyPassword());
        menu->addEntry(QStringLiteral("favorite"), item.favorite ? QStringLiteral("star-fill") : QStringLiteral("star"),
                       item.favorite ? t.removeFavorite() : t.addFavorite());
        menu->addSeparator();
        menu->addEntry(QStringLiteral("delete"), QStringLiteral("delete"), t.deleteAction(), true);
    }

    // The choice, or nothing when the menu closes without one. A triggered action arrives
    // after aboutToHide, so the empty answer waits for the event loop.
    Completion<QString> chosen;
    // The chosen entry's data string becomes the answer, for example "copy_pass".
    QObject::connect(menu, &QMenu::triggered, menu, [chosen](QAction *a) mutable { chosen.complete(a->data().toString()); });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen]() mutable {
        QTimer::singleShot(0, qApp, [chosen]() mutable { chosen.complete(QString()); });
    });
    // Using qApp as the connection context keeps this connection alive while the menu is being
    // destroyed, so the wait still ends if the menu dies without hiding.
    QObject::connect(menu, &QObject::destroyed, qApp, [chosen]() mutable { chosen.complete(QString()); });
    self->m_menu = menu;
    menu->popup(globalPos);
    // The menu is a child of the screen, so it may already be deleted by the time the wait ends;
    // the QPointer detects that.
    const QPointer<ItemMenu> shown(menu); // the menu goes with the screen
    auto waiting = chosen.wait();
    const QString value = co_await waiting;
    if (shown)
        shown->deleteLater();
    if (value.isEmpty() || !self || !isMounted(self))
        co_return;

    if (value == QLatin1String("open")) {
        if (PageStack *stack = PageStack::of(self))
            auto pushed = stack->push(makeItemEditPage(item.type, id));
    } else if (value == QLatin1String("duplicate")) {
        // The duplicate's name gets a space and the localized suffix appended, for example "Bank"
        // becomes "Bank" followed by the suffix. The copy goes to a new editor with no id.
        ItemData copy = item.copy();
        copy.name = item.name + QLatin1Char(' ') + t.duplicateSuffix();
        // A new item: it gets its own creation time when it is saved.
        copy.createdAt.reset();
        copy.updatedAt.reset();
        QCoro::Task<void> editing = runEditor(self, makeItemEditPage(item.type, std::nullopt, std::move(copy)), true);
        co_await std::move(editing);
    } else if (value == QLatin1String("copy_user") || value == QLatin1String("copy_pass")) {
        // The record is read again because the item may have changed while the menu was open. The
        // text copied is the current value, not the one the menu was built from.
        const auto current = model.items().constFind(id);
        if (current == model.items().constEnd())
            co_return;
        const QString text = value == QLatin1String("copy_user") ? userTextOf(*current) : passwordTextOf(*current);
        QCoro::Task<void> copying = runCopy(self, text);
        co_await std::move(copying);
    } else if (value == QLatin1String("favorite")) {
        const auto current = model.items().constFind(id);
        if (current == model.items().constEnd())
            co_return;
        // The favourite flag is toggled on the current record and saved under the same id. A
        // failure is logged and shown as a generic error.
        ItemData record = *current;
        record.favorite = !record.favorite;
        try {
            QCoro::Task<QString> saving = model.saveItem(id, std::move(record));
            co_await std::move(saving);
        } catch (const std::exception &e) {
            logFailure("favourite", e);
            if (self)
                self->toast(AppLocalizations::of(self).errorGeneric());
        }
    } else if (value == QLatin1String("delete") || value == QLatin1String("purge")) {
        // The "purge" choice asks to delete permanently; "delete" asks to move the item to the
        // trash.
        QCoro::Task<void> confirming = runConfirmed(self, id, value == QLatin1String("purge"));
        co_await std::move(confirming);
    } else if (value == QLatin1String("restore")) {
        try {
            QCoro::Task<void> restoring = model.restoreItem(id);
            co_await std::move(restoring);
        } catch (const std::exception &e) {
            logFailure("restore", e);
            if (self)
                self->toast(AppLocalizations::of(self).errorGeneric());
        }
    }
}

} // namespace corvane
