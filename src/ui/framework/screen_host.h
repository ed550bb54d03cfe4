#pragma once
// The content of a window: its page stack, the layer for dialogs and bottom sheets above
// it, and its transient message at the bottom. Screens reach them from any widget inside
// through PageStack::of, OverlayHost::of and MessageHost::of.
//
// Assistive technology reaches the pages, or only the presentation on top while one is shown
// (the page behind it is out of reach, as it is for the pointer and the keyboard), and the
// transient message while it shows.

#include "ui/framework/accessible_parts.h"
#include "ui/framework/message_host.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/page_stack.h"

#include <QWidget>

namespace corvane {

class Scheduler;

class ScreenHost final : public QWidget, public AccessibleContainer {
    Q_OBJECT
public:
    explicit ScreenHost(Scheduler &scheduler, QWidget *parent = nullptr);

    PageStack &pages() { return *m_pages; }
    OverlayHost &overlays() { return *m_overlays; }
    MessageHost &messages() { return *m_messages; }

    static ScreenHost *of(const QWidget *widget);

    QList<QWidget *> accessibleChildren() const override;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    PageStack *m_pages;
    OverlayHost *m_overlays;
    MessageHost *m_messages;
};

} // namespace corvane
