#include "ui/framework/flow_layout.h"

#include <algorithm>
#include <utility>

namespace corvane {

FlowLayout::FlowLayout(int spacing, int lineSpacing, Qt::Alignment lineAlignment, QWidget *parent)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing), m_lineAlignment(lineAlignment)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    for (QLayoutItem *item : m_items)
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.push_back(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[std::size_t(index)] : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[std::size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : m_items) {
        const QSize s = item->sizeHint();
        width += s.width() + (width > 0 ? m_spacing : 0);
        height = std::max(height, s.height());
    }
    return {width, height};
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    // Lines are filled greedily, then each is placed in the width.
    std::vector<std::pair<std::size_t, std::size_t>> lines; // [first, last)
    std::size_t first = 0;
    int lineWidth = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const int w = m_items[i]->sizeHint().width();
        if (i > first && lineWidth + m_spacing + w > rect.width()) {
            lines.emplace_back(first, i);
            first = i;
            lineWidth = w;
        } else {
            lineWidth += (i > first ? m_spacing : 0) + w;
        }
    }
    if (first < m_items.size())
        lines.emplace_back(first, m_items.size());

    const bool centred = m_lineAlignment.testFlag(Qt::AlignHCenter);
    const bool toEnd = m_lineAlignment.testFlag(Qt::AlignRight);
    int y = rect.y();
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const auto [a, b] = lines[l];
        int width = 0;
        int height = 0;
        for (std::size_t i = a; i < b; ++i) {
            const QSize s = m_items[i]->sizeHint();
            width += s.width() + (i > a ? m_spacing : 0);
            height = std::max(height, s.height());
        }
        if (apply) {
            const int free = std::max(0, rect.width() - width);
            int x = rect.x() + (centred ? free / 2 : toEnd ? free : 0);
            for (std::size_t i = a; i < b; ++i) {
                const QSize s = m_items[i]->sizeHint();
                m_items[i]->setGeometry(QRect(QPoint(x, y + (height - s.height()) / 2), s));
                x += s.width() + m_spacing;
            }
        }
        y += height + (l + 1 < lines.size() ? m_lineSpacing : 0);
    }
    return y - rect.y();
}

} // namespace corvane
