#include "ui/widgets/progress_arc.h"

#include "ui/theme/corvane_theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace corvane {

ProgressArc::ProgressArc(int size, qreal stroke, QWidget *parent)
    : QWidget(parent), m_size(size), m_stroke(stroke), m_turn(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressArc::showEvent(QShowEvent *)
{
    m_turn->start();
}

void ProgressArc::hideEvent(QHideEvent *)
{
    m_turn->stop();
}

void ProgressArc::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = CorvaneContext::tokens(this).text;
    c.setAlphaF(0.38);
    QPen pen(c, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const qreal m = m_stroke / 2 + 0.5;
    p.drawArc(QRectF(m, m, m_size - 2 * m, m_size - 2 * m), int(-m_turn->currentValue().toReal() * 16), 270 * 16);
}

} // namespace corvane
