#pragma once
// The scrolling of pages and panels: a scroll area that draws nothing of its own.

#include <QFrame>
#include <QScrollArea>
#include <QWidget>

namespace corvane {

// Sets `area` up so that its widget follows the area's width (no horizontal bar), without a
// frame, over a viewport that lets the ground below show through. The area takes no focus:
// it draws no ring, so Tab would rest on nothing a user can see (a screen reader hears an
// unnamed container). It still scrolls to the control Tab reaches inside it, and Page Up,
// Page Down and the arrows a control leaves unused still scroll it.
inline void setPlainScrolling(QScrollArea *area)
{
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
}

// Scrolls every scroll area around `widget` so that `rect` (in the widget's coordinates) is in
// view, with `margin` around it where there is room: a part chosen from the keyboard (a chip,
// a rail entry, a list row) never stays off-screen.
inline void scrollIntoView(QWidget *widget, QRect rect, int margin = 8)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(widget))
            continue;
        const QRect inArea = QRect(widget->mapTo(area->widget(), rect.topLeft()), rect.size());
        area->ensureVisible(inArea.center().x(), inArea.center().y(), inArea.width() / 2 + margin, inArea.height() / 2 + margin);
    }
}

} // namespace corvane
