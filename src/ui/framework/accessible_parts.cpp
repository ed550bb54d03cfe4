#include "ui/framework/accessible_parts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <map>
#include <optional>

namespace corvane {

namespace {

AccessibleParts *partsOf(const QWidget *w)
{
    return w ? dynamic_cast<AccessibleParts *>(const_cast<QWidget *>(w)) : nullptr;
}

AccessibleContainer *containerOf(const QWidget *w)
{
    return w ? dynamic_cast<AccessibleContainer *>(const_cast<QWidget *>(w)) : nullptr;
}

const char *const kRoleProperty = "corvane.accessibleRole";
const char *const kNamedComboProperty = "corvane.namedComboBox";
const char *const kButtonProperty = "corvane.accessibleButton";

std::optional<QAccessible::Role> roleProperty(const QObject *o)
{
    const QVariant v = o->property(kRoleProperty);
    if (!v.isValid())
        return std::nullopt;
    return QAccessible::Role(v.toInt());
}

// A plain frame the style sheet draws as a divider (or a line-shaped one).
bool isDivider(const QWidget *w)
{
    if (w->metaObject() != &QFrame::staticMetaObject)
        return false;
    const auto *frame = static_cast<const QFrame *>(w);
    return w->property("divider").toBool() || frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine;
}

// A widget of the application's own classes over a plain QWidget (a page, a dialog's
// content, a slot): Qt would give it its default interface.
bool isPlainContainer(const QWidget *w)
{
    const QMetaObject *mo = w->metaObject();
    while (mo && QByteArrayView(mo->className()).startsWith("corvane::"))
        mo = mo->superClass();
    return mo == &QWidget::staticMetaObject;
}

// The name a label or a titled widget gives itself: its accessible name, else a label's text.
QString ownName(const QWidget *w)
{
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    return {};
}

// One painted part: no object of its own; it reads the part afresh from its control at
// every question, so it never shows a stale text.
// A text interface over a text that is only read: no selection, no cursor of its own.
class ReadOnlyText : public QAccessibleTextInterface {
public:
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = readText();
        const qsizetype from = std::clamp<qsizetype>(startOffset, 0, all.size());
        const qsizetype to = endOffset < 0 ? all.size() : std::clamp<qsizetype>(endOffset, from, all.size());
        return all.mid(from, to - from);
    }
    int characterCount() const override { return int(readText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

protected:
    virtual QString readText() const = 0;
};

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

// A plain widget with a role of its own (setAccessibleRole), or a divider.
class RoleInterface final : public QAccessibleWidget {
public:
    RoleInterface(QWidget *w, QAccessible::Role fallback) : QAccessibleWidget(w, fallback), m_fallback(fallback) {}

    QAccessible::Role role() const override { return roleProperty(widget()).value_or(m_fallback); }
    QString text(QAccessible::Text t) const override
    {
        QString own = QAccessibleWidget::text(t);
        // A tooltip that repeats the name (Qt's description by default) is said only once.
        if (t == QAccessible::Description && own == text(QAccessible::Name))
            return {};
        if (t != QAccessible::Name || !own.isEmpty())
            return own;
        if (const auto *label = qobject_cast<const QLabel *>(widget()))
            return label->text();
        if (role() == QAccessible::Dialog)
            return dialogName();
        return own;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Focused only while it holds the focus itself: Qt counts a container whose focus
        // proxy has it as focused too, and a screen reader would find two focused objects.
        s.focused = QApplication::focusWidget() == widget();
        if (role() == QAccessible::Dialog)
            s.modal = true;
        return s;
    }

private:
    // A dialog reads as its content's name, else as its title: the first heading shown
    // inside it.
    QString dialogName() const
    {
        for (const QWidget *content : widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!content->accessibleName().isEmpty())
                return content->accessibleName();
        const QList<QWidget *> inside = widget()->findChildren<QWidget *>();
        for (const QWidget *w : inside)
            if (roleProperty(w) == QAccessible::Heading && !w->isHidden())
                if (QString name = ownName(w); !name.isEmpty())
                    return name;
        return {};
    }

    QAccessible::Role m_fallback;
};

// A container that offers only some of its children (AccessibleContainer).
class ContainerInterface final : public QAccessibleWidget {
public:
    explicit ContainerInterface(QWidget *w) : QAccessibleWidget(w) {}

    QAccessible::Role role() const override { return roleProperty(widget()).value_or(QAccessibleWidget::role()); }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = QApplication::focusWidget() == widget(); // not while a proxy has it
        return s;
    }
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> list = children();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(children().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

private:
    QList<QWidget *> children() const
    {
        const AccessibleContainer *c = containerOf(widget());
        return c ? c->accessibleChildren() : QList<QWidget *>{};
    }
};

// A drop-down read as its accessible name, its choice as its value (nameComboBox). Its one
// child is the list it pops up, as with Qt's own.
// Its choice is also its text, which the platform bridges read as what it shows.
class ComboInterface final : public QAccessibleWidget, public ReadOnlyText {
public:
    explicit ComboInterface(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        const QComboBox *box = combo();
        if (t == QAccessible::Value)
            return box->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view() && combo()->view()->isVisible();
        return s;
    }
    int childCount() const override { return combo()->view() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && combo()->view() ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &name) override
    {
        QComboBox *box = combo();
        if (!box->isEnabled() || (name != showMenuAction() && name != pressAction()))
            return;
        if (box->view() && box->view()->isVisible())
            box->hidePopup();
        else
            box->showPopup();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }
    // The text interface reads the current choice.
    QString readText() const override { return combo()->currentText(); }
};

// A button read as one control (setAccessibleButton).
class ButtonInterface final : public QAccessibleWidget {
public:
    explicit ButtonInterface(QAbstractButton *b) : QAccessibleWidget(b, QAccessible::Button) {}

    QAccessible::Role role() const override
    {
        if (!button()->isCheckable())
            return QAccessible::Button;
        return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    }
    QString text(QAccessible::Text t) const override
    {
        QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty())
            return button()->text();
        if (t == QAccessible::Description && own == text(QAccessible::Name))
            return {};
        return own;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QStringList actionNames() const override
    {
        if (!button()->isEnabled())
            return {};
        return {button()->isCheckable() ? toggleAction() : pressAction()};
    }
    void doAction(const QString &name) override
    {
        if (button()->isEnabled() && (name == pressAction() || name == toggleAction()))
            button()->click();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    if (partsOf(w))
        return new ControlInterface(w);
    if (containerOf(w))
        return new ContainerInterface(w);
    if (auto *box = qobject_cast<QComboBox *>(w); box && box->property(kNamedComboProperty).toBool())
        return new ComboInterface(box);
    if (auto *button = qobject_cast<QAbstractButton *>(w); button && button->property(kButtonProperty).toBool())
        return new ButtonInterface(button);
    if (std::optional<QAccessible::Role> role = roleProperty(w))
        return new RoleInterface(w, *role);
    if (isDivider(w))
        return new RoleInterface(w, QAccessible::Separator);
    // Any other plain frame is a card or a panel: Qt's "border" reads as a window frame.
    if (w->metaObject() == &QFrame::staticMetaObject)
        return new RoleInterface(w, QAccessible::Pane);
    // A plain container is focused only while it holds the focus itself.
    if (isPlainContainer(w))
        return new RoleInterface(w, QAccessible::Client);
    return nullptr;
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

namespace {

// An interface made for `widget` before it was given its role (Qt's own, kept in the cache)
// goes, so that the next question reaches the factory and the interface of that role.
template <typename Wanted>
void dropStaleInterface(QWidget *widget)
{
    if (QAccessibleInterface *known = QAccessible::queryAccessibleInterface(widget))
        if (!dynamic_cast<Wanted *>(known))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

} // namespace

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    if (!widget || partsOf(widget))
        return;
    enableAccessibleParts();
    widget->setProperty(kRoleProperty, int(role));
    if (!containerOf(widget))
        dropStaleInterface<RoleInterface>(widget);
}

void setAccessibleButton(QAbstractButton *button)
{
    enableAccessibleParts();
    button->setProperty(kButtonProperty, true);
    dropStaleInterface<ButtonInterface>(button);
}

void nameComboBox(QComboBox *box)
{
    enableAccessibleParts();
    box->setProperty(kNamedComboProperty, true);
    dropStaleInterface<ComboInterface>(box);
}

void notifyAccessibleChildrenChanged(QWidget *container)
{
    if (!QAccessible::isActive() || !container)
        return;
    QAccessibleEvent e(container, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&e);
}

void announceAccessibly(QWidget *widget)
{
    if (!QAccessible::isActive() || !widget || !widget->isVisible())
        return;
    QAccessibleEvent shown(widget, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    QAccessibleEvent named(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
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
