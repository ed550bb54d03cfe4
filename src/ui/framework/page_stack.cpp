/*
 * Keeps one root page and a vector of pushed entries, all held in one QStackedLayout whose current
 * widget is the top page. push() records where the focus was and returns a task that waits on the
 * entry's completion. pop(), remove() and popUntilFirst() go through dispose(), which flags the
 * page for isMounted, takes it out of the layout, deletes it later and completes its waiter. When
 * the top changes, reveal() shows the new top and sends the focus back to the opener or the page's
 * first control.
 */
#include "ui/framework/page_stack.h"

#include <QStackedLayout>
#include <algorithm>

namespace corvane {

namespace {
// isMounted checks this flag on the widget and on every parent, so a widget inside a disposed page
// reads as unmounted too.
const char *const kDisposed = "corvane.disposed";
}

bool isMounted(const QWidget *widget)
{
    if (!widget)
        return false;
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w->property(kDisposed).toBool())
            return false;
    return true;
}

void markDisposed(QWidget *widget)
{
    widget->setProperty(kDisposed, true);
}

PageStack::PageStack(QWidget *parent) : QWidget(parent), m_layout(new QStackedLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

PageStack::~PageStack()
{
    // Waiters learn that their pages are gone; the pages themselves die with this widget.
    for (Entry &e : m_pages)
        e.done.complete(QVariant());
}

void PageStack::setRoot(QWidget *page)
{
    if (page == m_root)
        return;
    if (m_root) {
        markDisposed(m_root);
        m_layout->removeWidget(m_root);
        m_root->hide();
        m_root->deleteLater();
    }
    m_root = page;
    if (page) {
        // Index 0 keeps the root beneath every pushed page, and it is made current only when no
        // page covers it.
        m_layout->insertWidget(0, page);
        if (m_pages.empty())
            m_layout->setCurrentWidget(page);
    }
    Q_EMIT pagesChanged();
}

QCoro::Task<QVariant> PageStack::push(QWidget *page)
{
    m_pages.push_back(Entry{page, {}, FocusReturn::capture()});
    // The waiter is taken while the new entry is still m_pages.back(); the coroutine then suspends
    // until dispose() completes that entry.
    auto waiter = m_pages.back().done.wait();
    m_layout->addWidget(page);
    m_layout->setCurrentWidget(page);
    focusFirstControl(page);
    Q_EMIT pagesChanged();
    co_return co_await waiter;
}

QWidget *PageStack::top() const
{
    return m_pages.empty() ? m_root.data() : m_pages.back().page.data();
}

void PageStack::dispose(Entry &entry, QVariant result)
{
    if (QWidget *page = entry.page) {
        markDisposed(page);
        m_layout->removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    entry.done.complete(std::move(result));
}

void PageStack::pop(QVariant result)
{
    if (m_pages.empty())
        return;
    // The entry leaves the vector before disposal, so top() already names the page below when
    // reveal() runs, while the moved entry keeps its opener for it.
    Entry entry = std::move(m_pages.back());
    m_pages.pop_back();
    dispose(entry, std::move(result));
    if (QWidget *t = top())
        reveal(t, entry.opener);
    Q_EMIT pagesChanged();
}

void PageStack::remove(QWidget *page, QVariant result)
{
    auto it = std::find_if(m_pages.begin(), m_pages.end(), [page](const Entry &e) { return e.page == page; });
    if (it == m_pages.end())
        return;
    // Only the top page is routed through pop(), so the page below is revealed; a page further
    // down is disposed out of sight and the focus stays where it is.
    if (it + 1 == m_pages.end()) {
        pop(std::move(result));
        return;
    }
    Entry entry = std::move(*it);
    m_pages.erase(it);
    dispose(entry, std::move(result));
    Q_EMIT pagesChanged();
}

void PageStack::popUntilFirst()
{
    if (m_pages.empty())
        return;
    // With root and pages A, B, C: C, B and A are disposed in that order, and the focus goes back
    // to where it was before A was pushed.
    std::vector<Entry> gone = std::move(m_pages);
    m_pages.clear();
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        dispose(*it, QVariant());
    if (m_root)
        reveal(m_root, gone.front().opener);
    Q_EMIT pagesChanged();
}

void PageStack::reveal(QWidget *page, const FocusReturn &opener)
{
    m_layout->setCurrentWidget(page);
    // Only a control on the page that shows again: one on a page that went meanwhile (or in
    // a dialog closed since) is no place to continue from.
    if (opener.opener() && page->isAncestorOf(opener.opener()) && opener.restore(Qt::OtherFocusReason))
        return;
    focusFirstControl(page);
}

PageStack *PageStack::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *s = qobject_cast<PageStack *>(const_cast<QWidget *>(w)))
            return s;
    return nullptr;
}

QWidget *PageStack::pageOf(const QWidget *widget) const
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w->parentWidget() == this)
            return const_cast<QWidget *>(w);
    return nullptr;
}

} // namespace corvane
