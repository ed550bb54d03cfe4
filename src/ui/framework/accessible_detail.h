#pragma once

// What the two halves of the accessibility layer share: the painted controls' interfaces
// (accessible_parts.cpp) and the interfaces of plain widgets given a role, a name or a single
// control's reading (accessible_widgets.cpp).

#include "ui/framework/accessible_parts.h"

#include <QAccessible>
#include <QWidget>
#include <algorithm>

namespace corvane::accessible_detail {

inline AccessibleParts *partsOf(const QWidget *w)
{
    return w ? dynamic_cast<AccessibleParts *>(const_cast<QWidget *>(w)) : nullptr;
}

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

// The interface of a widget that is not a painted control: a container, a named drop-down, a
// single-control button, a widget with a role of its own, a divider or a plain panel; none
// lets Qt's own stand.
QAccessibleInterface *accessibleWidgetInterface(QWidget *w);

} // namespace corvane::accessible_detail
