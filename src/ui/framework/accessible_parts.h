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
// A control without parts (a code ring, a value) can use the same interface for its own
// role, name and value: accessiblePartCount() 0, accessibleRole() and accessibleText().

#include <QAccessible>
#include <QRect>
#include <QString>

class QWidget;

namespace corvane {

struct AccessiblePart {
    QAccessible::Role role = QAccessible::ListItem;
    QString name;
    QString description;
    QString value;
    QRect rect;               // in the control's coordinates
    bool focusable = true;
    bool focused = false;     // the control's current part while the control has the focus
    bool selectable = false;
    bool selected = false;
    bool checkable = false;
    bool checked = false;
    bool disabled = false;
    bool pressable = true;    // offers the press action
};

class AccessibleParts {
public:
    virtual ~AccessibleParts() = default;

    // The control as a whole.
    virtual QAccessible::Role accessibleRole() const { return QAccessible::List; }
    // A text of the control itself; empty lets the widget's own (accessibleName(), ...) stand.
    virtual QString accessibleText(QAccessible::Text) const { return {}; }

    virtual int accessiblePartCount() const = 0;
    virtual AccessiblePart accessiblePart(int index) const = 0;
    // Runs what Enter runs on the part.
    virtual void pressAccessiblePart(int index) = 0;
};

// Makes QAccessible hand out the painted controls' interfaces (installed once per process).
void enableAccessibleParts();

// The current part of `control` is now `index` (it has the focus).
void notifyAccessiblePartFocus(QWidget *control, int index);
// The parts were replaced (new entries, new rows): children asked for before are stale.
void notifyAccessiblePartsChanged(QWidget *control);
// Part `index` changed its state (selected, checked) or text.
void notifyAccessiblePartChanged(QWidget *control, int index);

} // namespace corvane
