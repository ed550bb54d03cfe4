/*
 * Paints a rounded rectangle over the whole widget, filled from a theme colour role unless a fixed
 * colour was set, with an optional one-pixel outline, and repaints when the theme tokens change.
 */
#include "ui/widgets/rounded_box.h"

#include <QPainter>

namespace corvane {

RoundedBox::RoundedBox(ColorRole fill, std::optional<ColorRole> outline, qreal radius, int padding, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_outline(outline), m_radius(radius)
{
    setContentsMargins(padding, padding, padding, padding);
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, qOverload<>(&QWidget::update));
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the antialiased one-pixel outline on pixel centres, so the
    // widget's edge does not cut it.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(m_fixedFill.value_or(t.*m_fill));
    if (m_outline)
        p.setPen(QPen(t.*(*m_outline), 1));
    else
        p.setPen(Qt::NoPen);
    p.drawRoundedRect(r, m_radius, m_radius);
}

} // namespace corvane
