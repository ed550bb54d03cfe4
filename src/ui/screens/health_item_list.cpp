/*
 * Paints and drives one card of health rows. relayout stores each row's top in m_tops, and rowAt,
 * rowRect, painting, tooltips and the accessible parts all index into it. The mouse moves the
 * hover and pressed indexes, and the keyboard moves the current index through setCurrent. A
 * release on the row that was pressed, Enter, Space or an accessible press emits activated with
 * that row's id. setRows swaps the rows, resets hover and press, clamps the current row and
 * relayouts, so m_tops keeps one more entry than m_rows.
 */
#include "ui/screens/health_item_list.h"

#include "ui/framework/plain_scroll.h"
#include "ui/screens/health_screen.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/item_presentation.h"

#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <utility>

namespace corvane::health_detail {

namespace {

struct RowFonts {
    QFont name = bodyStyle(15, 600).font();
    QFont subtitle = monoStyle(12.5).font();
    QFont note = bodyStyle(12).font();
};

// A function-local static: the fonts are built on first use and shared by layout, painting and
// tooltips for the rest of the run, so measured heights match the painted text; later changes to
// the text styles do not reach them.
const RowFonts &rowFonts()
{
    static const RowFonts fonts;
    return fonts;
}

// Gap between the badge and the text column; a breach note is capped at kNoteLines lines with
// kNotePadding above and below its row's text.
constexpr int kTextGap = 14;
constexpr int kNoteLines = 3;
constexpr int kNotePadding = 12;

} // namespace

ItemList::ItemList(QWidget *parent) : QWidget(parent)
{
    // The height is fixed because relayout sets it to the sum of the rows; mouse tracking and
    // hover let mouseMoveEvent follow the pointer with no button held.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    enableAccessibleParts();
    relayout();
}

AccessiblePart ItemList::accessiblePart(int index) const
{
    // Expects 0 <= index < accessiblePartCount(); the index is not checked.
    const Row &row = m_rows[std::size_t(index)];
    AccessiblePart part;
    part.role = QAccessible::ListItem;
    // A row without a name shows none; a reader hears the type its badge shows.
    part.name = row.name.isEmpty() ? categoryLabel(this, row.type) : row.name;
    part.description = itemRowDescription(this, row.type, row.subtitle);
    part.rect = rowRect(index);
    // Only the current row, and only while the list holds the focus, matching the notification
    // setCurrent sends.
    part.focused = hasFocus() && index == m_current;
    return part;
}

void ItemList::pressAccessiblePart(int index)
{
    Q_EMIT activated(m_rows[std::size_t(index)].id);
}

void ItemList::setCurrent(int index)
{
    m_current = index;
    // The arrows show where they stand even after a click turned the focus ring off.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    update();
    scrollIntoView(this, rowRect(index));
    // Announced only with focus, otherwise a reader would hear rows of a list it is not in.
    if (hasFocus())
        notifyAccessiblePartFocus(this, index);
}

void ItemList::setRows(std::vector<Row> rows)
{
    m_rows = std::move(rows);
    // Old hover and press indexes point into the old rows, so they are dropped; the current row is
    // clamped, e.g. current 7 with 3 new rows becomes 2, and an empty list keeps 0.
    m_hover = -1;
    m_pressed = -1;
    m_current = std::clamp(m_current, 0, std::max(0, int(m_rows.size()) - 1));
    relayout();
    update();
    // The row count and names changed, so assistive technology rebuilds its list items.
    notifyAccessiblePartsChanged(this);
}

int ItemList::textLeft() const
{
    // 16 + 34 + 14 = 64 pixels from the left edge.
    return kInset + kBadgeSize + kTextGap;
}

int ItemList::textWidth() const
{
    // Text ends kInset from the right edge: a 400 wide list leaves 400 - 64 - 16 = 320; never
    // negative.
    return std::max(0, width() - textLeft() - kInset);
}

// Rows are 64 high; the breach note wraps (up to three lines) rather than being cut, so
// its row grows with it.
void ItemList::relayout()
{
    // m_tops begins with the first row's top, 0; each row appends its bottom, so after the loop
    // back() is the total height.
    m_tops.assign(1, 0);
    m_tops.reserve(m_rows.size() + 1);
    const QFontMetrics nameMetrics(rowFonts().name);
    const QFontMetrics noteMetrics(rowFonts().note);
    for (const Row &row : m_rows) {
        int h = kRowHeight;
        if (row.breachNote) {
            // Measured at the real text width (at least 1, so a zero-width list still measures)
            // within a box of three lines.
            const QRect wrapped = noteMetrics.boundingRect(QRect(0, 0, std::max(1, textWidth()), noteMetrics.lineSpacing() * kNoteLines),
                                                           Qt::TextWordWrap, row.subtitle);
            const int noteHeight = std::min(wrapped.height(), noteMetrics.lineSpacing() * kNoteLines);
            // Capped at three lines; with, say, a line spacing of 16 and a name 20 high, a long
            // note gives max(64, 24 + 20 + 2 + 48) = 94.
            h = std::max(h, 2 * kNotePadding + nameMetrics.height() + 2 + noteHeight);
        }
        m_tops.push_back(m_tops.back() + h);
    }
    // At least 1 so an empty list still has a card to paint.
    const int total = std::max(1, m_tops.back());
    // resizeEvent calls relayout, so a changed height comes back here once and then matches; an
    // unchanged height is not set again.
    if (total != height() || minimumHeight() != total)
        setFixedHeight(total);
}

QRect ItemList::rowRect(int index) const
{
    // Expects 0 <= index < rows: m_tops[index + 1] is the row's bottom.
    return {0, m_tops[std::size_t(index)], width(), m_tops[std::size_t(index) + 1] - m_tops[std::size_t(index)]};
}

QSize ItemList::sizeHint() const
{
    return {HealthScreen::kMaxColumnWidth, std::max(1, m_tops.back())};
}

// Returns -1 outside the card or below the last row; otherwise the index of the row whose band
// holds pos.y().
int ItemList::rowAt(const QPoint &pos) const
{
    if (pos.x() < 0 || pos.x() >= width() || pos.y() < 0 || pos.y() >= m_tops.back())
        return -1;
    // With tops {0, 64, 158, 222}: y = 100 and y = 64 both find 158 at index 2, giving row 1; a
    // row's top belongs to that row.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end(), pos.y());
    return int(it - m_tops.begin()) - 1;
}

void ItemList::resizeEvent(QResizeEvent *)
{
    // A new width changes how breach notes wrap, so row heights are measured again.
    relayout();
}

void ItemList::paintBadge(QPainter &p, const QRect &r, ItemType type) const
{
    // The same mark as CategoryBadge, painted in place: a list may hold thousands of rows.
    const QColor color = categoryColor(CorvaneContext::tokens(this), type);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(color, CategoryBadge::kTintOpacity));
    p.drawRoundedRect(QRectF(r), CategoryBadge::kRadius, CategoryBadge::kRadius);
    // A 34 badge gets a 17 icon, set (34 - 17) / 2 = 8 in from the badge's top and left.
    const int iconSize = r.width() / 2;
    const int at = (r.width() - iconSize) / 2;
    p.drawPixmap(r.left() + at, r.top() + at, iconPixmap(categoryIcon(type), color, iconSize, devicePixelRatioF()));
}

void ItemList::paintEvent(QPaintEvent *event)
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The card: surface, 1 px border, radius 12; rows are clipped to it.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surface);
    p.drawPath(shape);
    // An empty list shows only the bare card; the clip is set only when there are rows.
    if (m_rows.empty())
        return;
    p.setClipPath(shape);

    const RowFonts &fonts = rowFonts();
    const QFontMetrics nameMetrics(fonts.name);
    const QFontMetrics subtitleMetrics(fonts.subtitle);
    const QFontMetrics noteMetrics(fonts.note);
    const int left = textLeft();
    const int available = textWidth();

    // Only rows meeting the dirty rectangle are painted; last is -1 when the rectangle reaches
    // below the rows, and then runs to the final row.
    const int first = std::max(0, rowAt(QPoint(0, event->rect().top())));
    int last = rowAt(QPoint(0, event->rect().bottom()));
    if (last < 0)
        last = int(m_rows.size()) - 1;
    for (int i = first; i <= last; ++i) {
        const Row &row = m_rows[std::size_t(i)];
        const QRect r = rowRect(i);
        if (i == m_pressed || i == m_hover) {
            p.setPen(Qt::NoPen);
            // A pressed row is tinted twice as strongly as a hovered one.
            p.setBrush(withAlpha(t.text, i == m_pressed ? 0.08 : 0.04));
            p.drawRect(r);
        }
        // A separator above every row but the first.
        if (i > 0) {
            p.setPen(QPen(t.border, 1));
            p.drawLine(QPointF(kInset, r.top() + 0.5), QPointF(width() - kInset, r.top() + 0.5));
        }
        const QRect badge(kInset, r.top() + (r.height() - kBadgeSize) / 2, kBadgeSize, kBadgeSize);
        paintBadge(p, badge, row.type);

        const bool hasSubtitle = !row.subtitle.isEmpty();
        int subtitleHeight = 0;
        // The breach note fills what relayout left beside padding and name: a 94 row with a 20
        // name gives 94 - 24 - 20 - 2 = 48.
        if (row.breachNote)
            subtitleHeight = r.height() - 2 * kNotePadding - nameMetrics.height() - 2;
        else if (hasSubtitle)
            subtitleHeight = subtitleMetrics.height();
        const int block = nameMetrics.height() + (hasSubtitle ? 2 + subtitleHeight : 0);
        // The name and subtitle are centred as a block; for a breach row the block is the row less
        // 24, so the text starts kNotePadding below the top.
        int y = r.top() + (r.height() - block) / 2;
        p.setFont(fonts.name);
        p.setPen(t.text);
        p.drawText(QRect(left, y, available, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(row.name, Qt::ElideRight, available));
        if (hasSubtitle) {
            y += nameMetrics.height() + 2;
            const QRect box(left, y, available, subtitleHeight);
            if (row.breachNote) {
                p.setFont(fonts.note);
                p.setPen(t.danger);
                p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.subtitle);
            } else {
                p.setFont(fonts.subtitle);
                p.setPen(t.textMuted);
                p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, subtitleMetrics.elidedText(row.subtitle, Qt::ElideRight, available));
            }
        }
        // The focus ring goes only on the current row and only while the list has focus, inset 3
        // so the clip does not cut it.
        if (hasFocus() && i == m_current) {
            p.setPen(QPen(t.gold, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(r).adjusted(3, 3, -3, -3), 8, 8);
        }
    }
}

bool ItemList::event(QEvent *e)
{
    if (e->type() != QEvent::ToolTip)
        return QWidget::event(e);
    // A name or subtitle cut by the card's width is shown whole in the tooltip (the breach
    // note wraps instead).
    const auto *help = static_cast<QHelpEvent *>(e);
    // Outside any row at is -1, the tip stays empty and any shown tooltip is hidden.
    const int at = rowAt(help->pos());
    QString tip;
    if (at >= 0) {
        const Row &row = m_rows[std::size_t(at)];
        const RowFonts &fonts = rowFonts();
        // A breach note is passed empty, so only a cut name can make a tip for that row.
        tip = cutRowTooltip(QFontMetrics(fonts.name), row.name, QFontMetrics(fonts.subtitle), row.breachNote ? QString() : row.subtitle,
                            textWidth());
    }
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, this, rowRect(at));
    return true;
}

void ItemList::mouseMoveEvent(QMouseEvent *e)
{
    const int row = rowAt(e->position().toPoint());
    // Repaints and swaps the cursor only when the row under the pointer changes.
    if (row != m_hover) {
        m_hover = row;
        setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void ItemList::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    m_pressed = rowAt(e->position().toPoint());
    // A press on a row also makes it current, without the scrolling or accessible notice of
    // setCurrent.
    if (m_pressed >= 0)
        m_current = m_pressed;
    update();
}

void ItemList::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    // The press is cleared first; activation needs the release over the same row, so dragging off
    // a row cancels it.
    const int pressed = std::exchange(m_pressed, -1);
    update();
    if (pressed >= 0 && pressed == rowAt(e->position().toPoint()))
        Q_EMIT activated(m_rows[std::size_t(pressed)].id);
}

void ItemList::leaveEvent(QEvent *)
{
    m_hover = -1;
    update();
}

void ItemList::keyPressEvent(QKeyEvent *e)
{
    // With no rows every key goes to the base class, so focus navigation keeps working.
    if (m_rows.empty())
        return QWidget::keyPressEvent(e);
    switch (e->key()) {
    case Qt::Key_Up:
        // Up stops at the first row and Down at the last; neither wraps.
        setCurrent(std::max(0, m_current - 1));
        return;
    case Qt::Key_Down:
        setCurrent(std::min(int(m_rows.size()) - 1, m_current + 1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Q_EMIT activated(m_rows[std::size_t(m_current)].id);
        return;
    default:
        return QWidget::keyPressEvent(e);
    }
    update();
}

void ItemList::focusInEvent(QFocusEvent *e)
{
    QWidget::focusInEvent(e);
    update();
    if (!m_rows.empty()) {
        // Gaining focus brings the current row into view and announces it to assistive technology.
        scrollIntoView(this, rowRect(m_current));
        notifyAccessiblePartFocus(this, m_current);
    }
}

void ItemList::focusOutEvent(QFocusEvent *e)
{
    // Repaints so the focus ring goes away.
    update();
    QWidget::focusOutEvent(e);
}

} // namespace corvane::health_detail
