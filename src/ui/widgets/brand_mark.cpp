#include "ui/widgets/brand_mark.h"

#include "ui/theme/corvane_theme.h"

#include <QPainter>
#include <cmath>

namespace corvane {

BrandMarkPaths brandMarkPaths(qreal size)
{
    const qreal s = size / 64.0;
    const auto P = [s](qreal x, qreal y) { return QPointF(x * s, y * s); };
    BrandMarkPaths m;

    // Shield: three merlons along the top edge, sides curving down to the point at (32, 60).
    QPainterPath &sh = m.shield;
    sh.moveTo(P(10, 6));
    for (const auto &[x, y] : {std::pair{18., 6.}, {18., 14.}, {28., 14.}, {28., 6.}, {36., 6.}, {36., 14.}, {46., 14.},
                               {46., 6.}, {54., 6.}, {54., 32.}})
        sh.lineTo(P(x, y));
    sh.cubicTo(P(54, 45.5), P(45, 54.5), P(32, 60));
    sh.cubicTo(P(19, 54.5), P(10, 45.5), P(10, 32));
    sh.closeSubpath();

    m.keyholeHead.addEllipse(P(32, 30), 7.2 * s, 7.2 * s);

    // Stem: widening downwards, lower corners rounded by clockwise quarter arcs of radius
    // 1.6 (Qt's angles run counter-clockwise on screen, so clockwise sweeps are negative).
    const qreal r = 1.6;
    QPainterPath &st = m.keyholeStem;
    st.moveTo(P(28.6, 34.5));
    st.lineTo(P(35.4, 34.5));
    st.lineTo(P(38.4, 47.4));
    st.arcTo(QRectF(P(36.8 - r, 47.4 - r), P(36.8 + r, 47.4 + r)), 0, -90);   // to (36.8, 49)
    st.lineTo(P(27.2, 49));
    st.arcTo(QRectF(P(27.2 - r, 47.4 - r), P(27.2 + r, 47.4 + r)), -90, -90); // to (25.6, 47.4)
    st.closeSubpath();
    return m;
}

void paintBrandMark(QPainter &painter, qreal size, const QColor &shield, const QColor &accent)
{
    const BrandMarkPaths m = brandMarkPaths(size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillPath(m.shield, shield);
    painter.fillPath(m.keyholeHead, accent);
    painter.fillPath(m.keyholeStem, accent);
    painter.restore();
}

BrandMark::BrandMark(int size, std::optional<QColor> color, std::optional<QColor> accent, QWidget *parent)
    : QWidget(parent), m_size(size), m_color(color), m_accent(accent)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BrandMark::setColors(std::optional<QColor> color, std::optional<QColor> accent)
{
    m_color = color;
    m_accent = accent;
    update();
}

QColor BrandMark::shieldColor() const
{
    return m_color ? *m_color : CorvaneContext::tokens(this).primary;
}

QColor BrandMark::accentColor() const
{
    return m_accent ? *m_accent : CorvaneContext::tokens(this).gold;
}

void BrandMark::paintEvent(QPaintEvent *)
{
    const QColor shield = shieldColor();
    const QColor accent = accentColor();
    const qreal dpr = devicePixelRatioF();
    if (m_cache.isNull() || shield != m_cachedShield || accent != m_cachedAccent || m_cache.devicePixelRatio() != dpr) {
        m_cache = QPixmap(int(std::ceil(m_size * dpr)), int(std::ceil(m_size * dpr)));
        m_cache.setDevicePixelRatio(dpr);
        m_cache.fill(Qt::transparent);
        QPainter cp(&m_cache);
        paintBrandMark(cp, m_size, shield, accent);
        m_cachedShield = shield;
        m_cachedAccent = accent;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_cache);
}

} // namespace corvane
