#pragma once
// What the import and export flows share: the transient message of a flow's end and the
// focus handed back to the control that started it.

#include "core/base/task.h"
#include "core/base/worker.h"
#include "ui/framework/message_host.h"
#include "ui/framework/page_stack.h"

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <exception>

namespace corvane::importflow {

inline void toast(QWidget *view, const QString &text)
{
    if (MessageHost *host = MessageHost::of(view))
        host->showMessage(text);
}

// The control that has focus in the window of `view` (the one that started a flow), else
// `view` itself: it gets focus back when the flow's dialogs and pages close.
inline QPointer<QWidget> focusOwner(QWidget *view)
{
    QWidget *focused = QApplication::focusWidget();
    return QPointer<QWidget>(focused && view->window()->isAncestorOf(focused) ? focused : view);
}

// Gives focus back to the control that had it when a dialog or page opened.
inline void giveFocusBack(const QPointer<QWidget> &opener)
{
    if (opener && isMounted(opener) && opener->isVisible())
        opener->setFocus(Qt::OtherFocusReason);
}

// What a job on the thread pool threw, if anything (a task cannot carry a bare
// exception_ptr as its value).
struct WorkerFailure {
    std::exception_ptr error;
};

// Runs `job` on the thread pool and completes with what it threw: the flows show a failure
// only once they know their view is still there, which they cannot await inside a catch
// handler.
template <typename Job>
QCoro::Task<WorkerFailure> failureInWorker(Job job)
{
    WorkerFailure failure;
    try {
        auto running = runInWorker(QThreadPool::globalInstance(), std::move(job));
        co_await std::move(running);
    } catch (...) {
        failure.error = std::current_exception();
    }
    co_return failure;
}

} // namespace corvane::importflow
