/*
 * Paints the health screen's four summary tiles and places them in a grid whose column count
 * follows the window's width, not the widget's own width. heightFor and tileRect use the same
 * arithmetic, so the fixed height always fits the rows that tileRect places. setEntries stores the
 * counts and labels and repaints. showEvent attaches an event filter to the current window, so a
 * window resize triggers relayout even when this widget's width stays the same. The tile
 * rectangles are used both for painting and for the accessible parts, one static text per tile.
 */
#include "ui/screens/health_tiles.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace corvane::health_detail {

// Indexed in HealthScreen's entry order and not range-checked, so entry must be 0 to 3. The reused
// and weak entries share the warning look.
const EntryLook &lookOf(int entry)
{
    static const EntryLook looks[HealthScreen::kEntries] = {
        {&CorvaneTokens::danger, &CorvaneTokens::dangerSoft, Tone::danger},
        {&CorvaneTokens::warning, &CorvaneTokens::warningSoft, Tone::warning},
        {&CorvaneTokens::warning, &CorvaneTokens::warningSoft, Tone::warning},
        {&CorvaneTokens::textMuted, &CorvaneTokens::surfaceMuted, Tone::muted},
    };
    return looks[entry];
}

SummaryTiles::SummaryTiles(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The first height assumes the widest column; relayout corrects it once the real width is
    // known.
    setFixedHeight(heightFor(HealthScreen::kMaxColumnWidth));
    enableAccessibleParts();
}

AccessiblePart SummaryTiles::accessiblePart(int index) const
{
    AccessiblePart part;
    part.role = QAccessible::StaticText;
    part.name = m_labels[std::size_t(index)];
    part.value = QString::number(m_counts[std::size_t(index)]);
    part.rect = tileRect(index);
    part.focusable = false;
    part.pressable = false;
    return part;
}

void SummaryTiles::setEntries(const std::array<int, HealthScreen::kEntries> &counts,
                              const std::array<QString, HealthScreen::kEntries> &labels)
{
    // Compared before assigning: it always repaints, but it notifies assistive technology only
    // when a count or a label differs.
    const bool changed = counts != m_counts || labels != m_labels;
    m_counts = counts;
    m_labels = labels;
    update();
    if (changed)
        for (int i = 0; i < HealthScreen::kEntries; ++i)
            notifyAccessiblePartChanged(this, i);
}

int SummaryTiles::columns() const
{
    // The window's width decides, because this widget is capped at the column width. A 400 wide
    // window gives 2 columns, a 500 wide one gives 4.
    return window()->width() >= HealthScreen::kFourTilesFromWidth ? 4 : 2;
}

int SummaryTiles::heightFor(int width) const
{
    const int cols = columns();
    // Gives 1 row for 4 columns and 2 rows for 2 columns; the division is exact because the entry
    // count is divisible by both.
    const int rows = HealthScreen::kEntries / cols;
    const qreal tileWidth = qreal(width - kGap * (cols - 1)) / cols;
    // Example at width 720 with 4 columns: the tile is (720-36)/4 = 171 wide and 136.8 high, so
    // the height is 137. With 2 columns each tile is 354 wide and 283.2 high, and two rows plus a
    // gap give 578.4, rounded up to 579.
    return int(std::ceil(rows * (tileWidth / kAspect) + (rows - 1) * kGap));
}

QSize SummaryTiles::sizeHint() const
{
    // Before the first layout the width is 0, so the maximum column width stands in.
    return {HealthScreen::kMaxColumnWidth, heightFor(width() > 0 ? width() : HealthScreen::kMaxColumnWidth)};
}

QRect SummaryTiles::tileRect(int index) const
{
    const int cols = columns();
    const qreal tileWidth = qreal(width() - kGap * (cols - 1)) / cols;
    const qreal tileHeight = tileWidth / kAspect;
    const int row = index / cols;
    const int col = index % cols;
    // Each edge is rounded from its exact position, and the sizes come from subtracting those
    // edges. Gaps then never drift, and the last column ends at 3*(w+12)+w, which is exactly
    // width().
    const int x0 = qRound(col * (tileWidth + kGap));
    const int y0 = qRound(row * (tileHeight + kGap));
    return {x0, y0, qRound(col * (tileWidth + kGap) + tileWidth) - x0, qRound(row * (tileHeight + kGap) + tileHeight) - y0};
}

void SummaryTiles::relayout()
{
    const int h = heightFor(width());
    // The layout is told only about a real change of height.
    if (h != height())
        setFixedHeight(h);
    update();
}

void SummaryTiles::resizeEvent(QResizeEvent *)
{
    relayout();
}

void SummaryTiles::showEvent(QShowEvent *)
{
    // The number of columns follows the window's width, which can change while this
    // widget's own width stays (the column is at most 720 wide).
    if (window() != m_watchedWindow) {
        // On a move to another window the old window's filter is removed. The QPointer is null if
        // that window is already gone.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    relayout();
}

bool SummaryTiles::eventFilter(QObject *watched, QEvent *event)
{
    // Only observes: the base result is returned, so the window still handles its own resize.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

void SummaryTiles::paintEvent(QPaintEvent *)
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QFont numberFont = archivo(30, 750, 112).font();
    const TextStyle labelStyle = bodyStyle(12.5);
    const QFont labelFont = labelStyle.font();
    // 1.25 times the 12.5 point size, so each label line takes 15.625.
    const qreal lineHeight = 12.5 * 1.25;
    const QFontMetricsF labelMetrics(labelFont);

    for (int i = 0; i < HealthScreen::kEntries; ++i) {
        const QRectF r = QRectF(tileRect(i));
        const EntryLook &look = lookOf(i);
        // A tile with a count above zero is filled with its entry's soft colour and shows an
        // accented number. A zero tile is outlined on the surface colour with a muted number.
        const bool active = m_counts[std::size_t(i)] > 0;
        if (active) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.*look.soft);
            p.drawRoundedRect(r, kRadius, kRadius);
        } else {
            p.setPen(QPen(t.border, 1));
            p.setBrush(t.surface);
            // The half-pixel inset keeps the 1 px outline inside the tile's rectangle and on pixel
            // centres.
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        }
        const QRectF inner = r.adjusted(kPadding, kPadding, -kPadding, -kPadding);

        p.setFont(numberFont);
        p.setPen(active ? t.*look.accent : t.textMuted);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignTop, QString::number(m_counts[std::size_t(i)]));

        // The label: at most three lines at the bottom, the last one cut with an ellipsis.
        const QString &label = m_labels[std::size_t(i)];
        // The layout is used only to find where the label breaks at the inner width; the text is
        // drawn line by line below.
        QTextLayout layout(label, labelFont);
        layout.beginLayout();
        std::vector<std::pair<int, int>> lines; // start, length
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(inner.width());
            lines.emplace_back(line.textStart(), line.textLength());
        }
        layout.endLayout();
        const std::size_t shown = std::min<std::size_t>(lines.size(), 3);
        // Bottom-aligned: three lines start 46.875 above the inner bottom, one line starts 15.625
        // above it.
        qreal y = inner.bottom() - shown * lineHeight;
        p.setFont(labelFont);
        p.setPen(t.text);
        for (std::size_t l = 0; l < shown; ++l) {
            QString text = label.mid(lines[l].first, lines[l].second);
            // When more lines follow the third, the rest of the label from that line's start is
            // cut into this one line with an ellipsis.
            if (l + 1 == shown && lines.size() > shown)
                text = labelMetrics.elidedText(label.mid(lines[l].first), Qt::ElideRight, inner.width());
            // Trimming drops the space left at the end of a line where the layout broke it.
            p.drawText(QRectF(inner.left(), y, inner.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, text.trimmed());
            y += lineHeight;
        }
    }
}

} // namespace corvane::health_detail
