/*
 * Draws a bar of equal segments, one per label, inside a pill-shaped outline, and tracks which one
 * is current. Clicks, Left/Right keys and assistive press actions all go through choose, which
 * repaints, notifies assistive technology and emits chosen; setLabels and setCurrent change the
 * index without any signal. Every segment's geometry comes from segmentRect alone, so painting,
 * hit testing and accessible rectangles agree.
 */
#include "ui/widgets/segmented_choice.h"

#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace corvane {

namespace {

constexpr int kSegmentHeight = 40;
constexpr int kCheckIconSize = 18;

} // namespace

SegmentedChoice::SegmentedChoice(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
    enableAccessibleParts();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, [this] { update(); });
}

void SegmentedChoice::setLabels(const QStringList &labels)
{
    m_labels = labels;
    // Keeps the index inside the new list: going from five labels at index 4 to three labels gives
    // 2, and an empty list leaves it at 0.
    m_current = std::clamp(m_current, 0, std::max(0, int(labels.size()) - 1));
    updateGeometry();
    update();
}

void SegmentedChoice::setCurrent(int index)
{
    if (index < 0 || index >= m_labels.size() || index == m_current)
        return;
    m_current = index;
    update();
}

AccessiblePart SegmentedChoice::accessiblePart(int index) const
{
    AccessiblePart part;
    part.role = QAccessible::RadioButton;
    // at() expects an index in [0, accessiblePartCount()).
    part.name = m_labels.at(index);
    part.rect = segmentRect(index);
    part.checkable = true;
    part.checked = index == m_current;
    part.focused = hasFocus() && index == m_current;
    return part;
}

void SegmentedChoice::pressAccessiblePart(int index)
{
    choose(index);
}

void SegmentedChoice::choose(int index)
{
    // Choosing the current segment again sends no notification and no signal.
    if (index == m_current)
        return;
    m_current = index;
    update();
    notifyAccessiblePartChanged(this, index);
    if (hasFocus())
        notifyAccessiblePartFocus(this, index);
    Q_EMIT chosen(index);
}

QRect SegmentedChoice::segmentRect(int index) const
{
    // Integer splitting makes the segments tile with no gap: width 100 with 3 labels gives 0–33,
    // 33–66 and 66–100. With no labels n is 1, and segment 0 covers the whole bar.
    const int n = std::max(1, int(m_labels.size()));
    const int left = width() * index / n;
    const int right = width() * (index + 1) / n;
    return {left, 0, right - left, height()};
}

QSize SegmentedChoice::sizeHint() const
{
    int widest = 0;
    const QFontMetrics fm(bodyStyle(14, 600).font());
    for (const QString &l : m_labels)
        widest = std::max(widest, fm.horizontalAdvance(l));
    // Every segment gets room for the widest label, 24 pixels of padding and the check icon plus
    // 8, so any segment can hold the check when selected.
    return {int(m_labels.size()) * (widest + 24 + kCheckIconSize + 8), kSegmentHeight};
}

QSize SegmentedChoice::minimumSizeHint() const
{
    return {int(m_labels.size()) * 48, kSegmentHeight};
}

void SegmentedChoice::paintEvent(QPaintEvent *)
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes both ends fully round.
    const qreal r = outer.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(outer, r, r);
    p.save();
    // The clip keeps the selected fill inside the rounded ends when the first or last segment is
    // current.
    p.setClipPath(shape);
    const QRect sel = segmentRect(m_current);
    p.fillRect(sel, t.primarySoft);
    p.restore();
    p.setPen(QPen(t.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    for (int i = 1; i < m_labels.size(); ++i) {
        const qreal x = segmentRect(i).left() + 0.5;
        p.drawLine(QPointF(x, outer.top()), QPointF(x, outer.bottom()));
    }
    const QFont f = bodyStyle(14, 600).font();
    p.setFont(f);
    const QFontMetrics fm(f);
    for (int i = 0; i < m_labels.size(); ++i) {
        const QRect seg = segmentRect(i).adjusted(8, 0, -8, 0);
        const bool selected = i == m_current;
        const int iconRoom = selected ? kCheckIconSize + 6 : 0;
        const QString label = fm.elidedText(m_labels[i], Qt::ElideRight, std::max(0, seg.width() - iconRoom));
        const int textWidth = fm.horizontalAdvance(label);
        // Centres icon and text as one group: with a segment 100 wide after the insets, text 50
        // and icon room 24, the group starts at left + 13.
        const int start = seg.left() + (seg.width() - textWidth - iconRoom) / 2;
        if (selected)
            p.drawPixmap(QPoint(start, seg.center().y() - kCheckIconSize / 2 + 1),
                         iconPixmap(QStringLiteral("check"), t.text, kCheckIconSize, devicePixelRatioF()));
        p.setPen(t.text);
        p.drawText(QRect(start + iconRoom, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    if (hasFocus()) {
        p.setPen(QPen(t.gold, 2));
        p.drawRoundedRect(outer.adjusted(1, 1, -1, -1), r - 1, r - 1);
    }
}

void SegmentedChoice::mousePressEvent(QMouseEvent *e)
{
    for (int i = 0; i < m_labels.size(); ++i) {
        if (segmentRect(i).contains(e->position().toPoint())) {
            choose(i);
            return;
        }
    }
}

void SegmentedChoice::keyPressEvent(QKeyEvent *e)
{
    // Only Left and Right are handled here; other keys go to QWidget. In a right-to-left layout
    // the step is flipped so the key follows the visual direction, and moves stop at the ends
    // without wrapping.
    const int step = e->key() == Qt::Key_Left ? -1 : e->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0) {
        QWidget::keyPressEvent(e);
        return;
    }
    const int next = m_current + (layoutDirection() == Qt::RightToLeft ? -step : step);
    if (next >= 0 && next < m_labels.size())
        choose(next);
}

void SegmentedChoice::changeEvent(QEvent *e)
{
    // Translated labels can change width, so the size hint is recomputed.
    if (e->type() == QEvent::LanguageChange)
        updateGeometry();
    QWidget::changeEvent(e);
}

} // namespace corvane
