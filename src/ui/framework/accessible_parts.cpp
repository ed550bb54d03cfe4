#include "ui/framework/accessible_parts.h"

#include "ui/framework/accessible_detail.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>

namespace corvane {

using accessible_detail::accessibleWidgetInterface;
using accessible_detail::partsOf;
using accessible_detail::ReadOnlyText;

namespace {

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
        // A screen reader over AT-SPI hears no Value text: a count is said as the description.
        case QAccessible::Description: return p.description.isEmpty() ? p.value : p.description;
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
        s.busy = p.busy;
        s.invisible = !m_control || !m_control->isVisible() || p.rect.isEmpty();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        const AccessiblePart p = part();
        QStringList names;
        if (p.pressable)
            names << pressAction();
        if (p.toggleable)
            names << toggleAction();
        if (p.menu)
            names << showMenuAction();
        return names;
    }
    QString localizedActionName(const QString &name) const override
    {
        if (name == pressAction())
            if (QString own = part().pressName; !own.isEmpty())
                return own;
        return QAccessibleActionInterface::localizedActionName(name);
    }
    QString localizedActionDescription(const QString &name) const override
    {
        if (name == pressAction())
            if (QString own = part().pressName; !own.isEmpty())
                return own;
        return QAccessibleActionInterface::localizedActionDescription(name);
    }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        const AccessiblePart p = part();
        if (name == pressAction() && p.pressable)
            partsOf(m_control)->pressAccessiblePart(m_index);
        else if (name == toggleAction() && p.toggleable)
            partsOf(m_control)->toggleAccessiblePart(m_index);
        else if (name == showMenuAction() && p.menu)
            partsOf(m_control)->showAccessiblePartMenu(m_index);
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
class ControlInterface final : public QAccessibleWidget, public QAccessibleValueInterface, public ReadOnlyText {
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
        if (const AccessibleParts *parts = partsOf(widget())) {
            if (QString own = parts->accessibleText(t); !own.isEmpty())
                return own;
            if (t == QAccessible::Value)
                if (const std::optional<AccessibleNumber> n = parts->accessibleNumber())
                    return QString::number(n->value);
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        const AccessibleParts *parts = partsOf(widget());
        if (!parts)
            return QAccessibleWidget::state();
        QAccessible::State s = parts->accessibleState(QAccessibleWidget::state());
        // The focused part is where the focus is: the control does not say it twice.
        if (s.focused && parts->accessibleFocusedPart() >= 0)
            s.focused = false;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        const AccessibleParts *parts = partsOf(widget());
        if (t == QAccessible::ValueInterface && parts && parts->accessibleNumber())
            return static_cast<QAccessibleValueInterface *>(this);
        if (t == QAccessible::TextInterface && parts && parts->accessibleContent())
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The control's number, read-only.
    QVariant currentValue() const override { return number().value; }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return number().maximum; }
    QVariant minimumValue() const override { return number().minimum; }
    QVariant minimumStepSize() const override { return 1; }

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
        const int focused = parts->accessibleFocusedPart();
        return focused >= 0 ? child(focused) : nullptr;
    }

    void dropChildren()
    {
        for (const auto &[index, id] : m_children)
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
        m_children.clear();
    }

private:
    AccessibleNumber number() const
    {
        const AccessibleParts *parts = partsOf(widget());
        return parts ? parts->accessibleNumber().value_or(AccessibleNumber{}) : AccessibleNumber{};
    }
    QString readText() const override
    {
        const AccessibleParts *parts = partsOf(widget());
        return parts ? parts->accessibleContent().value_or(QString()) : QString();
    }

    mutable std::map<int, QAccessible::Id> m_children;
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    if (partsOf(w))
        return new ControlInterface(w);
    return accessibleWidgetInterface(w);
}

ControlInterface *controlInterface(QWidget *control)
{
    return partsOf(control) ? dynamic_cast<ControlInterface *>(QAccessible::queryAccessibleInterface(control)) : nullptr;
}

} // namespace

int AccessibleParts::accessibleFocusedPart() const
{
    for (int i = 0; i < accessiblePartCount(); ++i)
        if (accessiblePart(i).focused)
            return i;
    return -1;
}

namespace {

// A control's description is its tooltip unless it has one of its own, but Qt tells assistive
// technology nothing when a tooltip changes (a language switch renames an icon button's
// tooltip): a reader that keeps what it has read would go on reading the old one.
class TooltipWatcher final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::ToolTipChange && QAccessible::isActive() && watched->isWidgetType()) {
            QAccessibleEvent changed(watched, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&changed);
        }
        return false;
    }
};

} // namespace

void enableAccessibleParts()
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
    static QPointer<TooltipWatcher> watcher;
    if (!watcher && qApp) {
        watcher = new TooltipWatcher(qApp);
        qApp->installEventFilter(watcher);
    }
}

namespace {

// Whether `index` names a part of `control`: a row the control draws but does not offer (a
// list's trailing spacer) has no child to tell about, and an event for it would reach the
// listener as an event of the whole control.
bool isPart(const QWidget *control, int index)
{
    const AccessibleParts *parts = partsOf(control);
    return index >= 0 && (!parts || index < parts->accessiblePartCount());
}

} // namespace

void notifyAccessiblePartFocus(QWidget *control, int index)
{
    if (!QAccessible::isActive() || !control || !isPart(control, index))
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
    if (!QAccessible::isActive() || !control || !isPart(control, index))
        return;
    QAccessible::State changed;
    changed.selected = true;
    changed.checked = true;
    QAccessibleStateChangeEvent e(control, changed);
    e.setChild(index);
    QAccessible::updateAccessibility(&e);
}

void notifyAccessibleTextChanged(QWidget *control)
{
    if (!QAccessible::isActive() || !control)
        return;
    QAccessibleEvent named(control, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    const AccessibleParts *parts = partsOf(control);
    if (parts && parts->accessibleNumber()) {
        QAccessibleValueChangeEvent value(control, parts->accessibleNumber()->value);
        QAccessible::updateAccessibility(&value);
    }
}

} // namespace corvane
