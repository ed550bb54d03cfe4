#include "ui/framework/accessible_detail.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <optional>

namespace corvane {

using accessible_detail::partsOf;
using accessible_detail::ReadOnlyText;

namespace {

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

} // namespace

namespace accessible_detail {

QAccessibleInterface *accessibleWidgetInterface(QWidget *w)
{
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

} // namespace accessible_detail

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

} // namespace corvane
