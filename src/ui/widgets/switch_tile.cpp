/*
 * Draws a two-state switch and wraps it in a checkable button that puts its title at the start and
 * the switch track at the end. paintSwitch takes only a painter, geometry, state flags and theme
 * tokens, so it does not depend on SwitchTile. The tile's paintEvent draws the elided title first
 * and then calls paintSwitch at the track's right edge and vertical centre. The tile repaints when
 * a theme controller found at construction announces new tokens, and the whole widget rectangle
 * counts as the click target.
 */
#include "ui/widgets/switch_tile.h"

#include "ui/theme/corvane_theme.h"

#include <QPainter>

namespace corvane {

void paintSwitch(QPainter &p, qreal right, qreal centreY, bool on, bool enabled, bool focused, const CorvaneTokens &t)
{
    // save and restore bracket the opacity, pen and brush changes, so the caller's painter comes
    // back unchanged.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        p.setOpacity(0.38);
    const QRectF track(right - kSwitchTrackWidth, centreY - kSwitchTrackHeight / 2.0, kSwitchTrackWidth,
                       kSwitchTrackHeight);
    const qreal r = kSwitchTrackHeight / 2.0;
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.primary);
        p.drawRoundedRect(track, r, r);
        const qreal d = 24;
        p.setBrush(t.onPrimary);
        // The on thumb is 24 across and inset 4 from the track's right end. For the 52 x 32 track
        // it spans right-28 to right-4 and is centred vertically.
        p.drawEllipse(QRectF(track.right() - 4 - d, track.center().y() - d / 2, d, d));
    } else {
        p.setPen(QPen(t.textMuted, 2));
        p.setBrush(t.surfaceMuted);
        // Inset by 1 so that the 2-wide outline, which is centred on the path, stays within the
        // track rectangle.
        p.drawRoundedRect(track.adjusted(1, 1, -1, -1), r - 1, r - 1);
        const qreal d = 16;
        p.setPen(Qt::NoPen);
        p.setBrush(t.textMuted);
        // The off thumb is smaller, 16 across, and sits 8 in from the track's left end.
        p.drawEllipse(QRectF(track.left() + 8, track.center().y() - d / 2, d, d));
    }
    if (focused) {
        // The focus ring goes back to full opacity, so it stays plain even when the switch is
        // drawn at 0.38.
        p.setOpacity(1.0);
        p.setPen(QPen(t.gold, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-3, -3, 3, 3), r + 3, r + 3);
    }
    p.restore();
}

SwitchTile::SwitchTile(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setText(title);
    // Keyboard users reach it with Tab; a click does not leave a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A repaint is hooked to token changes only when a controller is found.
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, [this] { update(); });
}

QSize SwitchTile::sizeHint() const
{
    const QFontMetrics fm(bodyStyle(16).font());
    // Width is the title's advance, 16 of spacing, the 52 track and 4 to spare. The height is
    // fixed at 48.
    return {fm.horizontalAdvance(text()) + 16 + kSwitchTrackWidth + 4, 48};
}

QSize SwitchTile::minimumSizeHint() const
{
    return {kSwitchTrackWidth + 4, 48};
}

bool SwitchTile::hitButton(const QPoint &pos) const
{
    // The whole tile, title included, toggles on a click, not only the track.
    return rect().contains(pos);
}

void SwitchTile::paintEvent(QPaintEvent *)
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track's right edge sits 2 in from the widget's right edge, and the track is vertically
    // centred.
    const QRectF track(width() - kSwitchTrackWidth - 2, (height() - kSwitchTrackHeight) / 2.0, kSwitchTrackWidth,
                       kSwitchTrackHeight);
    // The text stops 12 before the track, and the title is elided with an ellipsis when it is
    // wider than this.
    const QRect textRect(0, 0, int(track.left()) - 12, height());
    const QFont f = bodyStyle(16).font();
    p.setFont(f);
    p.setPen(isEnabled() ? t.text : t.textMuted);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, textRect.width()));

    paintSwitch(p, track.right(), track.center().y(), isChecked(), true, hasFocus(), t);
}

} // namespace corvane
