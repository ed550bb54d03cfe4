#pragma once
// Gives the keyboard focus back to the control that opened something (a dialog, a bottom
// sheet, a page, a chooser) once that closes, so that a keyboard user goes on from where they
// were instead of from the top of the window. The page stack and the overlay host use it for
// every page and presentation; a screen that opens something of its own (a popup it places
// itself) can use it the same way:
//
//     FocusReturn back = FocusReturn::capture();   // before showing
//     ...                                          // shown, answered, closed
//     back.restore();                              // after it has gone
//
// Nothing happens when the control has gone, is hidden or disabled meanwhile; restore()
// answers false then and the caller picks another place. A control that only goes disabled
// for a while keeps the focus with FocusHold.

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace corvane {

class FocusReturn {
public:
    FocusReturn() = default;
    explicit FocusReturn(QWidget *opener) : m_opener(opener) {}

    // The control that has the keyboard focus now (none when no widget of the application has
    // it).
    static FocusReturn capture() { return FocusReturn(QApplication::focusWidget()); }

    QWidget *opener() const { return m_opener; }

    // Whether the control can take the focus back now: it still exists, is shown (with every
    // parent), enabled and accepts focus.
    bool available() const
    {
        return m_opener && m_opener->isVisible() && m_opener->isEnabled() && m_opener->focusPolicy() != Qt::NoFocus;
    }

    // Gives the focus back; false when the control is not available.
    bool restore(Qt::FocusReason reason = Qt::OtherFocusReason) const
    {
        if (!available())
            return false;
        m_opener->setFocus(reason);
        return true;
    }

private:
    QPointer<QWidget> m_opener;
};

// Keeps the keyboard focus for a control that is disabled while its work runs (a button that
// shows a spinner). Qt hands the focus of a control it disables to the next one, and a
// keyboard user would go on from there (a Delete button, a list) once the work is over. Set
// the control's enabled state through setEnabled(): enabled again, the control has the focus
// back when it had it on being disabled and nobody has moved the focus since.
//
//     m_hold.setEnabled(m_check, !m_busy);   // instead of m_check->setEnabled(!m_busy)
class FocusHold {
public:
    void setEnabled(QWidget *control, bool enabled)
    {
        if (!enabled) {
            const bool had = control->hasFocus();
            control->setEnabled(false);
            if (had) {
                m_control = control;
                m_movedTo = QApplication::focusWidget();
            }
            return;
        }
        control->setEnabled(true);
        if (m_control != control)
            return;
        if (QApplication::focusWidget() == m_movedTo && control->isVisible())
            control->setFocus(Qt::OtherFocusReason);
        m_control = nullptr;
    }

private:
    QPointer<QWidget> m_control; // the control that had the focus when it was disabled
    QPointer<QWidget> m_movedTo; // where Qt put the focus then
};

// Gives the keyboard focus to the first control of `container` (a page, a dialog's content):
// its focus proxy when it has one, else the first widget of the focus chain inside it that
// is not hidden, is enabled and takes Tab. The focus never rests on the container itself,
// which shows no ring and says nothing to a screen reader; only a container without any
// control takes it.
inline void focusFirstControl(QWidget *container, Qt::FocusReason reason = Qt::OtherFocusReason)
{
    if (!container)
        return;
    if (!container->focusProxy())
        for (QWidget *w = container->nextInFocusChain(); w && w != container; w = w->nextInFocusChain())
            if (container->isAncestorOf(w) && w->isVisibleTo(container) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(reason);
                return;
            }
    container->setFocus(reason);
}

} // namespace corvane
