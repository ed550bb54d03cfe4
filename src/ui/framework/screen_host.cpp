#include "ui/framework/screen_host.h"

#include <QResizeEvent>

namespace corvane {

ScreenHost::ScreenHost(Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), m_pages(new PageStack(this)), m_overlays(new OverlayHost(this)),
      m_messages(new MessageHost(scheduler, this))
{
    setAutoFillBackground(true); // the page background of the theme (palette Window)
    enableAccessibleParts();
}

QList<QWidget *> ScreenHost::accessibleChildren() const
{
    // The overlay host and the message read as hidden while they show nothing.
    QList<QWidget *> out;
    if (m_overlays->count() == 0)
        out << m_pages;
    out << m_overlays << m_messages;
    return out;
}

ScreenHost *ScreenHost::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *h = qobject_cast<ScreenHost *>(const_cast<QWidget *>(w)))
            return h;
    return nullptr;
}

void ScreenHost::resizeEvent(QResizeEvent *)
{
    m_pages->setGeometry(rect());
    m_overlays->setGeometry(rect());
    if (m_messages->isVisible())
        m_messages->place(rect());
}

} // namespace corvane
