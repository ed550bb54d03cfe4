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

#include <QAccessible>
#include <QRect>
#include <QString>
#include <optional>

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
    bool pressable = true;    // offers the press action
    bool menu = false;        // offers the show-menu action (showAccessiblePartMenu)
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
    // Opens the part's menu, as the menu key does (parts with `menu` set).
    virtual void showAccessiblePartMenu(int) {}
    // The part that holds the focus (its `focused` is set), or -1. The default asks every
    // part; a control with many parts answers at once.
    virtual int accessibleFocusedPart() const;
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

// `widget` (an error that appeared, or appeared again with the same text) is to be read out
// now: assistive technology hears it shown and named anew.
void announceAccessibly(QWidget *widget);

// Gives a plain widget the role it plays where Qt's class says less: a label that titles a
// screen or a section is a heading, a thin frame a separator. A label keeps its text as its
// name (its accessible name when set: a label that shows its text cut sets it in full). Not
// for painted controls, which answer for their role themselves.
void setAccessibleRole(QWidget *widget, QAccessible::Role role);

} // namespace corvane
