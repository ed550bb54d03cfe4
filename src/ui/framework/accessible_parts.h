#pragma once
// What assistive technology sees of a control that paints its parts itself (rail entries,
// chips, list rows, tiles, segments): one accessible child per part, with its role, name,
// description, value and state (focused, selected, checked), and a press action that does
// what Enter does on the part.
//
// A painted control derives from AccessibleParts besides QWidget, answers for its parts, and
// calls enableAccessibleParts() once (its constructor may; it costs nothing the second time).
// It tells assistive technology about changes with the notify functions: the current part
// moved, the parts were replaced, a part's state changed.
//
//     class Chips : public QWidget, public AccessibleParts {
//         int accessiblePartCount() const override { return int(m_chips.size()); }
//         AccessiblePart accessiblePart(int i) const override { ... }
//         void pressAccessiblePart(int i) override { choose(i); }
//     };
//
// A control without parts (a code ring, a value, a gauge) can use the same interface for its
// own role, name and value: accessiblePartCount() 0, accessibleRole() and accessibleText(),
// with accessibleNumber() for a measure (read through the value interface) and
// accessibleContent() for a text (read through the text interface).
//
// Besides the painted controls, the same factory serves plain widgets whose class says too
// little (setAccessibleRole: a title that is a heading, a card that is a dialog), containers
// that keep some children out of reach for a while (AccessibleContainer: the pages under a
// modal dialog), buttons drawn from child widgets (setAccessibleButton), drop-downs named by
// what they choose for (nameComboBox), and plain frames: those the style sheet draws as
// dividers (property "divider") or line-shaped ones read as separators, any other as a panel
// (Qt's "border" reads as a window frame). A plain container reads as focused only while it
// holds the focus itself, not while its focus proxy does.

#include <QAccessible>
#include <QList>
#include <QRect>
#include <QString>
#include <optional>

class QAbstractButton;
class QComboBox;
class QWidget;

namespace corvane {

// A measure a control shows (a level out of a scale): assistive technology reads it through
// the value interface, within its range. A plain count or figure is a part's or a control's
// Value text instead: the value interface would offer it as a setting to raise and lower.
struct AccessibleNumber {
    double value = 0;
    double minimum = 0;
    double maximum = 0;
};

struct AccessiblePart {
    QAccessible::Role role = QAccessible::ListItem;
    QString name;
    QString description;
    QString value;            // read as the description too when there is none (a count)
    QRect rect;               // in the control's coordinates
    bool focusable = true;
    bool focused = false;     // the control's current part while the control has the focus
    bool selectable = false;
    bool selected = false;
    bool checkable = false;
    bool checked = false;
    bool disabled = false;
    bool busy = false;        // its work is under way (a save, a lookup)
    bool pressable = true;    // offers the press action
    bool toggleable = false;  // offers the toggle action (ticks or unticks it)
    bool menu = false;        // offers the show-menu action (showAccessiblePartMenu)
    QString pressName;        // what the press action does, when it says more than "Press"
};

class AccessibleParts {
public:
    virtual ~AccessibleParts() = default;

    // The control as a whole.
    virtual QAccessible::Role accessibleRole() const { return QAccessible::List; }
    // A text of the control itself; empty lets the widget's own (accessibleName(), ...) stand.
    virtual QString accessibleText(QAccessible::Text) const { return {}; }
    // The control's state: the widget's (`state`) with what only the control knows (a masked
    // value, read-only text).
    virtual QAccessible::State accessibleState(QAccessible::State state) const { return state; }
    // A measure the control itself shows; none: the control offers no value interface.
    virtual std::optional<AccessibleNumber> accessibleNumber() const { return std::nullopt; }
    // The whole text the control itself shows, read-only; none: no text interface.
    virtual std::optional<QString> accessibleContent() const { return std::nullopt; }

    virtual int accessiblePartCount() const = 0;
    virtual AccessiblePart accessiblePart(int index) const = 0;
    // Runs what Enter runs on the part.
    virtual void pressAccessiblePart(int index) = 0;
    // Runs what Space runs on a toggleable part.
    virtual void toggleAccessiblePart(int) {}
    // Opens the part's menu, as the menu key does (parts with `menu` set).
    virtual void showAccessiblePartMenu(int) {}
    // The part that holds the focus (its `focused` is set), or -1. The default asks every
    // part; a control with many parts answers at once.
    virtual int accessibleFocusedPart() const;
};

// A container that decides which of its child widgets assistive technology reaches now, in
// reading order (the page stack leaves the tree while a modal dialog covers it). After the
// answer changes, notifyAccessibleChildrenChanged().
class AccessibleContainer {
public:
    virtual ~AccessibleContainer() = default;
    virtual QList<QWidget *> accessibleChildren() const = 0;
};

// Makes QAccessible hand out the painted controls' interfaces (installed once per process).
void enableAccessibleParts();

// The current part of `control` is now `index` (it has the focus).
void notifyAccessiblePartFocus(QWidget *control, int index);
// The parts were replaced (new entries, new rows): children asked for before are stale.
void notifyAccessiblePartsChanged(QWidget *control);
// Part `index` changed its state (selected, checked) or text.
void notifyAccessiblePartChanged(QWidget *control, int index);
// The control's own name, number or text changed.
void notifyAccessibleTextChanged(QWidget *control);

// Gives `widget` the role `role` where its class says too little: a page's title is a
// Heading, a presentation's card a Dialog, the window a Window, an error under a form a
// Notification. A label keeps its text as its name; a dialog without a name of its own is
// named by its content's accessible name, else by its first heading. Calling it again
// changes the role; an interface Qt made for the widget before is replaced (best before the
// widget is first shown, so that a listener never holds the old one). A tooltip that repeats
// the name is not read again as the description. Not for painted controls, which answer for
// their role themselves.
void setAccessibleRole(QWidget *widget, QAccessible::Role role);

// The children `container` offers changed (an AccessibleContainer's answer, or a child made
// after the container was shown).
void notifyAccessibleChildrenChanged(QWidget *container);

// Tells assistive technology that `widget` shows news to be read out now (an error that
// appeared, a result): it is announced as a notification that shows. Nothing without a
// listener, or while the widget is hidden.
void announceAccessibly(QWidget *widget);

// Makes `button`, a button that draws its parts with child widgets (a settings row, a
// navigation entry), read as one control: a push button, check box or radio button by its
// kind, with its name, description and states (checked, pressed, focused), and a press or
// toggle that clicks it as the pointer does, so that what listens to clicked() runs (Qt's
// toggle action would only flip its state). Its inner labels and icons are not read apart.
// Best before it is first shown.
void setAccessibleButton(QAbstractButton *button);

// On this platform Qt names a drop-down by its current choice (a label beside it is to name
// it through a relation). This one reads as its accessible name ("Import as", kept in the
// language in force by its owner) with the choice as its value and its text, offers to show
// its list, and is still labelled by its buddy label. Best before it is first shown.
void nameComboBox(QComboBox *box);

} // namespace corvane
