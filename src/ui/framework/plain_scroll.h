#pragma once
// The scrolling of pages and panels: a scroll area that draws nothing of its own.

#include <QFrame>
#include <QScrollArea>

namespace corvane {

// Sets `area` up so that its widget follows the area's width (no horizontal bar), without a
// frame, over a viewport that lets the ground below show through.
inline void setPlainScrolling(QScrollArea *area)
{
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
}

} // namespace corvane
