/*
 * Paints the vault list and turns input on it into requests. VaultItemDelegate draws header,
 * spacer and item rows straight from VaultListModel, with no widget per row. VaultListView turns
 * mouse and keyboard input into openRequested, menuRequested and swipeCopyRequested signals. A
 * press on an item row starts a long-press timer. Dragging far enough sideways towards the start
 * side starts a swipe: the view stores its offset and the delegate reads it back while painting.
 * On release the row either springs back through a QVariantAnimation or the item opens. The view
 * also exposes its rows as accessible parts and reports model changes to assistive technology.
 */
#include "ui/screens/vault/vault_list_view.h"

#include "l10n/generated/app_localizations.h"
#include "platform/clock.h"
#include "ui/widgets/item_presentation.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/elided_label.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVariantAnimation>
#include <cmath>

namespace corvane {

namespace {

// Fonts and their metrics for every row, built once so that painting and tooltip measuring never
// rebuild them.
struct RowFonts {
    QFont title = bodyStyle(14, 600).font();
    QFont subtitle = monoStyle(11.5).font();
    QFont header = labelSmallCaps(CorvaneTokens::light()).font();
    QFontMetrics titleMetrics{title};
    QFontMetrics subtitleMetrics{subtitle};
};

// A function-local static, so the fonts are created on first use, after the application and its
// font database exist.
const RowFonts &rowFonts()
{
    static const RowFonts fonts;
    return fonts;
}

} // namespace

// ---- VaultItemDelegate ---------------------------------------------------------------------

VaultItemDelegate::VaultItemDelegate(VaultListView *view) : QStyledItemDelegate(view), m_view(view) {}

QSize VaultItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Read straight from the model: the view asks this for every row on each layout.
    const VaultListModel *model = m_view->vaultModel();
    // Every kind has a fixed height, so the layout needs no font measuring; rows past the model's
    // end keep the item height.
    int h = VaultListModel::kItemHeight;
    if (model && index.row() < model->rowCount()) {
        switch (model->row(index.row()).kind) {
        case VaultRow::Kind::header: h = VaultListModel::kHeaderHeight; break;
        case VaultRow::Kind::spacer: h = VaultListModel::kSpacerHeight; break;
        case VaultRow::Kind::item: break;
        }
    }
    // Only the height matters to the list; 320 is a fallback for options that carry no width yet.
    return {option.rect.width() > 0 ? option.rect.width() : 320, h};
}

QPixmap VaultItemDelegate::cachedIcon(const QString &name, const QColor &color, int size, qreal dpr) const
{
    return m_icons.pixmap(name, color, size, dpr);
}

void VaultItemDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const VaultListModel *model = m_view->vaultModel();
    if (!model || !index.isValid())
        return;
    const int row = index.row();
    const VaultRow &vr = model->row(row);
    // Spacers are only empty space below the list, so nothing is drawn for them.
    if (vr.kind == VaultRow::Kind::spacer)
        return;
    const CorvaneTokens &t = CorvaneContext::tokens(m_view);
    // save/restore keeps the font, pen and render hints set here from leaking into the next row
    // painted with the same painter.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    if (vr.kind == VaultRow::Kind::header) {
        const RowFonts &f = rowFonts();
        p->setFont(f.header);
        p->setPen(t.textMuted);
        // Insets 14 above and 6 below, so the header text sits low in its row, close to the items
        // it heads.
        const QRect r = option.rect.adjusted(kInset, 14, -kInset, -6);
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f.header).elidedText(model->headerText(row), Qt::ElideRight, r.width()));
    } else {
        paintItem(p, option, row);
    }
    p->restore();
}

void VaultItemDelegate::paintItem(QPainter *p, const QStyleOptionViewItem &option, int row) const
{
    const VaultListModel *model = m_view->vaultModel();
    // A row without an entry is not an item, and nothing is drawn for it.
    const ItemCatalog::Entry *entry = model->entry(row);
    if (!entry)
        return;
    const CorvaneTokens &t = CorvaneContext::tokens(m_view);
    const RowFonts &f = rowFonts();
    const qreal dpr = m_view->devicePixelRatioF();
    const bool rtl = option.direction == Qt::RightToLeft;
    QRect r = option.rect;

    // A row being swiped: the copy mark shows behind it at the end side, the row moves.
    if (m_view->swipeRow() == row && m_view->swipeOffset() != 0) {
        p->fillRect(r, t.primarySoft);
        // The copy icon sits 24 px in from the row's end edge: the right edge in left-to-right
        // layouts, the left edge in right-to-left ones.
        const int x = rtl ? r.left() + 24 : r.right() + 1 - 24 - kCopyIconSize;
        p->drawPixmap(x, r.top() + (r.height() - kCopyIconSize) / 2, cachedIcon(QStringLiteral("content_copy"), t.primary, kCopyIconSize, dpr));
        // Shifting r moves everything drawn after this, the background, badge, texts and star, by
        // the offset, which uncovers the copy mark behind it.
        r.translate(qRound(m_view->swipeOffset()), 0);
        // An opaque background on the moved row hides the tinted layer under it, except in the gap
        // the swipe opened.
        p->fillRect(r, t.background);
    }

    // Selection comes from the model (the item shown in the detail pane), not from the view's
    // selection model, which is turned off.
    if (model->isSelected(row)) {
        p->fillRect(r, t.primarySoft);
    } else if (option.state & QStyle::State_MouseOver) {
        p->fillRect(r, withAlpha(t.text, 0.04));
    }

    const ItemData &item = entry->item;
    const QRect content = r.adjusted(kInset, 0, -kInset, 0);
    // Badge: the type's colour at 14 % behind its icon, as CategoryBadge draws it.
    const QColor color = categoryColor(t, item.type);
    // The badge is vertically centred: with a row height of 64, its top is (64 - 30) / 2 = 17
    // below the row's top.
    const QRect badge(rtl ? content.right() + 1 - kBadgeSize : content.left(), r.top() + (r.height() - kBadgeSize) / 2, kBadgeSize,
                      kBadgeSize);
    p->setPen(Qt::NoPen);
    p->setBrush(withAlpha(color, CategoryBadge::kTintOpacity));
    p->drawRoundedRect(QRectF(badge), CategoryBadge::kRadius, CategoryBadge::kRadius);
    // The icon is half the badge (15 px) and centred in it: (30 - 15) / 2 = 7 px in from each
    // side.
    const int iconSize = kBadgeSize / 2;
    p->drawPixmap(badge.left() + (kBadgeSize - iconSize) / 2, badge.top() + (kBadgeSize - iconSize) / 2,
                  cachedIcon(categoryIcon(item.type), color, iconSize, dpr));

    const int available = textWidth(r, item.favorite);
    // The text starts 16 px past the badge. In right-to-left layouts it ends there and runs back
    // by the available width.
    const int textLeft = rtl ? content.right() + 1 - kBadgeSize - 16 - available : content.left() + kBadgeSize + 16;
    const QString title = model->displayName(row);
    const QString subtitle = itemSubtitle(item);
    // The title and an optional subtitle, 2 px apart, form one block that is centred in the row as
    // a whole.
    const int block = f.titleMetrics.height() + (subtitle.isEmpty() ? 0 : 2 + f.subtitleMetrics.height());
    int y = r.top() + (r.height() - block) / 2;
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    p->setFont(f.title);
    p->setPen(t.text);
    // Text is elided to the same width that helpEvent uses, so a tooltip appears exactly when
    // something was cut.
    p->drawText(QRect(textLeft, y, available, f.titleMetrics.height()), align, f.titleMetrics.elidedText(title, Qt::ElideRight, available));
    if (!subtitle.isEmpty()) {
        y += f.titleMetrics.height() + 2;
        p->setFont(f.subtitle);
        p->setPen(t.textMuted);
        p->drawText(QRect(textLeft, y, available, f.subtitleMetrics.height()), align,
                    f.subtitleMetrics.elidedText(subtitle, Qt::ElideRight, available));
    }
    if (item.favorite) {
        const int x = rtl ? content.left() : content.right() + 1 - kStarSize;
        p->drawPixmap(x, r.top() + (r.height() - kStarSize) / 2, cachedIcon(QStringLiteral("star-fill"), t.gold, kStarSize, dpr));
    }
    // The gold ring is drawn only when focus moved by keyboard in this window, so a mouse click on
    // a row does not show it.
    if ((option.state & QStyle::State_HasFocus) && m_view->hasFocus() && m_view->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p->setPen(QPen(t.gold, 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(r).adjusted(3, 3, -3, -3), 8, 8);
    }
}

// For example, a 360 px row leaves 360 - 32 - 30 - 16 = 282 px for the text, or 256 px for a
// favourite, whose star and gap take 26 more. The result never goes below 0.
int VaultItemDelegate::textWidth(const QRect &row, bool favorite)
{
    // The row's inset on both sides, the badge and its gap, and the star of a favourite.
    const int width = row.width() - 2 * kInset - kBadgeSize - 16 - (favorite ? kStarSize + 12 : 0);
    return std::max(0, width);
}

bool VaultItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    const VaultListModel *model = m_view->vaultModel();
    const ItemCatalog::Entry *entry = model && index.isValid() ? model->entry(index.row()) : nullptr;
    // Other help events, and any on header or spacer rows, go to the default handling.
    if (event->type() != QEvent::ToolTip || !entry)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A name or subtitle cut by the row's width is shown whole in the tooltip.
    const RowFonts &f = rowFonts();
    const QString tip = cutRowTooltip(f.titleMetrics, model->displayName(index.row()), f.subtitleMetrics,
                                      itemSubtitle(entry->item), textWidth(option.rect, entry->item.favorite));
    // An empty tip means nothing was cut, and any tooltip still showing from another row is
    // hidden.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
    // Returning true marks the tooltip as handled, even when it was only hidden.
    return true;
}

// ---- VaultListView -------------------------------------------------------------------------

VaultListView::VaultListView(Scheduler &scheduler, QWidget *parent)
    : QListView(parent), m_scheduler(scheduler), m_delegate(new VaultItemDelegate(this)), m_spring(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("vaultList"));
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // No selection of the view's own: the highlighted row comes from the model's selected id.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse tracking and WA_Hover give the delegate State_MouseOver without any button pressed.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setLayoutMode(QListView::SinglePass); // a batched layout would clamp the scroll position
    setUniformItemSizes(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    enableAccessibleParts();
    viewport()->setAutoFillBackground(false);
    // Per-pixel scrolling needs an explicit step, or one wheel notch would move by a default
    // amount in pixels.
    verticalScrollBar()->setSingleStep(24);

    m_spring->setDuration(180);
    m_spring->setEasingCurve(QEasingCurve::OutCubic);
    // The animation reports each intermediate offset for the row still being swiped, and the
    // delegate repaints it moved by that amount.
    connect(m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setSwipe(m_swipeRow, v.toReal()); });
    // When the row is back at 0, the swipe is cleared, so the delegate stops painting the copy
    // layer.
    connect(m_spring, &QVariantAnimation::finished, this, [this] { setSwipe(-1, 0); });
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, [this] {
            // Cached icon pixmaps are tinted with token colours, so a new theme makes them stale.
            m_delegate->clearIcons();
            viewport()->update();
        });
}

VaultListView::~VaultListView() = default;

void VaultListView::setVaultModel(VaultListModel *model)
{
    // Kept typed next to setModel, because the delegate and the gesture code need VaultListModel's
    // rows and entries.
    m_model = model;
    setModel(model);
    // Rows that come, go or move renumber the parts; a row that changed its selection or its
    // item says so.
    const auto renumbered = [this] { notifyAccessiblePartsChanged(this); };
    connect(model, &QAbstractItemModel::modelReset, this, renumbered);
    connect(model, &QAbstractItemModel::layoutChanged, this, renumbered);
    connect(model, &QAbstractItemModel::rowsInserted, this, renumbered);
    connect(model, &QAbstractItemModel::rowsRemoved, this, renumbered);
    connect(model, &QAbstractItemModel::rowsMoved, this, renumbered);
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        if (!QAccessible::isActive())
            return;
        // A few rows (a selection, an item saved) one by one; every row (new labels) at once.
        constexpr int kOneByOne = 16;
        // A range of 17 or more rows (to - from at least 16) is reported as one change of all
        // parts. Rows 3 to 5 are reported one by one.
        if (to.row() - from.row() >= kOneByOne) {
            notifyAccessiblePartsChanged(this);
            return;
        }
        for (int r = from.row(); r <= to.row(); ++r)
            notifyAccessiblePartChanged(this, r);
    });
    // Rows are renumbered by a reset: a gesture in progress ends without effect.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Dropping the long-press handle and clearing the gesture keep a pending timer or release
        // from acting on a row number the reset has changed.
        m_longPress.reset();
        m_gesture = Gesture::none;
        m_pressRow = -1;
        m_spring->stop();
        setSwipe(-1, 0);
    });
}

void VaultListView::setSwipeEnabled(bool on)
{
    m_swipeEnabled = on;
    // Turning swiping off mid-swipe removes the offset at once, without the spring animation.
    if (!on && m_swipeRow >= 0) {
        m_spring->stop();
        setSwipe(-1, 0);
    }
}

bool VaultListView::canSwipe(int row) const
{
    if (!m_swipeEnabled || !m_model)
        return false;
    const ItemCatalog::Entry *e = m_model->entry(row);
    // Only item rows whose entry has a password can be swiped. Headers, spacers and rows out of
    // range have no entry.
    return e && e->hasPassword;
}

void VaultListView::setSwipe(int row, qreal offset)
{
    const int before = m_swipeRow;
    m_swipeRow = row;
    m_swipeOffset = offset;
    // Both the row that lost the swipe and the one that gained it are repainted. The range check
    // skips -1 and rows gone from the model.
    for (int r : {before, row})
        if (r >= 0 && m_model && r < m_model->rowCount())
            viewport()->update(rowRect(r));
}

int VaultListView::itemRowAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    // Returns -1 for empty space and for header and spacer rows, so gestures start only on items.
    if (!index.isValid() || !m_model || !m_model->entry(index.row()))
        return -1;
    return index.row();
}

void VaultListView::mousePressEvent(QMouseEvent *e)
{
    m_longPress.reset();
    // A press of another button cancels any gesture in progress and gets the default handling
    // only.
    if (e->button() != Qt::LeftButton) {
        m_gesture = Gesture::none;
        QListView::mousePressEvent(e);
        return;
    }
    // The base press runs first, so the current index and focus follow the press before the
    // gesture starts.
    QListView::mousePressEvent(e); // current row, focus
    m_pressRow = itemRowAt(e->position().toPoint());
    m_pressPos = e->position().toPoint();
    m_gesture = m_pressRow >= 0 ? Gesture::pressed : Gesture::none;
    if (m_pressRow < 0)
        return;
    const QPoint global = e->globalPosition().toPoint();
    // After 500 ms a still-unmoved press becomes a menu request at the press position. The
    // consumed state keeps the later release from also opening the item.
    m_longPress = m_scheduler.oneShot(std::chrono::milliseconds(kLongPressMs), [this, global] {
        if (m_gesture != Gesture::pressed)
            return;
        m_gesture = Gesture::consumed;
        Q_EMIT menuRequested(m_pressRow, global);
    });
}

void VaultListView::mouseMoveEvent(QMouseEvent *e)
{
    // With no left button held, no gesture, or a gesture already used up, the move gets only the
    // default handling (hover and the like).
    if (!(e->buttons() & Qt::LeftButton) || m_gesture == Gesture::none || m_gesture == Gesture::consumed) {
        QListView::mouseMoveEvent(e);
        return;
    }
    const QPoint d = e->position().toPoint() - m_pressPos;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (m_gesture == Gesture::pressed) {
        // Movement under 8 px (Manhattan) is treated as the hand's jitter and still counts as a
        // press.
        if (d.manhattanLength() < kSwipeStart)
            return;
        m_longPress.reset();
        // Only towards the start side, mostly sideways, on a row that offers it.
        const bool towardsStart = rtl ? d.x() > 0 : d.x() < 0;
        // For example, a left-to-right drag of (-10, 3) moves 13 ≥ 8, heads towards the start side
        // and is mostly sideways, so it starts a swipe if the row can be swiped.
        if (towardsStart && std::abs(d.x()) > std::abs(d.y()) && canSwipe(m_pressRow)) {
            m_gesture = Gesture::swiping;
            // A swipe that starts while the row is still springing back takes over from the
            // animation.
            m_spring->stop();
        } else {
            m_gesture = Gesture::consumed; // a drag that is not a swipe opens nothing
            return;
        }
    }
    const qreal w = viewport()->width();
    // The offset keeps the drag's sign towards the start side and never exceeds the viewport's
    // width. For example, -600 in a 400 px viewport becomes -400.
    const qreal offset = rtl ? std::clamp<qreal>(d.x(), 0, w) : std::clamp<qreal>(d.x(), -w, 0);
    setSwipe(m_pressRow, offset);
}

void VaultListView::mouseReleaseEvent(QMouseEvent *e)
{
    m_longPress.reset();
    if (e->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(e);
        return;
    }
    // The gesture is read and reset in one step, so each release ends the gesture whatever it was.
    const Gesture gesture = std::exchange(m_gesture, Gesture::none);
    const int row = m_pressRow;
    m_pressRow = -1;
    if (gesture == Gesture::swiping) {
        // The copy decision uses the share of the width reached. With a 400 px viewport the
        // threshold is 160 px, so an offset of -180 copies and -120 does not.
        const bool copy = std::abs(m_swipeOffset) >= kSwipeThreshold * viewport()->width();
        // The row springs back in either case. The copy request is sent after the animation has
        // started.
        springBack();
        if (copy)
            Q_EMIT swipeCopyRequested(row);
        return;
    }
    // A tap opens only when the press neither moved, long-pressed nor opened a menu, and the
    // release lands on the same item row.
    if (gesture == Gesture::pressed && row >= 0 && itemRowAt(e->position().toPoint()) == row)
        Q_EMIT openRequested(row);
}

void VaultListView::mouseDoubleClickEvent(QMouseEvent *e)
{
    // A second click is another press: it must not open the item twice or edit it.
    mousePressEvent(e);
}

// Animates from the current offset back to 0 over 180 ms with an easing-out curve. With no row
// swiped, there is nothing to animate.
void VaultListView::springBack()
{
    if (m_swipeRow < 0)
        return;
    // Stopping first lets a running animation restart from wherever the row is now.
    m_spring->stop();
    m_spring->setStartValue(m_swipeOffset);
    m_spring->setEndValue(0.0);
    m_spring->start();
}

void VaultListView::contextMenuEvent(QContextMenuEvent *e)
{
    int row = -1;
    QPoint global = e->globalPos();
    // A mouse menu uses the row under the pointer. A keyboard menu uses the current row, if it is
    // an item, and appears at that row's centre.
    if (e->reason() == QContextMenuEvent::Mouse) {
        row = itemRowAt(e->pos());
    } else if (currentIndex().isValid() && m_model && m_model->entry(currentIndex().row())) {
        row = currentIndex().row();
        global = viewport()->mapToGlobal(rowRect(row).center());
    }
    if (row < 0)
        return;
    // Marks the gesture as used, so the release that follows a secondary press or long press opens
    // nothing.
    m_gesture = Gesture::consumed;
    Q_EMIT menuRequested(row, global);
    e->accept();
}

void VaultListView::keyPressEvent(QKeyEvent *e)
{
    // Enter acts only on an item row. On a header, or with no current row, it gets the default
    // handling.
    const bool onItem = currentIndex().isValid() && m_model && m_model->entry(currentIndex().row());
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onItem) {
        Q_EMIT openRequested(currentIndex().row());
        return;
    }
    // Shift+F10 is the menu key of keyboards without one; the platform turns only the menu key
    // itself into a context-menu event.
    if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier) {
        // A keyboard-reason event with empty positions: contextMenuEvent ignores them and places
        // the menu at the current row's centre.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), e->modifiers());
        contextMenuEvent(&menu);
        return;
    }
    QListView::keyPressEvent(e);
}

int VaultListView::accessiblePartCount() const
{
    if (!m_model)
        return 0;
    const int rows = m_model->rowCount();
    // A trailing spacer is not exposed, so with 10 rows whose last is a spacer, 9 parts remain and
    // part numbers match row numbers.
    return rows > 0 && m_model->row(rows - 1).kind == VaultRow::Kind::spacer ? rows - 1 : rows;
}

AccessiblePart VaultListView::accessiblePart(int row) const
{
    AccessiblePart part;
    const QRect r = rowRect(row);
    // The row's rectangle is in viewport coordinates; parts are described in the view's own
    // coordinates, which differ by the frame and margins.
    part.rect = QRect(viewport()->mapTo(this, r.topLeft()), r.size());
    const VaultRow &vr = m_model->row(row);
    if (vr.kind != VaultRow::Kind::item) {
        part.role = QAccessible::Heading;
        // Spacer rows elsewhere in the list are exposed as headings with an empty name.
        part.name = vr.kind == VaultRow::Kind::header ? m_model->headerText(row) : QString();
        part.focusable = false;
        part.pressable = false;
        return part;
    }
    const ItemData &item = vr.entry->item;
    part.role = QAccessible::ListItem;
    part.name = m_model->displayName(row);
    // What the badge and the star show, besides the line under the name.
    part.description = itemRowDescription(this, item.type, itemSubtitle(item));
    if (item.favorite)
        part.description += QStringLiteral(" · ") + AppLocalizations::of(this).fieldFavorite();
    part.selectable = true;
    part.selected = m_model->isSelected(row);
    // Reported as focused only while the view itself has focus (see accessibleFocusedPart).
    part.focused = accessibleFocusedPart() == row;
    part.menu = true;
    return part;
}

void VaultListView::pressAccessiblePart(int row)
{
    if (m_model && m_model->entry(row))
        Q_EMIT openRequested(row);
}

int VaultListView::accessibleFocusedPart() const
{
    const int row = currentIndex().row();
    // -1 while the view lacks focus or the current row is not an item.
    return hasFocus() && m_model && m_model->entry(row) ? row : -1;
}

void VaultListView::showAccessiblePartMenu(int row)
{
    // The menu is placed at the row's centre, as for the keyboard menu key.
    if (m_model && m_model->entry(row))
        Q_EMIT menuRequested(row, viewport()->mapToGlobal(rowRect(row).center()));
}

void VaultListView::leaveEvent(QEvent *e)
{
    QListView::leaveEvent(e);
    // Repaints so that the hover highlight on the last row under the pointer goes away.
    viewport()->update();
}

void VaultListView::changeEvent(QEvent *e)
{
    // A palette change can change the colours the icons were tinted with.
    if (e->type() == QEvent::PaletteChange)
        m_delegate->clearIcons();
    QListView::changeEvent(e);
}

} // namespace corvane
