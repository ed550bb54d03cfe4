/*
 * Paints and drives one group of import rows and the card around it. ImportGroupCard builds a
 * header (the group check box, badge, title and the import-as drop-down) above an ImportRowList.
 * It listens to the review's signals for its own group, touches the matching model rows and
 * resyncs the header. ImportRowList turns mouse, key and accessibility actions into selection
 * toggles or importRequested signals, and keeps its height equal to its rows. ImportRowDelegate
 * paints each row straight from the review. Its fades and spinner are computed from elapsedMs() at
 * paint time, so they advance only when the row is repainted.
 */
#include "ui/screens/import_review_view.h"

#include "l10n/generated/app_localizations.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/item_presentation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The fonts are shared by the painter and the tooltip check, so the measured truncation matches
// the drawn one.
struct RowFonts {
    QFont title = bodyStyle(14, 600).font();
    QFont subtitle = monoStyle(11.5).font();
    QFontMetrics titleMetrics{title};
    QFontMetrics subtitleMetrics{subtitle};
};

// Built once, on first use.
const RowFonts &rowFonts()
{
    static const RowFonts fonts;
    return fonts;
}

constexpr int kSpinnerPeriodMs = 1400;

// A negative start means there has been no transition yet, so the result is fully finished (1.0).
// For example, since=1000, now=1100 and duration=200 give 0.5. Values past the duration clamp to
// 1.
qreal progressOf(qint64 now, qint64 since, int duration)
{
    if (since < 0)
        return 1.0;
    return std::clamp(qreal(now - since) / duration, 0.0, 1.0);
}

} // namespace

// The pixmap is sized in device pixels for sharp output at dpr. Angles are in sixteenths of a
// degree, and negative values run clockwise. The start advances 720° per unit of phase, so the arc
// makes two turns per period.
QPixmap progressArcPixmap(const QColor &color, int size, qreal stroke, qreal phase, qreal dpr)
{
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the stroke plus half a pixel keeps the round caps inside the pixmap.
    const qreal inset = stroke / 2 + 0.5;
    const QRectF r = QRectF(0, 0, size, size).adjusted(inset, inset, -inset, -inset);
    // The arc turns and breathes between a quarter and three quarters of the circle.
    const qreal sweep = 90 + 180 * (0.5 - 0.5 * std::cos(phase * 2 * M_PI));
    p.drawArc(r, int(-phase * 720.0 * 16), int(-sweep * 16));
    return pm;
}

// ---- ImportRowDelegate -------------------------------------------------------------------------

ImportRowDelegate::ImportRowDelegate(ImportRowList *view) : QStyledItemDelegate(view), m_view(view) {}

QSize ImportRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Rows have a fixed height. A width of 320 is the fallback when the option has no width yet.
    return {option.rect.width() > 0 ? option.rect.width() : 320, kRowHeight};
}

QRect ImportRowDelegate::checkRect(const QRect &row)
{
    return {row.left() + kInset, row.top() + (row.height() - kCheckSize) / 2, kCheckSize, kCheckSize};
}

QRect ImportRowDelegate::trailingRect(const QRect &row)
{
    // row.right()+1 is the exclusive right edge, so the end sits 8 px in from it, centred
    // vertically.
    return {row.right() + 1 - 8 - kTrailingSize, row.top() + (row.height() - kTrailingSize) / 2, kTrailingSize, kTrailingSize};
}

QRect ImportRowDelegate::textRect(const QRect &row)
{
    // The text runs from 14 px after the check box to 8 px before the row end. Its width is
    // clamped at 0 on narrow rows.
    const int left = row.left() + kInset + kCheckSize + 14;
    const int right = trailingRect(row).left() - 8;
    return {left, row.top(), std::max(0, right - left), row.height()};
}

QPixmap ImportRowDelegate::cachedIcon(const QString &name, const QColor &color, int size, qreal dpr) const
{
    return m_icons.pixmap(name, color, size, dpr);
}

void ImportRowDelegate::paintTrailing(QPainter *p, const QRect &r, ImportReview::Trailing kind, int candidate, bool hovered) const
{
    const CorvaneTokens &t = CorvaneContext::tokens(m_view);
    const qreal dpr = m_view->devicePixelRatioF();
    const QRect icon(r.left() + (r.width() - kTrailingIcon) / 2, r.top() + (r.height() - kTrailingIcon) / 2, kTrailingIcon, kTrailingIcon);
    switch (kind) {
    case ImportReview::Trailing::done:
        p->drawPixmap(icon.topLeft(), cachedIcon(QStringLiteral("check_circle"), t.success, kTrailingIcon, dpr));
        break;
    case ImportReview::Trailing::busy: {
        // The remainder of elapsed time over the period gives the phase. For example, 2100 ms
        // gives 700/1400 = 0.5, the widest arc.
        const qreal phase = qreal(m_view->review()->elapsedMs() % kSpinnerPeriodMs) / kSpinnerPeriodMs;
        const int size = 20;
        p->drawPixmap(r.left() + (r.width() - size) / 2, r.top() + (r.height() - size) / 2,
                      progressArcPixmap(t.primary, size, 2, phase, dpr));
        break;
    }
    case ImportReview::Trailing::button: {
        // While a bulk import runs, the hover circle is suppressed and the icon is drawn at 38% of
        // the current opacity. That opacity already carries the crossfade amount, and it is
        // restored afterwards.
        const bool enabled = !m_view->review()->bulkBusy();
        if (enabled && hovered) {
            p->setPen(Qt::NoPen);
            p->setBrush(withAlpha(t.text, 0.06));
            p->drawEllipse(QRectF(r));
        }
        const qreal before = p->opacity();
        if (!enabled)
            p->setOpacity(before * 0.38);
        p->drawPixmap(icon.topLeft(), cachedIcon(QStringLiteral("download"), t.textMuted, kTrailingIcon, dpr));
        p->setOpacity(before);
        break;
    }
    }
    Q_UNUSED(candidate);
}

void ImportRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ImportGroupModel *model = m_view->groupModel();
    // Rows can vanish on a model reset, so any stale index is skipped.
    if (!model || !index.isValid() || index.row() >= model->rowCount())
        return;
    const ImportReview *review = m_view->review();
    const int row = index.row();
    const int c = model->candidateAt(row);
    const CorvaneTokens &t = CorvaneContext::tokens(m_view);
    const RowFonts &f = rowFonts();
    const QRect r = option.rect;
    const qint64 now = review->elapsedMs();
    const bool done = review->done(c);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);

    if (done) {
        // Success-soft at half opacity, faded in.
        QColor ground = t.successSoft;
        // The alpha is half of successSoft's own alpha times the fade progress. For example,
        // halfway through kDoneFadeMs the fill is a quarter of successSoft's alpha.
        ground.setAlphaF(ground.alphaF() * 0.5 * progressOf(now, review->doneAt(c), kDoneFadeMs));
        p->fillRect(r, ground);
    } else if (row == m_view->hoveredRow() && !m_view->trailingHovered()) {
        p->fillRect(r, withAlpha(t.text, 0.04));
    }
    // A divider is drawn above every row except the first.
    if (row > 0) {
        p->setPen(QPen(t.border, 1));
        p->drawLine(QPointF(r.left() + kInset, r.top() + 0.5), QPointF(r.right() + 1 - kInset, r.top() + 0.5));
    }

    // Done rows have no box, matching the model's empty check state.
    if (!done) {
        const QRectF box = QRectF(checkRect(r)).adjusted(1, 1, -1, -1);
        if (review->selected(c)) {
            p->setPen(Qt::NoPen);
            p->setBrush(t.primary);
            p->drawRoundedRect(box, 4, 4);
            const int s = kCheckSize - 4;
            p->drawPixmap(int(box.center().x() - s / 2.0), int(box.center().y() - s / 2.0),
                          cachedIcon(QStringLiteral("check"), t.onPrimary, s, m_view->devicePixelRatioF()));
        } else {
            p->setPen(QPen(t.textMuted, 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }

    const QRect text = textRect(r);
    const QString title = model->title(row);
    const QString subtitle = model->subtitle(row);
    // The title, plus a 2 px gap and the subtitle when there is one, is centred as one block.
    const int block = f.titleMetrics.height() + (subtitle.isEmpty() ? 0 : 2 + f.subtitleMetrics.height());
    int y = r.top() + (r.height() - block) / 2;
    p->setFont(f.title);
    p->setPen(t.text);
    p->drawText(QRect(text.left(), y, text.width(), f.titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                f.titleMetrics.elidedText(title, Qt::ElideRight, text.width()));
    if (!subtitle.isEmpty()) {
        y += f.titleMetrics.height() + 2;
        p->setFont(f.subtitle);
        p->setPen(t.textMuted);
        p->drawText(QRect(text.left(), y, text.width(), f.subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    f.subtitleMetrics.elidedText(subtitle, Qt::ElideRight, text.width()));
    }

    // The row end: the old state fades and shrinks while the new one grows in.
    const QRect end = trailingRect(r);
    const ImportReview::Trailing kind = review->trailing(c);
    // The old end is drawn at 1-k and the new end at k. Each is scaled by 0.6+0.4·amount around
    // the end's centre. For example, at k=0.25 the old end shows at opacity 0.75 and scale 0.9,
    // and the new end at 0.25 and 0.7.
    const qreal k = progressOf(now, review->trailingChangedAt(c), kFadeMs);
    const bool hovered = row == m_view->hoveredRow() && m_view->trailingHovered();
    const auto drawScaled = [&](ImportReview::Trailing which, qreal amount) {
        if (amount <= 0)
            return;
        p->save();
        p->setOpacity(amount);
        const qreal scale = 0.6 + 0.4 * amount;
        const QPointF centre = QRectF(end).center();
        // Translating to the centre, scaling, then translating back scales about the centre
        // instead of the top-left corner.
        p->translate(centre);
        p->scale(scale, scale);
        p->translate(-centre);
        paintTrailing(p, end, which, c, hovered);
        p->restore();
    };
    // Once k reaches 1, or if no transition was ever recorded, only the current end is drawn.
    if (k < 1.0)
        drawScaled(review->previousTrailing(c), 1.0 - k);
    drawScaled(kind, k);

    // The focus ring appears only while the list itself has focus, not merely for the current row.
    if ((option.state & QStyle::State_HasFocus) && m_view->hasFocus()) {
        p->setPen(QPen(t.gold, 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(r).adjusted(3, 3, -3, -3), 8, 8);
    }
    p->restore();
}

// ---- ImportRowList -----------------------------------------------------------------------------

ImportRowList::ImportRowList(ImportReview *review, ImportGroupModel *model, QWidget *parent)
    : QListView(parent), m_review(review), m_model(model), m_delegate(new ImportRowDelegate(this))
{
    setItemDelegate(m_delegate);
    setModel(model);
    setFrameShape(QFrame::NoFrame);
    // The check state is the selection, so the view's own selection and editing are switched off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Both scroll bars are off because the list grows to fit all its rows.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    enableAccessibleParts();
    // The page scrolls; the list is as tall as its rows.
    connect(model, &QAbstractItemModel::modelReset, this, &ImportRowList::fitHeight);
    connect(model, &QAbstractItemModel::modelReset, this, [this] { notifyAccessiblePartsChanged(this); });
    // Each changed row in the range is re-announced to assistive technology one by one.
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        for (int row = from.row(); row <= to.row(); ++row)
            notifyAccessiblePartChanged(this, row);
    });
    fitHeight();
    // The cached icon pixmaps carry theme colours, so they are dropped when the tokens change.
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, [this] {
            m_delegate->clearIcons();
            viewport()->update();
        });
}

void ImportRowList::fitHeight()
{
    // This also makes the first row current so keyboard focus has a row to act on.
    setFixedHeight(std::max(0, m_model->rowCount()) * ImportRowDelegate::kRowHeight);
    if (m_model->rowCount() > 0 && !currentIndex().isValid())
        setCurrentIndex(m_model->index(0, 0));
}

QSize ImportRowList::sizeHint() const
{
    return {320, m_model->rowCount() * ImportRowDelegate::kRowHeight};
}

bool ImportRowList::canImport(int row) const
{
    // Importing is refused out of range, during a bulk import, and for done or busy candidates.
    if (row < 0 || row >= m_model->rowCount() || m_review->bulkBusy())
        return false;
    const int c = m_model->candidateAt(row);
    return !m_review->done(c) && !m_review->busy(c);
}

int ImportRowList::accessiblePartCount() const
{
    return m_model->rowCount();
}

AccessiblePart ImportRowList::accessiblePart(int row) const
{
    AccessiblePart part;
    if (row < 0 || row >= m_model->rowCount())
        return part;
    const int c = m_model->candidateAt(row);
    const bool done = m_review->done(c);
    // The name and the identifying fields, as the row shows them.
    part.name = m_model->data(m_model->index(row, 0), Qt::AccessibleTextRole).toString();
    part.rect = rowRect(row);
    part.focused = hasFocus() && currentIndex().row() == row;
    // An imported row stays ticked, as its group's box counts it, and can no longer change.
    // It is also read as unavailable: the platform bridge drops "checkable", so without that an
    // imported row would sound like a row that is only selected.
    part.checkable = !done;
    part.checked = done || m_review->selected(c);
    part.disabled = done;
    part.toggleable = !done && !m_review->released();
    part.busy = m_review->busy(c);
    // The part is pressable under the same rule as the click on the row end and the Enter key.
    part.pressable = canImport(row);
    part.pressName = AppLocalizations::of(this).importOne();
    return part;
}

void ImportRowList::pressAccessiblePart(int row)
{
    if (canImport(row))
        Q_EMIT importRequested(m_model->candidateAt(row));
}

void ImportRowList::toggleAccessiblePart(int row)
{
    toggle(row);
}

void ImportRowList::repaintCandidate(int candidate)
{
    // rowOf() returns -1 for another group's candidate, so nothing is repainted in that case.
    const int row = m_model->rowOf(candidate);
    if (row >= 0)
        viewport()->update(rowRect(row));
}

void ImportRowList::toggle(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const int c = m_model->candidateAt(row);
    // Done rows cannot be toggled.
    if (!m_review->done(c))
        m_review->setSelected(c, !m_review->selected(c));
}

void ImportRowList::mouseMoveEvent(QMouseEvent *e)
{
    // Only the old and new hovered rows are repainted, and only when the row or the end/body part
    // changes. The pointing cursor shows over a row body, and over the end only when that row can
    // import.
    const QModelIndex at = indexAt(e->position().toPoint());
    const int row = at.isValid() ? at.row() : -1;
    const bool overEnd = row >= 0 && ImportRowDelegate::trailingRect(rowRect(row)).contains(e->position().toPoint());
    if (row != m_hover || overEnd != m_hoverTrailing) {
        if (m_hover >= 0)
            viewport()->update(rowRect(m_hover));
        m_hover = row;
        m_hoverTrailing = overEnd;
        if (row >= 0)
            viewport()->update(rowRect(row));
    }
    viewport()->setCursor(row >= 0 && (!overEnd || canImport(row)) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ImportRowList::leaveEvent(QEvent *e)
{
    if (m_hover >= 0)
        viewport()->update(rowRect(m_hover));
    m_hover = -1;
    m_hoverTrailing = false;
    QListView::leaveEvent(e);
}

// A left press does not reach QListView. It only records the row and whether the press was on the
// end, and the release acts on it.
void ImportRowList::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QListView::mousePressEvent(e);
        return;
    }
    const QModelIndex at = indexAt(e->position().toPoint());
    m_pressRow = at.isValid() ? at.row() : -1;
    m_pressTrailing = m_pressRow >= 0 && ImportRowDelegate::trailingRect(rowRect(m_pressRow)).contains(e->position().toPoint());
    if (at.isValid()) {
        setCurrentIndex(at);
        setFocus(Qt::MouseFocusReason);
    }
    e->accept();
}

void ImportRowList::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(e);
        return;
    }
    const QModelIndex at = indexAt(e->position().toPoint());
    const int row = at.isValid() ? at.row() : -1;
    const bool onEnd = row >= 0 && ImportRowDelegate::trailingRect(rowRect(row)).contains(e->position().toPoint());
    // A click counts only if the release lands on the same row and the same part as the press, so
    // dragging away cancels it.
    if (row >= 0 && row == m_pressRow && onEnd == m_pressTrailing) {
        if (onEnd) {
            if (canImport(row))
                Q_EMIT importRequested(m_model->candidateAt(row));
        } else {
            toggle(row);
        }
    }
    m_pressRow = -1;
    e->accept();
}

// The release that follows the double-click press toggles the row once more.
void ImportRowList::mouseDoubleClickEvent(QMouseEvent *e)
{
    // A double click is two clicks: each ticks or unticks.
    mousePressEvent(e);
}

void ImportRowList::keyPressEvent(QKeyEvent *e)
{
    // Space toggles the current row, and Enter imports it. Tab and Backtab are ignored so the
    // parent moves focus. Other keys use the list's own navigation, which changes the current
    // index.
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (e->key()) {
    case Qt::Key_Space:
        toggle(row);
        e->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (canImport(row))
            Q_EMIT importRequested(m_model->candidateAt(row));
        e->accept();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        e->ignore();
        return;
    default:
        QListView::keyPressEvent(e);
    }
}

void ImportRowList::focusInEvent(QFocusEvent *e)
{
    QListView::focusInEvent(e);
    // Gaining focus always leaves a current row, whose rect and accessible focus are then
    // announced.
    if (!currentIndex().isValid() && m_model->rowCount() > 0)
        setCurrentIndex(m_model->index(0, 0));
    if (currentIndex().isValid()) {
        Q_EMIT currentRowRectChanged(rowRect(currentIndex().row()));
        notifyAccessiblePartFocus(this, currentIndex().row());
    }
}

void ImportRowList::focusOutEvent(QFocusEvent *e)
{
    QListView::focusOutEvent(e);
    // The row read as focused is focused no more.
    if (currentIndex().isValid())
        notifyAccessiblePartChanged(this, currentIndex().row());
}

void ImportRowList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    // Moves made while unfocused are not announced.
    if (current.isValid() && hasFocus()) {
        Q_EMIT currentRowRectChanged(rowRect(current.row()));
        notifyAccessiblePartFocus(this, current.row());
    }
}

bool ImportRowList::viewportEvent(QEvent *e)
{
    // The tooltip event is always consumed. Otherwise the base view would show the model's
    // ToolTipRole (the title) on every row.
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const QModelIndex at = indexAt(help->pos());
        if (at.isValid()) {
            const QRect r = rowRect(at.row());
            const int c = m_model->candidateAt(at.row());
            if (ImportRowDelegate::trailingRect(r).contains(help->pos())) {
                // The end's tooltip appears only while it shows the import button.
                if (m_review->trailing(c) == ImportReview::Trailing::button) {
                    QToolTip::showText(help->globalPos(), AppLocalizations::of(this).importOne(), viewport(), r);
                    return true;
                }
            } else {
                // The full name of a name cut short.
                const QString title = m_model->title(at.row());
                const QRect text = ImportRowDelegate::textRect(r);
                // The title tooltip appears only when the title is elided, measured with the same
                // font the painter uses.
                if (rowFonts().titleMetrics.horizontalAdvance(title) > text.width()) {
                    QToolTip::showText(help->globalPos(), title, viewport(), r);
                    return true;
                }
            }
        }
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QListView::viewportEvent(e);
}

// ---- ImportGroupCard ---------------------------------------------------------------------------

ImportGroupCard::ImportGroupCard(ImportReview *review, int group, QWidget *parent)
    : QWidget(parent), m_review(review), m_group(group), m_model(new ImportGroupModel(review, group, this, this)),
      m_check(new QCheckBox(this)), m_badge(new CategoryBadge(review->groups()[std::size_t(group)].type, 30, this)),
      m_title(new QLabel(this)), m_importAsLabel(new QLabel(this)), m_importAs(new QComboBox(this)),
      m_rows(new ImportRowList(review, m_model, this))
{
    const ImportReview::Group &g = review->groups()[std::size_t(group)];
    // The object name comes from the type's wire name, not its translated label.
    setObjectName(QStringLiteral("importGroup-%1").arg(QString::fromLatin1(ItemTypeWire::name(g.type))));
    // A group of its type's name with that name as its heading; "Import as" names its
    // drop-down (as its label too), whose value is the type chosen.
    setAccessibleRole(this, QAccessible::Grouping);
    setAccessibleRole(m_title, QAccessible::Heading);
    nameComboBox(m_importAs);
    m_importAsLabel->setBuddy(m_importAs);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 8);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(ImportRowDelegate::kInset - 2, 10, 12, 10);
    header->setSpacing(10);
    header->addWidget(m_check);
    header->addWidget(m_badge);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(bodyStyle(15, 700).font());
    setTone(m_title, Tone::text);
    m_title->setMinimumWidth(40);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_title, 1);
    m_importAsLabel->setTextFormat(Qt::PlainText);
    m_importAsLabel->setFont(bodyStyle(12).font());
    setTone(m_importAsLabel, Tone::muted);
    header->addWidget(m_importAsLabel);
    m_importAs->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    header->addWidget(m_importAs);
    column->addLayout(header);

    auto *divider = new QFrame(this);
    setAccessibleRole(divider, QAccessible::Separator);
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("importGroupDivider"));
    column->addWidget(divider);
    m_divider = divider;
    column->addWidget(m_rows);

    // The box's visual state is resynced after the change. When nothing in the review changed, no
    // groupChanged arrives, and this call restores the box.
    connect(m_check, &QCheckBox::clicked, this, [this](bool on) {
        m_review->setGroupSelected(m_group, on);
        syncHeader();
    });
    // The drop-down indexes match kAllItemTypes because retranslate() fills it in that order.
    connect(m_importAs, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(kAllItemTypes.size()))
            m_review->setImportAs(m_group, kAllItemTypes[std::size_t(index)]);
    });
    // The card hears every candidate change and acts only on those in its own group.
    connect(review, &ImportReview::candidateChanged, this, [this](int c) {
        if (m_review->groupOf(c) != m_group)
            return;
        m_model->touch(m_model->rowOf(c));
        syncHeader();
    });
    connect(review, &ImportReview::groupChanged, this, [this](int g) {
        if (g != m_group)
            return;
        m_model->touchAll();
        syncHeader();
    });
    retranslate();
    syncHeader();
}

void ImportGroupCard::syncHeader()
{
    // After release the group's members no longer have candidates, so the header is frozen as it
    // was.
    if (m_review->released())
        return;
    const bool enabled = m_review->groupEnabled(m_group);
    m_check->setChecked(m_review->groupChecked(m_group));
    m_check->setEnabled(enabled);
    m_importAs->setEnabled(enabled);
}

void ImportGroupCard::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    const ImportReview::Group &g = m_review->groups()[std::size_t(m_group)];
    // The title is the type's label followed by the member count, for example "Logins · 12".
    const QString title = categoryLabel(this, g.type) + QStringLiteral(" · ") + QString::number(g.members.size());
    m_title->setText(title);
    m_title->setToolTip(title);
    setAccessibleName(title);
    m_check->setAccessibleName(title);
    m_importAsLabel->setText(t.importAs());
    m_importAs->setAccessibleName(t.importAs());
    m_rows->setAccessibleName(title);
    // The chosen index is kept across language changes. On the first call the drop-down is empty
    // (index -1), so the index is found from the group's importAs.
    const int current = m_importAs->currentIndex() >= 0 ? m_importAs->currentIndex()
                                                        : int(std::find(kAllItemTypes.begin(), kAllItemTypes.end(), g.importAs) - kAllItemTypes.begin());
    // The drop-down is refilled because its labels depend on the language.
    m_importAs->clear();
    for (ItemType type : kAllItemTypes)
        m_importAs->addItem(categoryLabel(this, type));
    m_importAs->setCurrentIndex(current);
}

void ImportGroupCard::paintEvent(QPaintEvent *)
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The divider is a frame with no shape, so the card draws its line at the divider widget's
    // top.
    const int y = m_divider->geometry().top();
    p.drawLine(QPointF(1, y + 0.5), QPointF(width() - 1, y + 0.5));
}

void ImportGroupCard::changeEvent(QEvent *e)
{
    // A language change re-runs retranslate() to rebuild every text and accessible name.
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

} // namespace corvane
