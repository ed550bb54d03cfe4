/*
 * Shows one vault item as a page of its own: a top bar with the way back above an ItemDetailView,
 * which takes all the spare height. attach() runs once, as soon as an app scope is found above the
 * widget, and then has refresh() check the model. When the item is missing or the vault is not
 * unlocked, closeSoon() removes the page from its stack one event-loop turn later, after checking
 * again.
 */
#include "ui/screens/vault/item_detail_screen.h"

#include "core/app_model.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/vault/item_detail.h"

#include <QEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

ItemDetailScreen::ItemDetailScreen(QString itemId, QWidget *parent) : QWidget(parent), m_bar(new TopBar(this)), m_view(nullptr)
{
    m_bar->setBackVisible(true);
    // The page takes the focus when it is pushed: its first control, the way back, gets it.
    setFocusProxy(m_bar->backButton());
    QVBoxLayout *column = columnUnderBar(this, m_bar);
    m_view = new ItemDetailView(std::move(itemId), false, {}, this);
    column->addWidget(m_view, 1);
    attach();
}

ItemDetailScreen::~ItemDetailScreen() = default;

void ItemDetailScreen::attach()
{
    // Runs only once, and only once an app scope is above the page; a page built before it is
    // parented tries again on a later parent change or show.
    if (m_attached || !AppScope::find(this))
        return;
    m_attached = true;
    AppScope::of(this);
    refresh();
}

bool ItemDetailScreen::event(QEvent *e)
{
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        attach();
    return QWidget::event(e);
}

void ItemDetailScreen::refresh()
{
    if (!m_attached)
        return;
    const AppModel &model = AppScope::read(this);
    if (model.state() != VaultState::unlocked || !model.items().contains(m_view->itemId()))
        closeSoon();
}

void ItemDetailScreen::closeSoon()
{
    // A pending timer is not queued twice; the flag is cleared when it fires.
    if (m_closing)
        return;
    m_closing = true;
    // After the current frame: the page may be in the middle of being pushed.
    QTimer::singleShot(0, this, [this] {
        m_closing = false;
        const AppModel &model = AppScope::read(this);
        // Checked again when the timer fires: if the vault is unlocked and the item is there by
        // then, the page stays.
        if (model.state() == VaultState::unlocked && model.items().contains(m_view->itemId()))
            return;
        if (!isMounted(this))
            return;
        // Removes only a page the stack holds as this widget itself, and never the stack's root.
        if (PageStack *stack = PageStack::of(this); stack && stack->pageOf(this) == this && stack->root() != this)
            stack->remove(this);
    });
}

} // namespace corvane
