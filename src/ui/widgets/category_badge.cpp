#include "ui/widgets/category_badge.h"

#include "ui/widgets/item_presentation.h"
#include "ui/theme/icons.h"

#include <QPainter>

namespace corvane {

CategoryBadge::CategoryBadge(ItemType type, int size, QWidget *parent) : QWidget(parent), m_type(type), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CategoryBadge::setType(ItemType type)
{
    if (type != m_type) {
        m_type = type;
        update();
    }
}

void CategoryBadge::paintEvent(QPaintEvent *)
{
    const QColor color = categoryColor(CorvaneContext::tokens(this), m_type);
    QColor tint = color;
    tint.setAlphaF(kTintOpacity);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(0, 0, m_size, m_size), kRadius, kRadius);
    const int iconSize = m_size / 2;
    const int at = (m_size - iconSize) / 2;
    p.drawPixmap(at, at, iconPixmap(categoryIcon(m_type), color, iconSize, devicePixelRatioF()));
}

} // namespace corvane
