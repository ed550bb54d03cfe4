#pragma once
// One stack of pages per window. The first page (the root) is the screen of the current
// vault state; pages pushed above it cover it until they are removed. push() hands back a
// task that completes with the page's result when the page is removed (an empty QVariant
// when it was closed without one: the back button, popUntilFirst, the stack going away).
// When the page on top goes, the keyboard focus returns to the control that had it when that
// page was pushed (the list row, the button), or else to the first control of the page that
// shows (a pushed page starts on its first control too).

#include "ui/framework/completion.h"
#include "ui/framework/focus_return.h"

#include "core/base/task.h"
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <vector>

class QStackedLayout;

namespace corvane {

// Property of a page that stays above the first route when the vault locks (the root closes
// every other page then).
inline constexpr const char *kKeepAcrossLockProperty = "corvane.keepAcrossLock";

class PageStack final : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);
    ~PageStack() override;

    // Replaces the root page (the old one is deleted); the pages above it stay.
    void setRoot(QWidget *page);
    QWidget *root() const { return m_root; }

    // Shows `page` above the others (the stack takes ownership) and completes with its
    // result when it is removed.
    QCoro::Task<QVariant> push(QWidget *page);
    // Removes the top page with `result`; the root is never popped.
    void pop(QVariant result = {});
    // Removes `page` wherever it is in the stack (not the root).
    void remove(QWidget *page, QVariant result = {});
    // Removes every page above the root, each without a result.
    void popUntilFirst();

    int depth() const { return int(m_pages.size()); } // pages above the root
    QWidget *top() const;

    // The stack that holds `widget` (the nearest one above it), or null.
    static PageStack *of(const QWidget *widget);
    // The page of this stack that contains `widget`, or null.
    QWidget *pageOf(const QWidget *widget) const;

Q_SIGNALS:
    void pagesChanged();

private:
    struct Entry {
        QPointer<QWidget> page;
        Completion<QVariant> done;
        FocusReturn opener; // where the focus was when the page came
    };
    void dispose(Entry &entry, QVariant result);
    // Shows `page` (a page of the stack again on top) and gives the focus back to `opener`
    // when it is on that page, else to the page.
    void reveal(QWidget *page, const FocusReturn &opener);

    QStackedLayout *m_layout;
    QPointer<QWidget> m_root;
    std::vector<Entry> m_pages;
};

// Whether an awaiting screen may still touch `widget`: it exists and neither it nor a
// parent has been removed from its page stack or overlay. Check it after every co_await.
bool isMounted(const QWidget *widget);
void markDisposed(QWidget *widget);

} // namespace corvane
