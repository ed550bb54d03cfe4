#include "ui/framework/accessible_parts.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <map>

namespace corvane {

namespace {

AccessibleParts *partsOf(const QWidget *w)
{
    return w ? dynamic_cast<AccessibleParts *>(const_cast<QWidget *>(w)) : nullptr;
}

// One painted part: no object of its own; it reads the part afresh from its control at
// every question, so it never shows a stale text.
class PartInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PartInterface(QWidget *control, int index) : m_control(control), m_index(index) {}

    bool isValid() const override
    {
        const AccessibleParts *parts = partsOf(m_control);
        return parts && m_index < parts->accessiblePartCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_control ? m_control->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_control.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        const AccessiblePart p = part();
        switch (t) {
        case QAccessible::Name: return p.name;
        case QAccessible::Description: return p.description;
        case QAccessible::Value: return p.value;
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_control)
            return {};
        const QRect r = part().rect;
        return QRect(m_control->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return part().role; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const AccessiblePart p = part();
        s.focusable = p.focusable;
        s.focused = p.focused;
        s.selectable = p.selectable;
        s.selected = p.selected;
        s.checkable = p.checkable;
        s.checked = p.checked;
        s.disabled = p.disabled || (m_control && !m_control->isEnabled());
        s.invisible = !m_control || !m_control->isVisible() || p.rect.isEmpty();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return part().pressable ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid() && part().pressable)
            partsOf(m_control)->pressAccessiblePart(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    int index() const { return m_index; }

private:
    AccessiblePart part() const
    {
        const AccessibleParts *parts = partsOf(m_control);
        if (!parts || m_index >= parts->accessiblePartCount())
            return {};
        return parts->accessiblePart(m_index);
    }

    QPointer<QWidget> m_control;
    int m_index;
};

// The control: its parts as children, the focused part as its focus child. Child interfaces
// are registered with QAccessible (so events can name them) and dropped when the parts are
// replaced or the control goes.
class ControlInterface final : public QAccessibleWidget {
public:
    explicit ControlInterface(QWidget *w) : QAccessibleWidget(w, partsOf(w)->accessibleRole()) {}
    ~ControlInterface() override { dropChildren(); }

    QAccessible::Role role() const override
    {
        const AccessibleParts *parts = partsOf(widget());
        return parts ? parts->accessibleRole() : QAccessibleWidget::role();
    }
    QString text(QAccessible::Text t) const override
    {
        if (const AccessibleParts *parts = partsOf(widget()))
            if (QString own = parts->accessibleText(t); !own.isEmpty())
                return own;
        return QAccessibleWidget::text(t);
    }
    int childCount() const override
    {
        const AccessibleParts *parts = partsOf(widget());
        return parts ? parts->accessiblePartCount() : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        auto it = m_children.find(index);
        if (it != m_children.end())
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(it->second))
                return known;
        QAccessibleInterface *made = new PartInterface(widget(), index);
        m_children[index] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (const auto &[index, id] : m_children)
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QWidget *w = widget();
        const AccessibleParts *parts = partsOf(w);
        if (!parts)
            return nullptr;
        const QPoint local = w->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < parts->accessiblePartCount(); ++i)
            if (parts->accessiblePart(i).rect.contains(local))
                return child(i);
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const AccessibleParts *parts = partsOf(widget());
        if (!parts || !widget()->hasFocus())
            return nullptr;
        for (int i = 0; i < parts->accessiblePartCount(); ++i)
            if (parts->accessiblePart(i).focused)
                return child(i);
        return nullptr;
    }

    void dropChildren()
    {
        for (const auto &[index, id] : m_children)
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
        m_children.clear();
    }

private:
    mutable std::map<int, QAccessible::Id> m_children;
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    return partsOf(w) ? new ControlInterface(w) : nullptr;
}

ControlInterface *controlInterface(QWidget *control)
{
    return partsOf(control) ? dynamic_cast<ControlInterface *>(QAccessible::queryAccessibleInterface(control)) : nullptr;
}

} // namespace

void enableAccessibleParts()
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
}

void notifyAccessiblePartFocus(QWidget *control, int index)
{
    if (!QAccessible::isActive() || !control || index < 0)
        return;
    QAccessibleEvent e(control, QAccessible::Focus);
    e.setChild(index);
    QAccessible::updateAccessibility(&e);
}

void notifyAccessiblePartsChanged(QWidget *control)
{
    // Children read their part by index at every question, so without a listener nothing
    // needs dropping; with one, the old children go and the listener hears of the new ones.
    if (!QAccessible::isActive() || !control)
        return;
    if (ControlInterface *iface = controlInterface(control))
        iface->dropChildren();
    QAccessibleEvent e(control, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&e);
}

void notifyAccessiblePartChanged(QWidget *control, int index)
{
    if (!QAccessible::isActive() || !control || index < 0)
        return;
    QAccessible::State changed;
    changed.selected = true;
    changed.checked = true;
    QAccessibleStateChangeEvent e(control, changed);
    e.setChild(index);
    QAccessible::updateAccessibility(&e);
}

} // namespace corvane
