/*
 * Draws and drives the vault screen's filter entries in two shapes: a vertical rail with icons and
 * counts, and a horizontal strip of chips. FilterEntries holds the entry list and one rectangle
 * per entry in m_rects, which each subclass's relayout fills. It also keeps the hovered, pressed
 * and current indices, and m_parts, the indices of the non-gap entries exposed to assistive
 * technology. A mouse release over the pressed entry, Return, Enter or Space on the current entry,
 * or an accessible press emits activated with an entry index. CategoryRail and ChipStrip wrap the
 * two shapes in scroll areas.
 */
#include "ui/screens/vault/vault_filters.h"

#include "ui/framework/plain_scroll.h"
#include "ui/widgets/item_presentation.h"
#include "ui/theme/icons.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

const QFont &labelFont()
{
    // Built on first use and kept for the rest of the process, so later theme changes do not alter
    // it.
    static const QFont f = bodyStyle(14, 500).font();
    return f;
}

const QFont &countFont()
{
    static const QFont f = monoStyle(12).font();
    return f;
}

// A rail entry: 12 of padding, the icon (20), 12, the label, 8, the count, 12.
constexpr int kRailPad = 12;
constexpr int kRailIcon = 20;
// The label starts 12 + 20 + 12 = 44 pixels from the entry's leading edge.
constexpr int kRailLabelStart = kRailPad + kRailIcon + 12;

int railLabelWidth(int entryWidth, int countWidth)
{
    // The label gets what is left after the fixed parts. For a 200-wide entry with a 20-wide
    // count: 200 − 44 − 12 − 20 − 8 = 116. Entries too narrow for that get 0 instead of a negative
    // width.
    return std::max(0, entryWidth - kRailLabelStart - kRailPad - countWidth - 8);
}

const QFont &headingFont()
{
    // Taken once from the light tokens whatever theme is active. Only the font is used; the
    // heading's colour is read from the current tokens at paint time.
    static const QFont f = labelSmallCaps(CorvaneTokens::light()).font();
    return f;
}

} // namespace

// ---- FilterEntries -------------------------------------------------------------------------

FilterEntries::FilterEntries(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Mouse tracking and WA_Hover make mouseMoveEvent arrive without a button held, which drives
    // the hover highlight and the pointing cursor.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    enableAccessibleParts();
}

AccessiblePart FilterEntries::accessiblePart(int index) const
{
    // index counts accessible parts, not entries. m_parts maps it to an entry index, with gaps
    // skipped.
    const int i = m_parts[std::size_t(index)];
    const FilterEntry &e = m_entries[std::size_t(i)];
    AccessiblePart part;
    part.name = e.label;
    part.rect = m_rects[std::size_t(i)];
    // Headings are announced as headings and can be neither focused nor pressed.
    if (e.kind == FilterEntry::Kind::heading) {
        part.role = QAccessible::Heading;
        part.focusable = false;
        part.pressable = false;
        return part;
    }
    part.role = QAccessible::ListItem;
    // The rail shows a count beside each entry; the chips show none.
    if (dynamic_cast<const RailEntries *>(this))
        part.value = QString::number(e.count);
    part.selectable = true;
    part.selected = e.selected;
    // A part reports focus only while the widget has focus and the part is the current entry.
    part.focused = hasFocus() && i == m_current;
    return part;
}

void FilterEntries::pressAccessiblePart(int index)
{
    const int i = m_parts[std::size_t(index)];
    // Headings are in m_parts but are not pressable, so an accessible press on one emits nothing.
    if (pressable(m_entries[std::size_t(i)]))
        Q_EMIT activated(i);
}

void FilterEntries::setCurrent(int i)
{
    m_current = i;
    update();
    // −1 clears the current entry: the widget repaints, but there is nothing to scroll to or
    // announce.
    if (i < 0)
        return;
    // Brings the entry's rectangle into view. The focus is announced to assistive technology only
    // while the widget has focus and the entry has a part, so a gap is never announced.
    scrollIntoView(this, m_rects[std::size_t(i)]);
    const auto part = std::find(m_parts.begin(), m_parts.end(), i);
    if (hasFocus() && part != m_parts.end())
        notifyAccessiblePartFocus(this, int(part - m_parts.begin()));
}

bool FilterEntries::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(e);
        const int at = entryAt(help->pos());
        // Only a label that is cut says more in a tooltip than on screen.
        if (at >= 0 && shownLabel(at) != m_entries[std::size_t(at)].label)
            QToolTip::showText(help->globalPos(), m_entries[std::size_t(at)].label, this, m_rects[std::size_t(at)]);
        else
            QToolTip::hideText();
        // Returns true even when no tip is shown, so QWidget's own tooltip handling never runs for
        // this widget.
        return true;
    }
    return QWidget::event(e);
}

bool FilterEntries::pressable(const FilterEntry &e)
{
    // Gaps and headings are never hit, stepped to by the arrows, or activated.
    return e.kind != FilterEntry::Kind::gap && e.kind != FilterEntry::Kind::heading;
}

void FilterEntries::setEntries(std::vector<FilterEntry> entries)
{
    m_entries = std::move(entries);
    // Old hover and press indices could point at other entries in the new list, so they are
    // dropped. The current entry is kept while it is still in range, so the keyboard position
    // survives a refresh of the same entries.
    m_hover = -1;
    m_pressed = -1;
    if (m_current >= int(m_entries.size()))
        m_current = -1;
    m_parts.clear();
    // m_parts gets every entry except gaps, including headings as parts that cannot be pressed.
    for (int i = 0; i < int(m_entries.size()); ++i)
        if (m_entries[std::size_t(i)].kind != FilterEntry::Kind::gap)
            m_parts.push_back(i);
    // The rectangles are rebuilt before the repaint and the accessibility notice, so both see
    // geometry for the new entries.
    relayout();
    update();
    notifyAccessiblePartsChanged(this);
}

QRect FilterEntries::entryRect(int i) const
{
    // Returns an empty QRect for an index out of range or for a gap or heading.
    if (i < 0 || i >= int(m_rects.size()) || !pressable(m_entries[std::size_t(i)]))
        return {};
    return m_rects[std::size_t(i)];
}

int FilterEntries::find(FilterEntry::Kind kind, const QString &group, std::optional<ItemType> type) const
{
    for (int i = 0; i < int(m_entries.size()); ++i) {
        const FilterEntry &e = m_entries[std::size_t(i)];
        if (e.kind != kind)
            continue;
        // Group entries must match the group name. Type entries must match only when a type is
        // given, so a type search without one returns the first type entry.
        if (kind == FilterEntry::Kind::group && e.group != group)
            continue;
        if (kind == FilterEntry::Kind::type && type && e.type != *type)
            continue;
        return i;
    }
    return -1;
}

int FilterEntries::entryAt(const QPoint &pos) const
{
    for (int i = 0; i < int(m_rects.size()); ++i)
        if (pressable(m_entries[std::size_t(i)]) && m_rects[std::size_t(i)].contains(pos))
            return i;
    return -1;
}

void FilterEntries::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The focus ring only for keyboard users: a click clears the window's flag.
    const bool keyboard = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
    // Only entries whose rectangle meets the bounding rectangle of the area to repaint are drawn.
    for (int i = 0; i < int(m_entries.size()); ++i)
        if (m_rects[std::size_t(i)].intersects(e->rect()))
            paintEntry(p, i, i == m_hover, i == m_pressed, keyboard && i == m_current);
}

void FilterEntries::mouseMoveEvent(QMouseEvent *e)
{
    const int at = entryAt(e->position().toPoint());
    // The cursor and repaint change only when the hovered entry changes, so moving within one
    // entry does nothing.
    if (at != m_hover) {
        m_hover = at;
        setCursor(at >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void FilterEntries::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    // A press also makes the entry current, so the arrows continue from the clicked entry. A press
    // on empty space sets m_pressed to −1 and leaves the current entry alone.
    m_pressed = entryAt(e->position().toPoint());
    if (m_pressed >= 0)
        setCurrent(m_pressed);
    update();
}

void FilterEntries::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    // The press is cleared first. activated fires only when the release lands on the same entry as
    // the press, so dragging off an entry cancels it.
    const int pressed = std::exchange(m_pressed, -1);
    update();
    if (pressed >= 0 && pressed == entryAt(e->position().toPoint()))
        Q_EMIT activated(pressed);
}

void FilterEntries::leaveEvent(QEvent *)
{
    m_hover = -1;
    update();
}

void FilterEntries::step(int direction)
{
    const int n = int(m_entries.size());
    // Walks from the current entry in the given direction, skipping gaps and headings, and stops
    // at either end without wrapping. From −1 with direction 1 the walk starts at entry 0. If
    // nothing pressable lies that way, the current entry stays.
    for (int i = m_current + direction; i >= 0 && i < n; i += direction) {
        if (pressable(m_entries[std::size_t(i)])) {
            setCurrent(i);
            return;
        }
    }
}

void FilterEntries::keyPressEvent(QKeyEvent *e)
{
    // The arrows show where they stand even after a click turned the focus ring off.
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down || e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
    // The rail moves with Up and Down, the chips with Left and Right, and in right-to-left layout
    // Right steps backwards. Arrows that do not apply, such as Up in the chip strip, fall through
    // to QWidget::keyPressEvent.
    const bool vertical = dynamic_cast<RailEntries *>(this) != nullptr;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (e->key()) {
    case Qt::Key_Up:
        if (vertical)
            return step(-1);
        break;
    case Qt::Key_Down:
        if (vertical)
            return step(1);
        break;
    case Qt::Key_Left:
        if (!vertical)
            return step(rtl ? 1 : -1);
        break;
    case Qt::Key_Right:
        if (!vertical)
            return step(rtl ? -1 : 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Return, Enter and Space activate only a current, pressable entry. Otherwise the key goes
        // to the base class.
        if (m_current >= 0 && pressable(m_entries[std::size_t(m_current)])) {
            Q_EMIT activated(m_current);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(e);
}

void FilterEntries::focusInEvent(QFocusEvent *e)
{
    QWidget::focusInEvent(e);
    // With no current entry, focus lands on the first pressable one. Otherwise the current entry
    // is scrolled into view and announced again.
    if (m_current < 0)
        step(1);
    else
        setCurrent(m_current);
}

void FilterEntries::focusOutEvent(QFocusEvent *e)
{
    // The repaint removes the focus ring, since paintEvent draws it only while the widget has
    // focus.
    update();
    QWidget::focusOutEvent(e);
}

void FilterEntries::resizeEvent(QResizeEvent *)
{
    // Rail rectangles take the widget's width, so every resize lays the entries out again.
    relayout();
}

// ---- RailEntries ---------------------------------------------------------------------------

RailEntries::RailEntries(QWidget *parent) : FilterEntries(parent)
{
    setObjectName(QStringLiteral("railEntries"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize RailEntries::sizeHint() const
{
    // The width is the rail's width less 24, matching the 12 + 12 side margins of CategoryRail's
    // column. The height is the bottom of the last rectangle, or 0 with no entries.
    return {CategoryRail::kWidth - 24, m_rects.empty() ? 0 : m_rects.back().bottom() + 1};
}

void RailEntries::relayout()
{
    m_rects.clear();
    int y = 0;
    for (const FilterEntry &e : m_entries) {
        int h = kEntryHeight;
        // Gaps take their own height and headings kHeadingHeight; other entries take kEntryHeight,
        // stacked with no spacing.
        if (e.kind == FilterEntry::Kind::gap)
            h = e.gap;
        else if (e.kind == FilterEntry::Kind::heading)
            h = kHeadingHeight;
        m_rects.emplace_back(0, y, width(), h);
        y += h;
    }
    // The height is set only when the stack's total changes, so a relayout with the same entries
    // does not fix the height again.
    if (height() != y)
        setFixedHeight(y);
}

void RailEntries::paintEntry(QPainter &p, int i, bool hover, bool pressed, bool focused)
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    const FilterEntry &e = m_entries[std::size_t(i)];
    const QRect r = m_rects[std::size_t(i)];
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (e.kind == FilterEntry::Kind::gap)
        return;
    if (e.kind == FilterEntry::Kind::heading) {
        p.setFont(headingFont());
        p.setPen(t.textMuted);
        // The heading text is inset 12 on each side. That gives the same width, r.width() − 24,
        // that shownLabel elides to, so the tooltip check matches what is drawn.
        const QRect text = r.adjusted(12, 10, -12, -4);
        p.drawText(text, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                   QFontMetrics(headingFont()).elidedText(e.label, Qt::ElideRight, text.width()));
        return;
    }
    p.setPen(Qt::NoPen);
    // A selected entry gets the soft primary fill. Otherwise pressing tints it with 8% of the text
    // colour and hovering with 4%, and an idle entry has no fill.
    if (e.selected)
        p.setBrush(t.primarySoft);
    else if (pressed || hover)
        p.setBrush(withAlpha(t.text, pressed ? 0.08 : 0.04));
    else
        p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(r), 10, 10);
    // The 2-pixel ring is inset 1 pixel with radius 9, so it stays inside the entry's rounded
    // rectangle of radius 10.
    if (focused) {
        p.setPen(QPen(t.gold, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 9, 9);
    }

    QString iconName;
    QColor iconColor = t.textMuted;
    switch (e.kind) {
    case FilterEntry::Kind::all: iconName = QStringLiteral("grid_view"); break;
    case FilterEntry::Kind::type:
        iconName = categoryIcon(e.type);
        iconColor = categoryColor(t, e.type);
        break;
    case FilterEntry::Kind::group:
        iconName = QStringLiteral("folder");
        // A group icon turns primary while its group is active. Type icons take their category
        // colour, and all and trash stay muted.
        iconColor = e.groupActive ? t.primary : t.textMuted;
        break;
    case FilterEntry::Kind::trash: iconName = QStringLiteral("delete"); break;
    default: break;
    }
    const qreal dpr = devicePixelRatioF();
    // In right-to-left layout the icon sits at the right edge: for r from 0 to 199, x = 200 − 12 −
    // 20 = 168.
    const int iconX = rtl ? r.right() + 1 - kRailPad - kRailIcon : r.left() + kRailPad;
    p.drawPixmap(iconX, r.top() + (r.height() - kRailIcon) / 2, iconPixmap(iconName, iconColor, kRailIcon, dpr));

    const QString count = QString::number(e.count);
    const int countWidth = QFontMetrics(countFont()).horizontalAdvance(count);
    const int labelWidth = railLabelWidth(r.width(), countWidth);
    // In right-to-left layout the label ends 44 pixels before the right edge, and the count moves
    // to the left padding.
    const QRect labelRect = rtl ? QRect(r.right() + 1 - kRailLabelStart - labelWidth, r.top(), labelWidth, r.height())
                                : QRect(r.left() + kRailLabelStart, r.top(), labelWidth, r.height());
    p.setFont(labelFont());
    p.setPen(t.text);
    p.drawText(labelRect, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, shownLabel(i));
    p.setFont(countFont());
    p.setPen(t.textMuted);
    const QRect countRect = rtl ? QRect(r.left() + kRailPad, r.top(), countWidth, r.height())
                                : QRect(r.right() + 1 - kRailPad - countWidth, r.top(), countWidth, r.height());
    // The count's rectangle is exactly as wide as its text, so the alignment only matters
    // vertically.
    p.drawText(countRect, Qt::AlignVCenter | Qt::AlignRight, count);
}

QString RailEntries::shownLabel(int i) const
{
    const FilterEntry &e = m_entries[std::size_t(i)];
    const QRect r = m_rects[std::size_t(i)];
    if (e.kind == FilterEntry::Kind::heading)
        return QFontMetrics(headingFont()).elidedText(e.label, Qt::ElideRight, r.width() - 24);
    const int countWidth = QFontMetrics(countFont()).horizontalAdvance(QString::number(e.count));
    return QFontMetrics(labelFont()).elidedText(e.label, Qt::ElideRight, railLabelWidth(r.width(), countWidth));
}

// ---- ChipEntries ---------------------------------------------------------------------------

ChipEntries::ChipEntries(QWidget *parent) : FilterEntries(parent)
{
    setObjectName(QStringLiteral("chipEntries"));
    setFixedHeight(kStripHeight);
}

QSize ChipEntries::sizeHint() const
{
    return {m_rects.empty() ? 0 : m_rects.back().right() + 1 + 16, kStripHeight};
}

namespace {
constexpr int kChipPad = 12;
constexpr int kChipIcon = 16;
} // namespace

void ChipEntries::relayout()
{
    m_rects.clear();
    // The label's width rounded up: QFontMetrics rounds to the nearest pixel, and a chip a
    // fraction narrower than its label has the label elided (losing two letters to the "…").
    const QFontMetricsF lm(labelFont());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int x = 16;
    const int top = (kStripHeight - kChipHeight) / 2;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const FilterEntry &e = m_entries[i];
        int w = 0;
        if (e.kind == FilterEntry::Kind::gap) {
            w = e.gap;
        } else {
            // Chip width is 2 × 12 padding plus the rounded-up label width, plus 16 + 6 for a
            // group's folder icon, capped at kMaxChipWidth. A 53.4-pixel label gives 54 + 24 = 78,
            // or 100 for a group.
            w = 2 * kChipPad + int(std::ceil(lm.horizontalAdvance(e.label)));
            if (e.kind == FilterEntry::Kind::group)
                w += kChipIcon + 6;
            w = std::min(w, kMaxChipWidth);
        }
        if (i > 0)
            x += kSpacing;
        m_rects.emplace_back(x, top, w, kChipHeight);
        x += w;
    }
    // 16 pixels of margin on each side of the chips.
    const int total = x + 16;
    if (rtl)
        for (QRect &r : m_rects)
            r.moveLeft(total - r.right() - 1);
    // The widget is never narrower than its chips plus margins, and updateGeometry tells layouts
    // the size hint changed.
    setMinimumWidth(total);
    updateGeometry();
}

void ChipEntries::paintEntry(QPainter &p, int i, bool hover, bool pressed, bool focused)
{
    const FilterEntry &e = m_entries[std::size_t(i)];
    if (e.kind == FilterEntry::Kind::gap || e.kind == FilterEntry::Kind::heading)
        return;
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    const QRectF r = QRectF(m_rects[std::size_t(i)]);
    // A selected chip is filled with no outline. The others get a 1-pixel border drawn on a
    // half-pixel inset, so the line covers whole pixels.
    if (e.selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.primarySoft);
        p.drawRoundedRect(r, 8, 8);
    } else {
        p.setPen(QPen(t.border, 1));
        p.setBrush(pressed || hover ? withAlpha(t.text, pressed ? 0.08 : 0.04) : QColor(Qt::transparent));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    if (focused) {
        p.setPen(QPen(t.gold, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 7, 7);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRectF content = r.adjusted(kChipPad, 0, -kChipPad, 0);
    if (e.kind == FilterEntry::Kind::group) {
        // The folder icon sits at the content's leading edge, and the text area shrinks by the
        // icon plus 6 on that side.
        const qreal x = rtl ? content.right() - kChipIcon : content.left();
        p.drawPixmap(QPointF(x, r.top() + (r.height() - kChipIcon) / 2),
                     iconPixmap(QStringLiteral("folder"), e.selected ? t.primary : t.textMuted, kChipIcon, devicePixelRatioF()));
        content.adjust(rtl ? 0 : kChipIcon + 6, 0, rtl ? -(kChipIcon + 6) : 0, 0);
    }
    p.setFont(labelFont());
    p.setPen(t.text);
    p.drawText(content, Qt::AlignVCenter | Qt::AlignHCenter, shownLabel(i));
}

QString ChipEntries::shownLabel(int i) const
{
    const FilterEntry &e = m_entries[std::size_t(i)];
    // The room repeats relayout's sum, so a chip below kMaxChipWidth has room for its whole label.
    // Only chips held at the cap get an elided label.
    int room = m_rects[std::size_t(i)].width() - 2 * kChipPad;
    if (e.kind == FilterEntry::Kind::group)
        room -= kChipIcon + 6;
    return QFontMetrics(labelFont()).elidedText(e.label, Qt::ElideRight, room);
}

// ---- CategoryRail --------------------------------------------------------------------------

CategoryRail::CategoryRail(QWidget *parent)
    : QScrollArea(parent), m_title(new QLabel), m_entries(new RailEntries), m_newItem(new QPushButton)
{
    setObjectName(QStringLiteral("categoryRail"));
    setFixedWidth(kWidth);
    setPlainScrolling(this);

    auto *column = new QWidget;
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(0);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setContentsMargins(12, 8, 12, 12);
    // The screen's title in the wide layout; it names the entries too.
    setAccessibleRole(m_title, QAccessible::Heading);
    // Before the label is first polished: a style sheet keeps the font a widget had then.
    if (ThemeController::find(this)) {
        m_title->setFont(CorvaneContext::theme(this).text.headlineMedium.font());
        setTone(m_title, Tone::text);
    }
    col->addWidget(m_title);
    col->addWidget(m_entries);
    col->addSpacing(16);
    m_newItem->setObjectName(QStringLiteral("railNewItem"));
    m_newItem->setIconSize(QSize(18, 18));
    col->addWidget(m_newItem);
    col->addStretch(1);
    setWidget(column);
    column->setAutoFillBackground(false); // setWidget turned it on

    // A click on the new-item button is forwarded as the rail's newItemRequested signal.
    connect(m_newItem, &QPushButton::clicked, this, &CategoryRail::newItemRequested);
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &CategoryRail::restyle);
    restyle();
}

void CategoryRail::setTexts(const QString &title, const QString &newItem)
{
    m_title->setText(title);
    // The title also becomes the accessible name of the entry list.
    m_entries->setAccessibleName(title);
    m_newItem->setText(newItem);
}

void CategoryRail::restyle()
{
    // restyle does nothing without a ThemeController. Otherwise it recolours the add icon with
    // onPrimary and repaints the entries with the current tokens.
    if (!ThemeController::find(this))
        return;
    m_newItem->setIcon(icon(QStringLiteral("add"), CorvaneContext::tokens(this).onPrimary, 18));
    m_entries->update();
}

// ---- ChipStrip -----------------------------------------------------------------------------

ChipStrip::ChipStrip(QWidget *parent) : QScrollArea(parent), m_chips(new ChipEntries)
{
    setObjectName(QStringLiteral("chipStrip"));
    setFixedHeight(ChipEntries::kStripHeight);
    setPlainScrolling(this);

    // The chip strip only scrolls sideways, so its vertical scroll bar is always off.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(m_chips);
    m_chips->setAutoFillBackground(false); // setWidget turned it on
}

void ChipStrip::wheelEvent(QWheelEvent *e)
{
    // A vertical wheel moves the strip sideways: it has no other direction to go.
    const QPoint delta = e->angleDelta();
    // The larger axis of the wheel decides the step. A plain wheel turn of (0, 120) moves the
    // horizontal bar by 60 towards its start.
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
    // Accepting the event stops it from reaching the parent widgets, so an enclosing scroll area
    // does not scroll as well.
    e->accept();
}

} // namespace corvane
